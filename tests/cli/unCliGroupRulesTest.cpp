// Counts, the rules by count and the length limits from the command line: what the tool writes,
// the report line each adds after the duplicates removed, and the same with the lines in sorted
// runs on the disk and appended to the list merged.

#include "unCliFixture.h"

#include <algorithm>

namespace {

// Ignoring case: Apple twice (Apple, apple), fig, kiwi, PEAR three times, x, and an empty line.
const std::string Input = "pear\nApple\nfig\napple\nkiwi\nPEAR\npear\n\nx\n";

struct TRuleCase {
    const char* Name;
    std::vector<std::string> Args;
    std::string Output;
    std::string Report; // after "N Duplicate(s) removed"
    unsigned Removed = 4;
};

class TCliGroupRulesTest : public TCliTest, public ::testing::WithParamInterface<TRuleCase> {};

// In memory, and again with the lines in runs of a few lines each.
TEST_P(TCliGroupRulesTest, WritesAndReportsAsTheRuleSays) {
    const TRuleCase& row = GetParam();
    WriteFile("in.txt", Input);
    WriteFile("tried.txt", "APPLE\r\nkiwi\n");
    std::filesystem::create_directory(FFolder / "runs");
    std::string filler;
    for (int i = 0; i < 400; ++i) {
        filler += "a filler line of the exclude list " + std::to_string(i) + "\n";
    }
    WriteFile("filler.txt", filler);
    for (const bool spilled : {false, true}) {
        SCOPED_TRACE(spilled ? "runs on the disk" : "in memory");
        std::vector<std::string> args = row.Args;
        for (std::string& arg : args) {
            if (arg == "TRIED") {
                arg = PathOf("tried.txt");
            }
        }
        // An exclude list of lines that the input does not hold, enough of them for several
        // runs at the least budget: it changes no line of the output, and adds its own count
        // where the case has no exclude list of its own.
        const bool excluding =
            std::find(row.Args.begin(), row.Args.end(), "TRIED") != row.Args.end();
        std::string report = row.Report;
        if (spilled) {
            args.insert(args.end(), {"-m", "4K", "-T", PathOf("runs"), "-x", PathOf("filler.txt")});
            report = (excluding ? "" : "0 line(s) excluded\n") + report;
        }
        args.push_back(PathOf("in.txt"));
        const TChildResult result = Run(args);
        EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
        EXPECT_EQ(result.Output, row.Output);
        EXPECT_EQ(result.Errors, FinishedReport(row.Removed) + report);
        EXPECT_TRUE(Entries("runs").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TCliGroupRulesTest,
    ::testing::Values(
        TRuleCase{"Count",
                  {"--count"},
                  "      2 Apple\r\n      1 fig\r\n      1 kiwi\r\n      3 PEAR\r\n      1 x\r\n",
                  "5 line(s) counted\n"},
        TRuleCase{"ByCount",
                  {"--by-count", "--lf"},
                  "      3 PEAR\n      2 Apple\n      1 fig\n      1 kiwi\n      1 x\n",
                  "5 line(s) written by count\n"},
        TRuleCase{"Repeated", {"-d"}, "Apple\r\nPEAR\r\n", "3 single line(s) left out\n"},
        TRuleCase{"Once", {"--once"}, "fig\r\nkiwi\r\nx\r\n", "2 repeated line(s) left out\n"},
        TRuleCase{"RepeatedCounted",
                  {"--repeated", "--count"},
                  "      2 Apple\r\n      3 PEAR\r\n",
                  "3 single line(s) left out\n2 line(s) counted\n"},
        TRuleCase{"MinLength",
                  {"--min-length", "4"},
                  "Apple\r\nkiwi\r\nPEAR\r\n",
                  "2 line(s) outside the length limits\n"},
        // The length limits come first, then the exclude list, then the count.
        TRuleCase{"ExcludedByCountWithinLength",
                  {"-x", "TRIED", "--by-count", "--max-length=4"},
                  "      3 PEAR\r\n      1 fig\r\n      1 x\r\n",
                  "1 line(s) excluded\n1 line(s) outside the length limits\n3 line(s) written "
                  "by count\n"},
        TRuleCase{"CaseSensitiveRepeated",
                  {"-cd", "--count"},
                  "      2 pear\r\n",
                  "6 single line(s) left out\n1 line(s) counted\n",
                  2},
        // In input order: the first spelling met of each line, where it first occurs.
        TRuleCase{"KeepOrder",
                  {"--keep-order"},
                  "pear\r\nApple\r\nfig\r\nkiwi\r\nx\r\n",
                  "5 line(s) in input order\n"},
        TRuleCase{"KeepOrderCaseSensitive",
                  {"--keep-order", "-c", "--lf"},
                  "pear\nApple\nfig\napple\nkiwi\nPEAR\nx\n",
                  "7 line(s) in input order\n",
                  2},
        TRuleCase{"KeepOrderCounted",
                  {"--count", "--keep-order"},
                  "      3 pear\r\n      2 Apple\r\n      1 fig\r\n      1 kiwi\r\n      1 x\r\n",
                  "5 line(s) counted\n5 line(s) in input order\n"},
        TRuleCase{"KeepOrderExcludedRepeated",
                  {"--keep-order", "-x", "TRIED", "-d"},
                  "pear\r\n",
                  "2 line(s) excluded\n2 single line(s) left out\n1 line(s) in input order\n"},
        TRuleCase{"KeepOrderOnceWithinLength",
                  {"--keep-order", "-u", "--min-length=2"},
                  "fig\r\nkiwi\r\n",
                  "1 line(s) outside the length limits\n2 repeated line(s) left out\n2 line(s) "
                  "in input order\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Appended to the list that is also an input, the counts take the list's own lines too.
TEST_F(TCliTest, CountsTheListAppendedTo) {
    WriteFile("list.txt", "fig\r\n");
    WriteFile("in.txt", "fig\nkiwi\nFIG\n");
    const TChildResult result =
        Run({"-a", "--by-count", "-o", PathOf("list.txt"), PathOf("list.txt"), PathOf("in.txt")});
    EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
    EXPECT_EQ(ReadFile("list.txt"), "fig\r\n      3 FIG\r\n      1 kiwi\r\n");
    EXPECT_EQ(result.Errors, FinishedReport(2) + "2 line(s) written by count\n");
}

} // namespace

namespace {

// By count in input order, the lines of one count keep the order of their first lines, in memory
// and beyond the budget alike; and so does a list merged in place.
TEST_F(TCliTest, KeepsInputOrderAmongEqualCounts) {
    WriteFile("list.txt", "kiwi\r\nfig\r\nKIWI\r\nbanana\r\nfig\r\ncherry\r\n");
    std::filesystem::create_directory(FFolder / "runs");
    for (const bool spilled : {false, true}) {
        SCOPED_TRACE(spilled ? "runs on the disk" : "in memory");
        std::vector<std::string> args = {"--keep-order", "--by-count", PathOf("list.txt")};
        if (spilled) {
            args.insert(args.begin(), {"-m", "4K", "-T", PathOf("runs")});
        }
        const TChildResult result = Run(args);
        EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
        EXPECT_EQ(result.Output,
                  "      2 kiwi\r\n      2 fig\r\n      1 banana\r\n      1 cherry\r\n");
        EXPECT_EQ(result.Errors, FinishedReport(2) + "4 line(s) written by count\n");
        EXPECT_TRUE(Entries("runs").empty());
    }
    const TChildResult inPlace =
        Run({"--keep-order", "-o", PathOf("list.txt"), PathOf("list.txt")});
    EXPECT_EQ(inPlace.ExitStatus, 0) << inPlace.Errors;
    EXPECT_EQ(ReadFile("list.txt"), "kiwi\r\nfig\r\nbanana\r\ncherry\r\n");
    EXPECT_EQ(inPlace.Errors, FinishedReport(2) + "4 line(s) in input order\n");
}

} // namespace
