/*
 * Turns the argument list into one TCliOptions and holds the texts for help and version. A parser
 * walks the arguments once from left to right, and options that need a value take it from the same
 * position the walk uses. Rules about combinations are checked only after the walk, so the order
 * of options does not matter to them. Whatever is wrong with the arguments is thrown as ECliUsage
 * with a message for the user. Sizes leave here in bytes, and "-" leaves as an empty file name.
 */
#include "unCliOptions.h"

#include "system/unSystemFile.h"
#include "system/unSystemMemory.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <string_view>

namespace {

// The compressed files and archives this build reads, as the help names them.
#if defined(_WIN32)
constexpr const char* PackedKindsHelp =
    "A FILE may be compressed with gzip, told by its first bytes, not its name (this\n"
    "build reads no other kind of compressed file or archive). Output lines end\n";
#else
// Both variants stop in the middle of a sentence, after "Output lines end", and CliHelpText goes
// on with "with CR LF". A new variant must end with the same words.
constexpr const char* PackedKindsHelp =
    "A FILE may be compressed or an archive, told by its first bytes, not its name:\n"
    "gzip, bzip2, xz, zstd, lz4, tar (also compressed), zip or 7z; each member of an\n"
    "archive is an input of its own, named ARCHIVE:MEMBER. Output lines end\n";
#endif

} // namespace

// Built at run time because the default temporary folder is put into the middle of the text.
std::string CliHelpText() {
    return std::string(
               "Usage: wexlin-cli [-a|--append] [-c|--case-sensitive] [-o FILE|--output FILE]\n"
               "                  [-x FILE|--exclude FILE]... [--lf]\n"
               "                  [--keep-order] [--count|--by-count] [-d|--repeated|-u|--once]\n"
               "                  [--min-length N] [--max-length N]\n"
               "                  [-m SIZE|--memory SIZE] [-T DIR|--temporary-directory DIR] "
               "FILE...\n"
               "Merges the text files, sorts their lines and writes every line once.\n"
               "\n"
               "  -a, --append          add to the output file instead of overwriting it\n"
               "  -c, --case-sensitive  keep lines that differ only in letter case apart\n"
               "  -o, --output FILE     write to FILE instead of standard output\n"
               "  -x, --exclude FILE    leave out every line that FILE holds (repeat for more\n"
               "                        lists); a FILE that cannot be read whole ends the run\n"
               "      --lf              end output lines with LF alone instead of CR LF, for the\n"
               "                        next tool of a pipeline (grep -x, comm, join)\n"
               "      --keep-order      write each line where it first occurs instead of in\n"
               "                        sorted order: the inputs in the order given, each\n"
               "                        file's lines in their order; ignoring case, the\n"
               "                        spelling met first\n"
               "      --count           put before each line how often the inputs hold it (all\n"
               "                        its spellings, ignoring case), as uniq -c does: the\n"
               "                        count right-aligned in 7 columns, a space, the line\n"
               "      --by-count        as --count, the lines ordered by count, highest first;\n"
               "                        lines of the same count stay in sorted order (in\n"
               "                        input order under --keep-order)\n"
               "  -d, --repeated        write only lines that the inputs hold more than once\n"
               "  -u, --once            write only lines that the inputs hold exactly once\n"
               "      --min-length N    leave out lines shorter than N bytes\n"
               "      --max-length N    leave out lines longer than N bytes\n"
               "  -m, --memory SIZE     keep at most SIZE of lines in memory, read as sort -S\n"
               "                        reads it: KiB, or with b, K, M, G, T or % (at least 4\n"
               "                        KiB); more goes to sorted runs on the disk (default:\n"
               "                        half of memory)\n"
               "  -T, --temporary-directory DIR\n"
               "                        put the sorted runs in DIR (default: ") +
           DefaultTemporaryFolderText() +
           ")\n"
           "  -h, --help            show this help and exit\n"
           "      --version         show the version and exit\n"
           "\n"
           "A FILE of \"-\" reads standard input; \"-o -\" writes standard output.\n" +
           PackedKindsHelp +
           "with CR LF, or with LF alone under --lf. An output file is replaced\n"
           "only once all its new lines are written, and only where its path led when the\n"
           "run began: a file or link put there meanwhile fails the run. Ctrl+C aborts the\n"
           "run; a second Ctrl+C ends the tool at once.\n"
           "Counts, --repeated and --once take all inputs together; an exclude list's lines\n"
           "are left out whatever their count, and lines outside the length limits are\n"
           "left out before either. Each is told in a line of its own after the duplicates\n"
           "removed. --once goes with neither --repeated nor a count (every count is 1).\n"
           "--keep-order goes with every other option, and the lines it writes are the\n"
           "same as without it, in another order.\n"
           "Example: wexlin-cli -x tried1.txt -x tried2.txt -o new.txt words*.txt\n"
           "writes the lines of the word lists that neither tried list holds.\n"
           "Exit status: 0 finished, 1 failed, 2 usage error, 3 finished but some input was\n"
           "skipped or cut short at an end-of-text byte, or the appended lines follow one,\n"
           "130 aborted.\n";
}

const char* const CliVersionText = "Wexlin v0.5\n";

namespace {

// An empty name is what an unset shell variable gives: it names no file, and must not quietly
// stand for a standard stream, which only "-" does.
std::string PathOperand(std::string_view operand) {
    // This test must come before the "-" below turns into an empty string; afterwards the two
    // could not be told apart.
    if (operand.empty()) {
        throw ECliUsage("empty file name");
    }
    // A file that is really named "-" can still be given as "./-", which passes unchanged.
    return operand == "-" ? std::string() : std::string(operand);
}

// The one-letter suffixes of a memory size and the power of 1024 each stands for; -1 for none.
int SizePower(char suffix) {
    switch (suffix) {
    case 'b':
        return 0;
    case 'k':
    case 'K':
        return 1;
    case 'm':
    case 'M':
        return 2;
    case 'g':
    case 'G':
        return 3;
    case 't':
    case 'T':
        return 4;
    // P and E exist in upper case only, so "1p" is refused. Power 6 is also the highest that
    // ParseMemorySize can use: it shifts by 10 bits per power, and 70 bits would be more than a
    // 64-bit number has.
    case 'P':
        return 5;
    case 'E':
        return 6;
    default:
        return -1;
    }
}

// Parses one argument list and is then used up: position, options and flags are never reset.
class TCliParser {
public:
    explicit TCliParser(const std::vector<std::string>& args) : FArgs(args) {}

    TCliOptions Parse() {
        bool optionsEnded = false;
        // Help or version ends the walk at once, so "--help --bogus" shows the help, while
        // "--bogus --help" fails on the first argument. FNext has no step in the loop header
        // because NextValue moves it too.
        for (; FNext < FArgs.size() && FOptions.Action == TCliAction::caRun;) {
            const std::string_view arg = FArgs[FNext++];
            // A lone "-" must be caught here, before the tests for a leading dash. After "--"
            // every argument is an input, so "-- --lf" reads a file named "--lf"; "-" still means
            // standard input there.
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
        if (FOptions.Action == TCliAction::caRun) {
            CheckGroupRules();
        }
        // A budget that is too small is raised, not refused, and the flag records that it was.
        // Doing this after the walk compares the largest of several sizes; without a memory option
        // the budget stays unset.
        if (FOptions.MemoryBudget && *FOptions.MemoryBudget < MinMemorySize) {
            FOptions.MemoryBudget = MinMemorySize;
            FOptions.MemoryBudgetRaised = true;
        }
        return FOptions;
    }

private:
    // Rules that together would leave no line, or count nothing, are surely a mistake.
    void CheckGroupRules() const {
        const TGroupRules& rules = FOptions.GroupRules;
        if (FRepeated && FOnce) {
            throw ECliUsage("options '--repeated' and '--once' leave no line together");
        }
        // --by-count sets WriteCounts as well, so this one test covers both options, and ByCount
        // only chooses the name for the message.
        if (FOnce && rules.WriteCounts) {
            throw ECliUsage(std::string("option '--once' with '") +
                            (rules.ByCount ? "--by-count" : "--count") +
                            "' counts 1 for every line");
        }
        if (rules.MaxLength == 0) {
            throw ECliUsage("option '--max-length 0' leaves no line (empty lines are never "
                            "written)");
        }
        // Equal limits are fine: 8 and 8 keep the lines of exactly 8 bytes, while a minimum of 9
        // with a maximum of 8 is refused.
        if (rules.MinLength > rules.MaxLength) {
            throw ECliUsage("option '--min-length " + std::to_string(rules.MinLength) +
                            "' above '--max-length " + std::to_string(rules.MaxLength) +
                            "' leaves no line");
        }
    }

    // CountRule keeps only the last of --repeated and --once, so each also sets a flag of its own.
    // Without the flags CheckGroupRules could not see that both were given.
    void TakeRepeated() {
        FRepeated = true;
        FOptions.GroupRules.CountRule = crRepeated;
    }
    void TakeOnce() {
        FOnce = true;
        FOptions.GroupRules.CountRule = crOnce;
    }

    // The largest of the sizes given counts, whatever their order.
    void TakeMemorySize(std::string_view text) {
        // Both sizes are already in bytes here, so "-m 2M -m 1G" compares 2097152 with 1073741824
        // and keeps the second. A malformed size throws even if another one is valid.
        FOptions.MemoryBudget = std::max(FOptions.MemoryBudget.value_or(0), ParseMemorySize(text));
    }

    // Takes the argument without its two dashes. Names must match in full; shortened ones are
    // unknown. Options with a value come first and return, then a leftover "=" is refused, and the
    // plain switches follow.
    void LongOption(std::string_view option) {
        // Only the first "=" separates, so "--output=a=b" names the file "a=b". Without one, find
        // gives npos and substr takes the whole text as the name.
        const std::size_t equals = option.find('=');
        const std::string_view name = option.substr(0, equals);
        // Called only by options that take a value: without "=" it uses up the next argument,
        // which a plain switch must leave for the walk. "--output=" gives an empty value, which
        // PathOperand then refuses.
        const auto value = [&](std::string_view what) {
            return equals == std::string_view::npos ? NextValue("--" + std::string(name), what)
                                                    : option.substr(equals + 1);
        };
        if (name == "output") {
            FOptions.OutputFile = PathOperand(value("a file name"));
            return;
        }
        if (name == "exclude") {
            FOptions.ExcludeFiles.push_back(PathOperand(value("a file name")));
            return;
        }
        if (name == "memory") {
            TakeMemorySize(value("a size"));
            return;
        }
        if (name == "temporary-directory") {
            FOptions.TemporaryFolder = FolderOperand(value("a folder"));
            return;
        }
        if (name == "min-length") {
            FOptions.GroupRules.MinLength = LengthOperand("--min-length", value("a length"));
            return;
        }
        if (name == "max-length") {
            FOptions.GroupRules.MaxLength = LengthOperand("--max-length", value("a length"));
            return;
        }
        // An option that takes a value must be handled above this test, or its "--name=value" form
        // would be refused.
        if (equals != std::string_view::npos) {
            throw ECliUsage("option '--" + std::string(name) + "' takes no value");
        }
        if (name == "append") {
            FOptions.OutputMode = omAppend;
        } else if (name == "case-sensitive") {
            FOptions.CaseSensitive = true;
        } else if (name == "keep-order") {
            FOptions.KeepOrder = true;
        } else if (name == "lf") {
            FOptions.LineBreak = lbLf;
        } else if (name == "count") {
            FOptions.GroupRules.WriteCounts = true;
        } else if (name == "by-count") {
            FOptions.GroupRules.WriteCounts = true;
            FOptions.GroupRules.ByCount = true;
        } else if (name == "repeated") {
            TakeRepeated();
        } else if (name == "once") {
            TakeOnce();
        } else if (name == "help") {
            FOptions.Action = TCliAction::caHelp;
        } else if (name == "version") {
            FOptions.Action = TCliAction::caVersion;
        } else {
            throw ECliUsage("unknown option '--" + std::string(name) + "'");
        }
    }

    // Reads a bundle letter by letter: "-cdo out" sets c and d, then o finds no letters left and
    // takes "out" from the next argument.
    void ShortOptions(std::string_view letters) {
        for (std::size_t i = 0; i < letters.size(); ++i) {
            switch (letters[i]) {
            case 'a':
                FOptions.OutputMode = omAppend;
                break;
            case 'c':
                FOptions.CaseSensitive = true;
                break;
            case 'd':
                TakeRepeated();
                break;
            case 'u':
                TakeOnce();
                break;
            case 'h':
                FOptions.Action = TCliAction::caHelp;
                return;
            case 'o':
                // The rest of the bundle, if any, is the option's value.
                FOptions.OutputFile = PathOperand(BundledValue(letters, i, "a file name"));
                // The value has used up the rest of the bundle. Going on would read "-oac" as the
                // file "ac" and then as the options a and c too.
                return;
            case 'x':
                FOptions.ExcludeFiles.push_back(
                    PathOperand(BundledValue(letters, i, "a file name")));
                return;
            case 'm':
                TakeMemorySize(BundledValue(letters, i, "a size"));
                return;
            case 'T':
                FOptions.TemporaryFolder = FolderOperand(BundledValue(letters, i, "a folder"));
                return;
            default:
                throw ECliUsage("unknown option '-" + std::string(1, letters[i]) + "'");
            }
        }
    }

    // Takes the next argument whatever it looks like, so "-o --lf" names a file "--lf". Moving
    // FNext past it keeps Parse from reading the value again as an input or option.
    std::string_view NextValue(const std::string& option, std::string_view what) {
        if (FNext >= FArgs.size()) {
            std::string message = "option '";
            message.append(option).append("' needs ").append(what);
            throw ECliUsage(message);
        }
        return FArgs[FNext++];
    }

    // "-m512M" gives "512M" from the bundle, "-m 512M" the same from the next argument. An "=" is
    // not special here: "-o=x" names the file "=x".
    std::string_view BundledValue(std::string_view letters, std::size_t at, std::string_view what) {
        if (at + 1 < letters.size()) {
            return letters.substr(at + 1);
        }
        // The braces make a string of these two characters; parentheses would be read as a count
        // and a fill character.
        const std::string option{'-', letters[at]};
        return NextValue(option, what);
    }

    // A length in bytes: decimal digits alone.
    static std::size_t LengthOperand(std::string_view option, std::string_view text) {
        std::size_t length = 0;
        // from_chars accepts neither a sign nor leading blanks, so "+5" and "-5" fail. "12k" fails
        // because rest stops at the k; a number too big for size_t consumes all its digits and is
        // caught by error alone.
        const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), length);
        if (text.empty() || rest != text.data() + text.size() || error != std::errc()) {
            throw ECliUsage("invalid length '" + std::string(text) + "' for option '" +
                            std::string(option) + "'");
        }
        return length;
    }

    // Unlike PathOperand it gives "-" no special meaning: "-T -" is a folder of that name.
    static std::string FolderOperand(std::string_view folder) {
        if (folder.empty()) {
            throw ECliUsage("empty folder name");
        }
        return std::string(folder);
    }

    // Refers to the caller's list, and the views handed around while parsing point into its
    // strings, so the list must stay unchanged until Parse returns.
    const std::vector<std::string>& FArgs;
    // The first argument not yet taken, moved on by both Parse and NextValue.
    std::size_t FNext = 0;
    TCliOptions FOptions;
    bool FRepeated = false;
    bool FOnce = false;
};

} // namespace

// Reads digits and at most one suffix character and returns bytes. A bare number is KiB, so "4"
// gives 4096; "1.5G" is refused, because ".5G" is left after the digits.
std::uint64_t ParseMemorySize(std::string_view text) {
    const auto invalid = [&text] {
        return ECliUsage("invalid memory size '" + std::string(text) + "'");
    };
    std::uint64_t number = 0;
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // A number beyond 64 bits passes this test, so that it can be reported as too large instead of
    // invalid. Its suffix length is still checked first: from_chars sets rest behind the digits in
    // that case too.
    if (rest == text.data() || (error != std::errc() && error != std::errc::result_out_of_range)) {
        throw invalid();
    }
    const std::string_view suffix(rest, static_cast<std::size_t>(text.data() + text.size() - rest));
    if (suffix.size() > 1) {
        throw invalid();
    }
    const auto tooLarge = [&text] {
        return ECliUsage("memory size '" + std::string(text) + "' too large");
    };
    if (error == std::errc::result_out_of_range) {
        throw tooLarge();
    }
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (suffix == "%") {
        // Zero usable memory would make the overflow test divide by zero, so it is skipped; the
        // result is then 0, which Parse raises to the minimum.
        const std::uint64_t usable = UsableMemory();
        if (usable != 0 && number > most / usable) {
            throw tooLarge();
        }
        // Multiplied before dividing, since 50 / 100 in whole numbers would be 0. Shares above 100
        // % are accepted.
        return number * usable / 100;
    }
    const int power = suffix.empty() ? 1 : SizePower(suffix[0]);
    if (power < 0) {
        throw invalid();
    }
    const int shift = 10 * power;
    // Shifting the maximum down gives the largest number that loses no bits when shifted up. For G
    // the shift is 30 and the limit 17179869183; one more would need a 65th bit.
    if (number > (most >> shift)) {
        throw tooLarge();
    }
    return number << shift;
}

// The arguments must come without the program's name, as the walk treats the first one like any
// other.
TCliOptions ParseCliOptions(const std::vector<std::string>& args) {
    return TCliParser(args).Parse();
}
