/*
 * Runs a program as a child of the test on POSIX systems, feeding its input and gathering its
 * outputs through handles. The constructor starts it with posix_spawn; each Collect waits in poll
 * and appends what came to FOut and FErrors on the calling thread, so output moves only while a
 * caller waits. A handle of -1 counts as closed, and an FPid of -1 means no child is left to kill
 * or reap. Finish goes through FinishWithin, which closes the input, collects until both outputs
 * have ended and takes the status from Reap.
 */
#include "unChildProcess.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::array<int, 2> MakePipe() {
    std::array<int, 2> ends{};
    // O_CLOEXEC keeps these handles out of the child, whose dup2 copies lose the flag. A child
    // that held the write end of its own input would never see that input end.
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    return ends;
}

// Opens a new pseudo-terminal; returns its master and slave handles.
std::array<int, 2> MakeTerminal() {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        throw std::runtime_error("posix_openpt failed");
    }
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        throw std::runtime_error("opening the terminal's slave side failed");
    }
    return {master, slave};
}

void CloseHandle(int& handle) noexcept {
    if (handle >= 0) {
        ::close(handle);
        handle = -1;
    }
}

// Reads what one handle has; false at its end (a terminal's master reports EIO once the child
// has closed the slave side).
bool ReadSome(int handle, std::string& into) {
    std::array<char, 65536> buffer{};
    const ssize_t count = ::read(handle, buffer.data(), buffer.size());
    if (count > 0) {
        into.append(buffer.data(), static_cast<std::size_t>(count));
        return true;
    }
    // An interrupted read is not the end: the caller keeps the handle and polls again.
    return count < 0 && errno == EINTR;
}

} // namespace

TChildProcess::TChildProcess(const std::string& program, const std::vector<std::string>& args,
                             TErrorsTo errorsTo) {
    const auto input = MakePipe();
    const auto output = MakePipe();
    const auto errors = errorsTo == etTerminal ? MakeTerminal() : MakePipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into words, which must neither grow nor go away before the spawn.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int error =
        ::posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The child's ends are closed here whether or not the spawn worked: while this process held a
    // write end, reading that output would never come to an end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    ::close(errors[1]);
    FInput = input[1];
    FOutput = output[0];
    FErrorsHandle = errors[0];
    if (error != 0) {
        FPid = -1;
        throw std::runtime_error("posix_spawn failed for " + program);
    }
}

TChildProcess::~TChildProcess() {
    // The guard matters, since kill with -1 would signal every process this one may signal.
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        Reap();
    }
    CloseHandle(FInput);
    CloseHandle(FOutput);
    CloseHandle(FErrorsHandle);
}

void TChildProcess::WriteInput(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(FInput, text.data(), text.size());
        if (written < 0) {
            throw std::runtime_error("writing to the child failed");
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void TChildProcess::CloseInput() {
    CloseHandle(FInput);
}

bool TChildProcess::WaitUntilInputTaken() const {
    const auto deadline = std::chrono::steady_clock::now() + ChildSafetyLimit;
    int queued = 0;
    // FIONREAD gives the bytes still unread in the pipe. Nothing announces that it has become
    // empty, so it is sampled every 10 ms.
    while (::ioctl(FInput, FIONREAD, &queued) == 0 && queued > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return queued == 0;
}

void TChildProcess::Signal(int signal) const {
    ::kill(FPid, signal);
}

bool TChildProcess::Collect(std::chrono::steady_clock::time_point deadline) {
    // poll skips a negative handle and leaves its revents at 0, so an output already closed can
    // stay in the array.
    std::array<pollfd, 2> handles{pollfd{FOutput, POLLIN, 0}, pollfd{FErrorsHandle, POLLIN, 0}};
    if (FOutput < 0 && FErrorsHandle < 0) {
        return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // True means only that an output is still open; the callers compare the clock with the
    // deadline themselves.
    if (left.count() <= 0) {
        return true;
    }
    if (::poll(handles.data(), handles.size(), static_cast<int>(left.count())) <= 0) {
        return true;
    }
    // Any event counts, not just POLLIN: a closed writer may show as POLLHUP alone, and the read
    // then finds the end.
    if (handles[0].revents != 0 && !ReadSome(FOutput, FOut)) {
        CloseHandle(FOutput);
    }
    if (handles[1].revents != 0 && !ReadSome(FErrorsHandle, FErrors)) {
        CloseHandle(FErrorsHandle);
    }
    return FOutput >= 0 || FErrorsHandle >= 0;
}

TChildResult TChildProcess::Finish() {
    if (auto result = FinishWithin(ChildSafetyLimit)) {
        return *result;
    }
    // ADD_FAILURE records the failure without leaving the function, so the child is still killed
    // and reaped.
    ADD_FAILURE() << "the child did not end; its errors so far: " << FErrors;
    ::kill(FPid, SIGKILL);
    return TChildResult{Reap(), FOut, FErrors};
}

int TChildProcess::Reap() {
    int status = 0;
    while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    FPid = -1;
    // An exit with code 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
