// Exclude files and LF line ends from the command line: what the tool writes and reports, an
// exclude file that cannot be read whole (the run ends with status 1 and the output as it was),
// and --lf in every output mode, with the lines in memory and in sorted runs on the disk.

#include "unCliFixture.h"

#include <algorithm>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const std::string Report = "loading file(s)...\nsorting line(s)...\nwriting unique line(s)...\n";

class TCliExcludeTest : public TCliTest {
protected:
    void SetUp() override {
        TCliTest::SetUp();
        WriteFile("in.txt", "pear\nApple\nfig\napple\nkiwi\n");
        WriteFile("tried.txt", "APPLE\r\nkiwi\n");
    }
};

// The count follows the result line; "Duplicate(s) removed" keeps its meaning, and the lines of
// the exclude files are not written.
TEST_F(TCliExcludeTest, LeavesOutTheListsLinesAndCountsThem) {
    WriteFile("more.txt", "pear\nplum\n");
    const TChildResult result =
        Run({"-x", PathOf("tried.txt"), "--exclude", PathOf("more.txt"), PathOf("in.txt")});
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Output, "fig\r\n");
    EXPECT_EQ(result.Errors, FinishedReport(1) + "3 line(s) excluded\n");
}

// With -a only the lines written are appended: the list named as its own exclude file gets the
// lines it lacks.
TEST_F(TCliExcludeTest, AppendsOnlyTheNewLinesToTheList) {
    WriteFile("list.txt", "apple\r\nkiwi\r\n");
    const TChildResult result = Run({"-a", "-x", PathOf("list.txt"), "-o", PathOf("list.txt"),
                                     PathOf("in.txt"), PathOf("tried.txt")});
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(ReadFile("list.txt"), "apple\r\nkiwi\r\nfig\r\npear\r\n");
    EXPECT_EQ(result.Errors, FinishedReport(3) + "2 line(s) excluded\n");
}

// An exclude file whose text ends at an end-of-text byte is read up to it and named like an
// input, with status 3.
TEST_F(TCliExcludeTest, ExcludeFileCutShortIsNamed) {
    WriteFile("cut.txt", "fig\n\x1A"
                         "pear\n");
    const TChildResult result = Run({"-c", "-x", PathOf("cut.txt"), PathOf("in.txt")});
    EXPECT_EQ(result.ExitStatus, 3);
    EXPECT_EQ(result.Output, "Apple\r\napple\r\nkiwi\r\npear\r\n");
    EXPECT_EQ(result.Errors, Report + "wexlin-cli: " + PathOf("cut.txt") +
                                 ": the text ends at an end-of-text byte (0x1A) at offset 4; 5 "
                                 "bytes after it were not read\n0 Duplicate(s) removed\n1 "
                                 "line(s) excluded\n");
}

struct TUnreadableCase {
    const char* Name;
    std::string File; // in the test's folder; an absolute path as it is
    std::string Reason;
    bool AsUser = false; // run as a user who is not root
};

class TUnreadableExcludeTest : public TCliExcludeTest,
                               public ::testing::WithParamInterface<TUnreadableCase> {
protected:
    std::string ExcludePath() const {
        const std::string& file = GetParam().File;
        return file.starts_with('/') ? file : PathOf(file);
    }

    TChildResult RunTool(const std::vector<std::string>& args) const {
#if !defined(_WIN32)
        if (GetParam().AsUser && ::geteuid() == 0) {
            std::vector<std::string> all = args;
            all.insert(all.begin(), {"-u", "nobody", "--", ToolPath()});
            return TChildProcess("/usr/sbin/runuser", all).Finish();
        }
#endif
        return Run(args);
    }
};

void PrintTo(const TUnreadableCase& row, std::ostream* out) {
    *out << row.Name;
}

// A silently skipped exclude file would put back the very lines the user wanted gone: the run
// ends before anything is written, with status 1, the file named with the reason, and the
// output as it was, whether replaced, appended to or standard output.
TEST_P(TUnreadableExcludeTest, EndsTheRunWithTheOutputAsItWas) {
    std::filesystem::create_directory(FFolder / "folder");
    WriteFile("secret.txt", "apple\n");
#if !defined(_WIN32)
    ASSERT_EQ(::chmod(PathOf("secret.txt").c_str(), 0600), 0);
#endif
    const std::string expected = "loading file(s)...\nwexlin-cli: " + ExcludePath() + ": " +
                                 GetParam().Reason + "\nUnable to read exclude file.\n";
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"-o", PathOf("out.txt")},
          std::vector<std::string>{"-a", "-o", PathOf("out.txt")}}) {
        SCOPED_TRACE(mode.size());
        WriteFile("out.txt", "old\r\n");
#if !defined(_WIN32)
        ASSERT_EQ(::chmod(PathOf("out.txt").c_str(), 0666), 0); // the output is not the failure
#endif
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"-x", PathOf("tried.txt"), "-x", ExcludePath(), PathOf("in.txt")});
        const TChildResult result = RunTool(args);
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_EQ(result.Errors, expected);
        EXPECT_EQ(result.Output, "");
        EXPECT_EQ(ReadFile("out.txt"), "old\r\n");
    }
}

std::vector<TUnreadableCase> UnreadableCases() {
    std::vector<TUnreadableCase> cases = {{"Missing", "missing.txt", "No such file or directory"},
                                          {"Folder", "folder", "Is a directory"}};
#if !defined(_WIN32)
    cases.push_back({"NoRight", "secret.txt", "Permission denied", true});
#endif
#if defined(__linux__)
    // Reading a process's memory from its first page fails with a real read error.
    cases.push_back({"ReadError", "/proc/self/mem", "Input/output error"});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, TUnreadableExcludeTest, ::testing::ValuesIn(UnreadableCases()),
                         [](const auto& row) { return std::string(row.param.Name); });

enum class TDestination { dsStandardOutput, dsNewFile, dsReplacedFile, dsAppendToFile };

struct TLfCase {
    const char* Name;
    TDestination Destination;
    bool InRuns; // a memory budget so small that the lines go to sorted runs on the disk
};

class TLineBreakTest : public TCliTest, public ::testing::WithParamInterface<TLfCase> {};

void PrintTo(const TLfCase& row, std::ostream* out) {
    *out << row.Name;
}

// --lf changes the line break written and nothing else: the lines, their order, the old content
// of a file appended to, the report.
TEST_P(TLineBreakTest, WritesLfAloneAfterEachLine) {
    const TLfCase& row = GetParam();
    std::string lines;
    std::vector<std::string> unique;
    for (int i = 3000; i > 0; --i) {
        const std::string line = "line " + std::to_string(i);
        lines += line + "\r\n" + line + "\n";
        unique.push_back(line);
    }
    std::sort(unique.begin(), unique.end());
    std::string expected;
    for (const std::string& line : unique) {
        expected += line + "\n";
    }
    WriteFile("in.txt", lines);
    std::filesystem::create_directory(FFolder / "runs");
    std::vector<std::string> args = {"--lf"};
    if (row.InRuns) {
        args.insert(args.end(), {"-m", "64K", "-T", PathOf("runs")});
    }
    if (row.Destination == TDestination::dsAppendToFile) {
        args.push_back("-a");
    }
    if (row.Destination != TDestination::dsNewFile) {
        WriteFile("out.txt", "old\r\n");
    }
    if (row.Destination != TDestination::dsStandardOutput) {
        args.insert(args.end(), {"-o", PathOf("out.txt")});
    }
    args.push_back(PathOf("in.txt"));
    const TChildResult result = Run(args);
    EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
    EXPECT_EQ(result.Errors, FinishedReport(3000));
    std::string written =
        row.Destination == TDestination::dsStandardOutput ? result.Output : ReadFile("out.txt");
    if (row.Destination == TDestination::dsAppendToFile) {
        ASSERT_TRUE(written.starts_with("old\r\n"));
        written.erase(0, 5);
    }
    EXPECT_TRUE(written == expected) << written.substr(0, 40);
    EXPECT_TRUE(Entries("runs").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, TLineBreakTest,
    ::testing::Values(TLfCase{"StandardOutput", TDestination::dsStandardOutput, false},
                      TLfCase{"StandardOutputFromRuns", TDestination::dsStandardOutput, true},
                      TLfCase{"NewFile", TDestination::dsNewFile, false},
                      TLfCase{"NewFileFromRuns", TDestination::dsNewFile, true},
                      TLfCase{"ReplacedFile", TDestination::dsReplacedFile, false},
                      TLfCase{"ReplacedFileFromRuns", TDestination::dsReplacedFile, true},
                      TLfCase{"AppendToFile", TDestination::dsAppendToFile, false},
                      TLfCase{"AppendToFileFromRuns", TDestination::dsAppendToFile, true}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
