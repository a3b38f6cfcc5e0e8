#include "rtl/unStandardStreams.h"
#include "unCliOptions.h"
#include "unCliRun.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A closed standard stream gets a stand-in, so that no file the tool opens later (its wake-up
// pipe) takes the stream's number: a closed standard output then makes the run fail instead of
// writing somewhere else.
void GuardStandardStreams() noexcept {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (!IsStandardStreamOpen(stream)) {
            ReplaceStandardStream(stream);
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
