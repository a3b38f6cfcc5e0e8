/*
 * Parses the command line, prints the help or version text when asked, and otherwise hands the
 * options to a single run. A rejected command line ends with esUsage, an exception from the run
 * with esFailed.
 */
#include "system/unConsole.h"
#include "unCliOptions.h"
#include "unCliRun.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    PrepareStandardStreams();
    TCliOptions options;
    try {
        options = ParseCliOptions(ProgramArguments(argc, argv));
    } catch (const ECliUsage& error) {
        std::fprintf(stderr, "wexlin-cli: %s (try 'wexlin-cli --help')\n", error.what());
        return esUsage;
    }
    // Only caRun leaves the switch; the other two actions return here, so they need no input file.
    switch (options.Action) {
    case TCliAction::caHelp:
        std::fputs(CliHelpText().c_str(), stdout);
        return esFinished;
    case TCliAction::caVersion:
        std::fputs(CliVersionText, stdout);
        return esFinished;
    case TCliAction::caRun:
        break;
    }
    try {
        TCliRun run;
        run.Execute(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wexlin-cli: %s\n", error.what());
        return esFailed;
    }
}
