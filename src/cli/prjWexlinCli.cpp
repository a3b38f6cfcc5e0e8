#include "rtl/unStandardStreams.h"
#include "unCliOptions.h"
#include "unCliRun.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    // A closed standard output then makes the run fail instead of writing into the tool's own
    // wake-up pipe.
    GuardStandardStreams();
    // A reader of standard output or error that has gone away, or a limit on the size of files,
    // must not end the tool before it can report: its writes fail instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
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
