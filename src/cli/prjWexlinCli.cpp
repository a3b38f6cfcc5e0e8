#include "unCliOptions.h"
#include "unCliRun.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A standard stream that is closed gets a stand-in, a folder opened for reading, so that no file
// the tool opens later (its wake-up pipe) takes the stream's number. Reading the stand-in
// fails, and as an output it is of no known kind, so a closed standard output makes the run
// fail instead of writing somewhere else.
void GuardStandardStreams() noexcept {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (::fcntl(stream, F_GETFD) == -1 && errno == EBADF) {
            const int standIn = ::open("/", O_RDONLY | O_DIRECTORY);
            if (standIn >= 0 && standIn != stream) {
                ::dup2(standIn, stream);
                ::close(standIn);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    GuardStandardStreams();
    // A reader of standard output or error that has gone away must not end the tool before it
    // can report: its writes fail instead.
    std::signal(SIGPIPE, SIG_IGN);
    TCliOptions options;
    try {
        options = ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ECliUsage& error) {
        std::fprintf(stderr, "wexlin-cli: %s (try 'wexlin-cli --help')\n", error.what());
        return esUsage;
    }
    switch (options.Action) {
    case TCliAction::caHelp:
        std::fputs(CliHelpText, stdout);
        return esFinished;
    case TCliAction::caVersion:
        std::fputs(CliVersionText, stdout);
        return esFinished;
    case TCliAction::caRun:
        break;
    }
    try {
        TCliRun run;
        return run.Execute(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wexlin-cli: %s\n", error.what());
        return esFailed;
    }
}
