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
    // Counts, the rule by count, the order by count and the length limits (--count, --by-count,
    // --repeated, --once, --min-length, --max-length).
    TGroupRules GroupRules;
    // Each line where it first occurs instead of in sorted order (--keep-order).
    bool KeepOrder = false;
    // The job's memory budget in bytes and its temporary folder; none: the job's defaults.
    std::optional<std::uint64_t> MemoryBudget;
    std::optional<std::string> TemporaryFolder;
    // The size given was below MinMemorySize, and MemoryBudget holds that least size instead.
    bool MemoryBudgetRaised = false;
};

// The least memory budget the tool gives a run: below it a sorted run would hold only a line or
// two, and a list would go to the disk one line at a time.
inline constexpr std::uint64_t MinMemorySize = std::uint64_t{4} << 10;

// A command line that does not fit the usage; the message says what is wrong, in one line.
class ECliUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A memory size as sort -S reads it: a number of KiB, or with one suffix: b for bytes, K, M, G,
// T, P or E for KiB to EiB (k, m, g and t too), % for that share of the memory the process may
// use. Raises ECliUsage when it is none, or too large to count in bytes.
std::uint64_t ParseMemorySize(std::string_view text);

// Reads the arguments after the program name. Short options may be bundled ("-ac", "-oFILE"),
// "--output=FILE" is accepted, "--" ends the options, and "-" names standard input (as an input
// file or an exclude file) or standard output (as the output file). --help and --version win over
// everything after them. Of several memory sizes the largest counts, as with sort -S, and one
// below MinMemorySize is raised to it. Options that leave no line or count nothing together
// (--repeated with --once, --count or --by-count with --once, --min-length above --max-length,
// --max-length 0) are a usage error. Raises ECliUsage.
TCliOptions ParseCliOptions(const std::vector<std::string>& args);

std::string CliHelpText();
extern const char* const CliVersionText;
