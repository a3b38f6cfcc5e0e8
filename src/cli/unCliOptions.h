#pragma once

#include "job/unWexlin.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum class TCliAction : std::uint8_t { caRun, caHelp, caVersion };

// What the command line asks for. An empty path stands for standard input (an input file) or
// standard output (the output file), as the text line layer reads it.
struct TCliOptions {
    TCliAction Action = TCliAction::caRun;
    std::vector<std::string> InputFiles;
    std::string OutputFile;
    TOutputMode OutputMode = omOverwrite;
    bool CaseSensitive = false;
    // The lists whose lines are left out of the output (-x), and the line break written (--lf).
    std::vector<std::string> ExcludeFiles;
    TLineBreak LineBreak = lbCrLf;
    // The job's memory budget in bytes and its temporary folder; none: the job's defaults.
    std::optional<std::uint64_t> MemoryBudget;
    std::optional<std::string> TemporaryFolder;
};

// A command line that does not fit the usage; the message says what is wrong, in one line.
class ECliUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A memory size as the common sort tools take it: a number of bytes, or of KiB, MiB, GiB or TiB
// with the suffix K, M, G or T (either case; b for bytes). Raises ECliUsage when it is not one
// or is 0.
std::uint64_t ParseMemorySize(std::string_view text);

// Reads the arguments after the program name. Short options may be bundled ("-ac", "-oFILE"),
// "--output=FILE" is accepted, "--" ends the options, and "-" names standard input (as an input
// file or an exclude file) or standard output (as the output file). --help and --version win over
// everything after them. Raises ECliUsage.
TCliOptions ParseCliOptions(const std::vector<std::string>& args);

std::string CliHelpText();
extern const char* const CliVersionText;
