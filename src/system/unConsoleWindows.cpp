// The Windows side of the tool's process and terminal.
#include "unConsole.h"

#include "unWideText.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <memory>
// The shell's header needs the system's header before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace {

HANDLE HandleOf(TStandardStream stream) noexcept {
    return ::GetStdHandle(stream == TStandardStream::ssOutput ? STD_OUTPUT_HANDLE
                                                              : STD_ERROR_HANDLE);
}

} // namespace

// The 8-bit arguments that main receives are in the system's ANSI code page, which cannot hold
// every file name: the wide command line can.
std::vector<std::string> ProgramArguments(int /*argc*/, char** /*argv*/) {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> wide(
        ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i) {
        args.push_back(Utf8Of(wide.get()[i]));
    }
    return args;
}

// A Windows program without a console has no standard streams, which the text line layer tells
// apart by itself; the C library would turn every LF of the tool's reports into CR LF.
void PrepareStandardStreams() noexcept {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

// A console counts only when it can erase the rest of a line, as the progress line does.
bool IsTerminal(TStandardStream stream) noexcept {
    const HANDLE handle = HandleOf(stream);
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode) == 0) {
        return false;
    }
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::size_t TerminalWidth() noexcept {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(HandleOf(TStandardStream::ssErrors), &info) != 0) {
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 1) {
            return static_cast<std::size_t>(width - 1); // the last column would wrap
        }
    }
    return 79;
}

void LeaveAtOnce(int status) noexcept {
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    ::ExitProcess(static_cast<UINT>(status)); // not reached: only for the compiler's sake
}
