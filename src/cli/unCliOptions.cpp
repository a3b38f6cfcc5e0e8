#include "unCliOptions.h"

#include <cstddef>
#include <string_view>

const char* const CliHelpText =
    "Usage: wexlin-cli [-a|--append] [-c|--case-sensitive] [-o FILE|--output FILE] FILE...\n"
    "Merges the text files, sorts their lines and writes every line once.\n"
    "\n"
    "  -a, --append          add to the output file instead of overwriting it\n"
    "  -c, --case-sensitive  keep lines that differ only in letter case apart\n"
    "  -o, --output FILE     write to FILE instead of standard output\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "A FILE of \"-\" reads standard input; \"-o -\" writes standard output. Output lines end\n"
    "with CR LF. An output file is replaced only once all its new lines are written.\n"
    "Ctrl+C aborts the run; a second Ctrl+C ends the tool at once.\n"
    "Exit status: 0 finished, 1 failed, 2 usage error, 3 finished but some input was\n"
    "skipped, 130 aborted.\n";

const char* const CliVersionText = "Wexlin v0.5\n";

namespace {

// An empty name is what an unset shell variable gives: it names no file, and must not quietly
// stand for a standard stream, which only "-" does.
std::string PathOperand(std::string_view operand) {
    if (operand.empty()) {
        throw ECliUsage("empty file name");
    }
    return operand == "-" ? std::string() : std::string(operand);
}

class TCliParser {
public:
    explicit TCliParser(const std::vector<std::string>& args) : FArgs(args) {}

    TCliOptions Parse() {
        bool optionsEnded = false;
        for (; FNext < FArgs.size() && FOptions.Action == TCliAction::caRun;) {
            const std::string_view arg = FArgs[FNext++];
            if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
                FOptions.InputFiles.push_back(PathOperand(arg));
            } else if (arg == "--") {
                optionsEnded = true;
            } else if (arg.starts_with("--")) {
                LongOption(arg.substr(2));
            } else {
                ShortOptions(arg.substr(1));
            }
        }
        if (FOptions.Action == TCliAction::caRun && FOptions.InputFiles.empty()) {
            throw ECliUsage("no input file given");
        }
        return FOptions;
    }

private:
    void LongOption(std::string_view option) {
        const std::size_t equals = option.find('=');
        const std::string_view name = option.substr(0, equals);
        if (name == "output") {
            FOptions.OutputFile =
                PathOperand(equals == std::string_view::npos ? NextValue("--output")
                                                             : option.substr(equals + 1));
            return;
        }
        if (equals != std::string_view::npos) {
            throw ECliUsage("option '--" + std::string(name) + "' takes no value");
        }
        if (name == "append") {
            FOptions.OutputMode = omAppend;
        } else if (name == "case-sensitive") {
            FOptions.CaseSensitive = true;
        } else if (name == "help") {
            FOptions.Action = TCliAction::caHelp;
        } else if (name == "version") {
            FOptions.Action = TCliAction::caVersion;
        } else {
            throw ECliUsage("unknown option '--" + std::string(name) + "'");
        }
    }

    void ShortOptions(std::string_view letters) {
        for (std::size_t i = 0; i < letters.size(); ++i) {
            switch (letters[i]) {
            case 'a':
                FOptions.OutputMode = omAppend;
                break;
            case 'c':
                FOptions.CaseSensitive = true;
                break;
            case 'h':
                FOptions.Action = TCliAction::caHelp;
                return;
            case 'o':
                // The rest of the bundle, if any, is the file name.
                FOptions.OutputFile =
                    PathOperand(i + 1 < letters.size() ? letters.substr(i + 1) : NextValue("-o"));
                return;
            default:
                throw ECliUsage("unknown option '-" + std::string(1, letters[i]) + "'");
            }
        }
    }

    std::string_view NextValue(std::string_view option) {
        if (FNext >= FArgs.size()) {
            throw ECliUsage("option '" + std::string(option) + "' needs a file name");
        }
        return FArgs[FNext++];
    }

    const std::vector<std::string>& FArgs;
    std::size_t FNext = 0;
    TCliOptions FOptions;
};

} // namespace

TCliOptions ParseCliOptions(const std::vector<std::string>& args) {
    return TCliParser(args).Parse();
}
