/*
 * Runs the command line tool on small files and checks how it takes its arguments: which lists it
 * refuses, which spellings mean the same job, and which options only print information. The
 * parameterised tests take their rows from the suites instantiated after them. A row holds
 * placeholder words, because the paths of the test's files are known only once the fixture exists;
 * WithPaths fills them in inside the test body, just before Run. The checks then look at the exit
 * status, both output streams and, where a job is involved, the output file.
 */
#include "unCliFixture.h"

#include <algorithm>

namespace {

// Puts the test's paths in place of the words OUT, IN and EX inside the arguments.
// The placeholders end an argument ("OUT", "-aoOUT", "--output=OUT"). Each argument is replaced
// once, so a temporary folder whose random name holds "IN" stays intact.
std::vector<std::string> WithPaths(std::vector<std::string> args, const std::string& out,
                                   const std::string& in, const std::string& exclude = {}) {
    // The vector came in by value, so editing through the reference changes this copy and leaves
    // the row of the suite as it was.
    for (std::string& arg : args) {
        // Inside std::pair the literals decay to const char*, which gives the three pairs one type
        // although the words differ in length. A row that uses EX needs the fourth argument: with
        // the default, the word would turn into an empty string.
        for (const auto& [word, path] :
             {std::pair{"OUT", out}, std::pair{"IN", in}, std::pair{"EX", exclude}}) {
            if (arg.ends_with(word)) {
                // Only the word at the end is cut. For "-aoOUT" the position is 6 - 3 = 3, so
                // "-ao" stays and the path follows it directly, as an attached option value.
                arg.replace(arg.size() - std::string_view(word).size(), std::string::npos, path);
                break;
            }
        }
    }
    return args;
}

// TCliTest is already a gtest fixture, so only WithParamInterface is added; TestWithParam would
// bring in the Test base a second time. Both the Errors and the GroupRules suites feed this class,
// so a new row in either must meet all the checks of the one test below.
class TUsageErrorTest : public TCliTest,
                        public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(TUsageErrorTest, ExitsWithTwoAndAOneLineHint) {
    // The input exists and is readable, so a refusal must come from the arguments and not from a
    // missing file.
    WriteFile("in.txt", "a\n");
    const TChildResult result = Run(WithPaths(GetParam(), PathOf("out.txt"), PathOf("in.txt")));
    EXPECT_EQ(result.ExitStatus, 2);
    EXPECT_TRUE(result.Errors.starts_with("wexlin-cli: ")) << result.Errors;
    EXPECT_NE(result.Errors.find("--help"), std::string::npos);
    // Exactly one newline: a hint that grew into the whole usage text would fail here.
    EXPECT_EQ(std::count(result.Errors.begin(), result.Errors.end(), '\n'), 1);
    EXPECT_EQ(result.Output, "");
    // The test never creates out.txt, so finding it would mean the tool opened its output before
    // it had checked the arguments.
    EXPECT_FALSE(Exists("out.txt"));
}

// Options that lack their value stand last, since otherwise the next argument would be taken as
// the value. The two huge memory sizes differ: 99999999999999999999 is itself beyond 64 bits
// (about 1.8e19), while 99999999999 fits and only its T suffix can carry it over.
INSTANTIATE_TEST_SUITE_P(
    Errors, TUsageErrorTest,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-o", "OUT"},
                      std::vector<std::string>{"-y", "-o", "OUT", "IN"},
                      std::vector<std::string>{"-ay", "-o", "OUT", "IN"},
                      std::vector<std::string>{"--lf=yes", "-o", "OUT", "IN"},
                      std::vector<std::string>{"-o", "OUT", "IN", "-x"},
                      std::vector<std::string>{"-o", "OUT", "IN", "--exclude"},
                      std::vector<std::string>{"-x", "", "-o", "OUT", "IN"},
                      std::vector<std::string>{"--exclude=", "-o", "OUT", "IN"},
                      std::vector<std::string>{"--bogus", "-o", "OUT", "IN"},
                      std::vector<std::string>{"--append=yes", "-o", "OUT", "IN"},
                      std::vector<std::string>{"IN", "-o"},
                      std::vector<std::string>{"IN", "--output"},
                      // An unset shell variable names no file, not a standard stream.
                      std::vector<std::string>{""}, std::vector<std::string>{"IN", "", "IN"},
                      std::vector<std::string>{"-o", "", "IN"},
                      std::vector<std::string>{"--output=", "IN"},
                      std::vector<std::string>{"-o", "OUT", "--", ""},
                      // Memory sizes and temporary folders that name none.
                      std::vector<std::string>{"-m", "12Q", "-o", "OUT", "IN"},
                      std::vector<std::string>{"--memory=1.5G", "-o", "OUT", "IN"},
                      std::vector<std::string>{"--memory=99999999999T", "-o", "OUT", "IN"},
                      std::vector<std::string>{"--memory=99999999999999999999", "-o", "OUT", "IN"},
                      std::vector<std::string>{"-m", "1kb", "-o", "OUT", "IN"},
                      std::vector<std::string>{"-m", "-1", "-o", "OUT", "IN"},
                      std::vector<std::string>{"-m", "", "-o", "OUT", "IN"},
                      std::vector<std::string>{"-o", "OUT", "IN", "-m"},
                      std::vector<std::string>{"-T", "", "-o", "OUT", "IN"},
                      std::vector<std::string>{"-o", "OUT", "IN", "--temporary-directory"}));

// Group rules that together leave no line or count nothing, and lengths that are none.
INSTANTIATE_TEST_SUITE_P(
    GroupRules, TUsageErrorTest,
    ::testing::Values(
        std::vector<std::string>{"-d", "-u", "-o", "OUT", "IN"},
        std::vector<std::string>{"-du", "-o", "OUT", "IN"},
        std::vector<std::string>{"--repeated", "--once", "-o", "OUT", "IN"},
        std::vector<std::string>{"--count", "-u", "-o", "OUT", "IN"},
        std::vector<std::string>{"--once", "--by-count", "-o", "OUT", "IN"},
        std::vector<std::string>{"--min-length", "5", "--max-length=3", "-o", "OUT", "IN"},
        std::vector<std::string>{"--max-length", "0", "-o", "OUT", "IN"},
        std::vector<std::string>{"--min-length", "x", "-o", "OUT", "IN"},
        std::vector<std::string>{"--min-length=-1", "-o", "OUT", "IN"},
        std::vector<std::string>{"--max-length=", "-o", "OUT", "IN"},
        std::vector<std::string>{"--max-length=99999999999999999999999", "-o", "OUT", "IN"},
        std::vector<std::string>{"-o", "OUT", "IN", "--min-length"},
        std::vector<std::string>{"--count=yes", "-o", "OUT", "IN"},
        std::vector<std::string>{"--keep-order=yes", "-o", "OUT", "IN"}));

// Every spelling of "append, case-sensitive, to OUT".
class TOptionFormTest : public TCliTest,
                        public ::testing::WithParamInterface<std::vector<std::string>> {};

// One expected text covers all the options. The input b, B, b loses its second b, B sorts before
// b, and both stay because case counts. The old line still stands first because of the append, and
// the LF input comes out with CRLF ends.
TEST_P(TOptionFormTest, AcceptsTheSpelling) {
    WriteFile("in.txt", "b\nB\nb\n");
    // Must be written before the run: without old content, appending and replacing would give the
    // same file.
    WriteFile("out.txt", "old\r\n");
    const TChildResult result = Run(WithPaths(GetParam(), PathOf("out.txt"), PathOf("in.txt")));
    EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
    EXPECT_EQ(ReadFile("out.txt"), "old\r\nB\r\nb\r\n");
}

// The rows cover options after the input, letters joined in one argument, and a value either
// attached to the last letter (-acoOUT) or given as the next argument (-aco OUT).
INSTANTIATE_TEST_SUITE_P(
    Spellings, TOptionFormTest,
    ::testing::Values(
        std::vector<std::string>{"-a", "-c", "-o", "OUT", "IN"},
        std::vector<std::string>{"IN", "-ca", "-o", "OUT"},
        std::vector<std::string>{"-acoOUT", "IN"}, std::vector<std::string>{"-aco", "OUT", "IN"},
        std::vector<std::string>{"--append", "--case-sensitive", "--output", "OUT", "IN"},
        std::vector<std::string>{"--output=OUT", "--case-sensitive", "--append", "--", "IN"}));

// Every spelling of "case-sensitive, leave out the lines of EX, to OUT", EX given once or twice.
class TExcludeFormTest : public TCliTest,
                         public ::testing::WithParamInterface<std::vector<std::string>> {};

// From b, B, a, c the exclude file takes b and c; B stays because the rows ask for case
// sensitivity, which leaves B, a in sorted order.
TEST_P(TExcludeFormTest, AcceptsTheSpelling) {
    WriteFile("in.txt", "b\nB\na\nc\n");
    // The CRLF ends differ from the LF ends of the input on purpose: lines must match by their
    // text alone.
    WriteFile("ex.txt", "b\r\nc\r\n");
    const TChildResult result =
        Run(WithPaths(GetParam(), PathOf("out.txt"), PathOf("in.txt"), PathOf("ex.txt")));
    EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
    EXPECT_EQ(ReadFile("out.txt"), "B\r\na\r\n");
    // The count is of input lines left out, so it stays 2 in the row that names EX twice. Excluded
    // lines don't count as duplicates.
    EXPECT_TRUE(result.Errors.ends_with("0 Duplicate(s) removed\n2 line(s) excluded\n"))
        << result.Errors;
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, TExcludeFormTest,
    ::testing::Values(std::vector<std::string>{"-c", "-x", "EX", "-o", "OUT", "IN"},
                      std::vector<std::string>{"-cxEX", "-oOUT", "IN"},
                      std::vector<std::string>{"IN", "-cx", "EX", "-x", "EX", "-o", "OUT"},
                      std::vector<std::string>{"--exclude", "EX", "-c", "--output=OUT", "IN"},
                      std::vector<std::string>{"--exclude=EX", "-c", "-o", "OUT", "--", "IN"}));

// OutputStart is compared as a prefix, so the help rows pin only the beginning of the usage text
// and needn't change with every new option.
struct TInfoCase {
    std::vector<std::string> Args;
    std::string OutputStart;
};

class TInfoTest : public TCliTest, public ::testing::WithParamInterface<TInfoCase> {};

// Rows with a complete job beside the option show that the information wins: no output file
// appears and no report reaches standard error.
TEST_P(TInfoTest, PrintsOnStandardOutputAndRunsNothing) {
    WriteFile("in.txt", "a\n");
    const TChildResult result =
        Run(WithPaths(GetParam().Args, PathOf("out.txt"), PathOf("in.txt")));
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_TRUE(result.Output.starts_with(GetParam().OutputStart)) << result.Output;
    EXPECT_EQ(result.Errors, "");
    EXPECT_FALSE(Exists("out.txt"));
}

// The option is tried both after a full job (--version) and before one (-h), so its place among
// the arguments must not matter.
INSTANTIATE_TEST_SUITE_P(
    Infos, TInfoTest,
    ::testing::Values(TInfoCase{{"--version"}, "Wexlin v0.5\n"},
                      TInfoCase{{"-o", "OUT", "IN", "--version"}, "Wexlin v0.5\n"},
                      TInfoCase{{"--help"}, "Usage: wexlin-cli [-a|--append]"},
                      TInfoCase{{"-h", "-o", "OUT", "IN"}, "Usage: wexlin-cli [-a|--append]"}));

// Compares the whole output, since the prefix check above would let further text after the version
// line pass.
TEST_F(TCliTest, VersionIsExactlyOneLine) {
    EXPECT_EQ(Run({"--version"}).Output, "Wexlin v0.5\n");
}

} // namespace
