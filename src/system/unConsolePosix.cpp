// The POSIX side of the tool's process and terminal.
#include "unConsole.h"

#include "unStandardStreams.h"

#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

void PrepareStandardStreams() noexcept {
    // A closed standard output then makes the run fail instead of writing into the tool's own
    // wake-up pipe.
    GuardStandardStreams();
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool IsTerminal(TStandardStream stream) noexcept {
    return ::isatty(stream == TStandardStream::ssOutput ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

std::size_t TerminalWidth() noexcept {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
        return size.ws_col - 1u; // the last column would wrap on some terminals
    }
    return 79;
}

void LeaveAtOnce(int status) noexcept {
    ::_exit(status);
}
