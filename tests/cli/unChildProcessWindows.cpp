// The child process on Windows: CreateProcessW with pipes, and a thread reading each output.
#include "unChildProcess.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <system/unWideText.h>
#include <windows.h>

namespace {

// One argument quoted as the C runtime's command line parser reads it back.
std::wstring Quoted(const std::wstring& arg) {
    // An empty argument needs its quotes, or it would vanish from the command line. Backslashes
    // alone need none, as the parser takes them literally unless a quote follows.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote, so a\"b becomes
        // "a\\\"b"; before any other character they stay as they are.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

struct TPipeEnds {
    HANDLE Read = nullptr;
    HANDLE Write = nullptr;
};

// A pipe whose end for the child is inherited and whose end for the test is not.
TPipeEnds MakePipe(bool childReads) {
    // Both ends start out inheritable, and the test's end then loses the flag. A child that
    // inherited the write end of its own input would keep that input from ever ending.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    TPipeEnds ends;
    if (::CreatePipe(&ends.Read, &ends.Write, &inherit, 0) == 0) {
        throw std::runtime_error("CreatePipe failed");
    }
    ::SetHandleInformation(childReads ? ends.Write : ends.Read, HANDLE_FLAG_INHERIT, 0);
    return ends;
}

// Resetting the handle to null makes a second call harmless, so CloseInput may come before the
// destructor or be repeated.
void CloseIfOpen(void*& handle) noexcept {
    if (handle != nullptr) {
        ::CloseHandle(handle);
        handle = nullptr;
    }
}

} // namespace

TChildProcess::TChildProcess(const std::string& program, const std::vector<std::string>& args,
                             TErrorsTo /*errorsTo*/) {
    const TPipeEnds input = MakePipe(true);
    const TPipeEnds output = MakePipe(false);
    const TPipeEnds errors = MakePipe(false);
    std::wstring commandLine = Quoted(WideOf(program));
    for (const std::string& arg : args) {
        commandLine += L" " + Quoted(WideOf(arg));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Read;
    startup.hStdOutput = output.Write;
    startup.hStdError = errors.Write;
    PROCESS_INFORMATION started{};
    const BOOL created = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &started);
    ::CloseHandle(input.Read);
    ::CloseHandle(output.Write);
    ::CloseHandle(errors.Write);
    FInput = input.Write;
    if (created == 0) {
        ::CloseHandle(output.Read);
        ::CloseHandle(errors.Read);
        CloseIfOpen(FInput);
        throw std::runtime_error("CreateProcess failed for " + program);
    }
    ::CloseHandle(started.hThread);
    FProcess = started.hProcess;
    FOpenOutputs = 2;
    FOutputReader = std::thread([this, pipe = output.Read] { Gather(pipe, FGathered); });
    FErrorsReader = std::thread([this, pipe = errors.Read] { Gather(pipe, FErrorsGathered); });
}

TChildProcess::~TChildProcess() {
    // Ending the child first closes its write ends, which lets the readers finish and the joins
    // below return. Destroying a thread still joinable would terminate the test program.
    if (FProcess != nullptr) {
        ::TerminateProcess(FProcess, 137);
        Reap();
    }
    CloseIfOpen(FInput);
    if (FOutputReader.joinable()) {
        FOutputReader.join();
    }
    if (FErrorsReader.joinable()) {
        FErrorsReader.join();
    }
}

// Runs on both reader threads. The blocking read is done without the lock, so a quiet pipe holds
// up neither the other reader nor Collect.
void TChildProcess::Gather(void* pipe, std::string& into) {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
        const std::lock_guard lock(FLock);
        into.append(buffer, got);
        FChanged.notify_all();
    }
    ::CloseHandle(pipe);
    const std::lock_guard lock(FLock);
    // Counted down under the lock and then announced, so a Collect waiting for more text also
    // wakes when the last output closes.
    --FOpenOutputs;
    FChanged.notify_all();
}

void TChildProcess::WriteInput(std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        if (::WriteFile(FInput, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ==
            0) {
            throw std::runtime_error("writing to the child failed");
        }
        // A write may take only part of the text; the rest goes in the next round.
        text.remove_prefix(written);
    }
}

void TChildProcess::CloseInput() {
    CloseIfOpen(FInput);
}

bool TChildProcess::Collect(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(FLock);
    const std::size_t seen = FGathered.size() + FErrorsGathered.size();
    FChanged.wait_until(lock, deadline, [&] {
        return FOpenOutputs == 0 || FGathered.size() + FErrorsGathered.size() != seen;
    });
    // The readers touch only the gathered texts. These copies, taken under the lock, change only
    // in Collect, so the caller's thread can read them without locking.
    FOut = FGathered;
    FErrors = FErrorsGathered;
    // Still true after a mere timeout, so callers check the deadline themselves.
    return FOpenOutputs > 0;
}

TChildResult TChildProcess::Finish() {
    if (auto result = FinishWithin(ChildSafetyLimit)) {
        return *result;
    }
    // Recorded without leaving the function, so the child is still ended and reaped. The code 137
    // equals what the POSIX side reports for SIGKILL, 128 + 9.
    ADD_FAILURE() << "the child did not end; its errors so far: " << FErrors;
    ::TerminateProcess(FProcess, 137);
    Collect(std::chrono::steady_clock::now() + ChildSafetyLimit);
    return TChildResult{Reap(), FOut, FErrors};
}

int TChildProcess::Reap() {
    ::WaitForSingleObject(FProcess, INFINITE);
    // The wait comes first because a process still running would report STILL_ACTIVE, 259, in
    // place of its exit code.
    DWORD status = 0;
    ::GetExitCodeProcess(FProcess, &status);
    // Leaves FProcess null, which tells the destructor that nothing is left to terminate.
    CloseIfOpen(FProcess);
    return static_cast<int>(status);
}
