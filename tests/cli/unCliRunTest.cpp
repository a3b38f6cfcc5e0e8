#include "unCliFixture.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <thread>

namespace {

using TCliRunTest = TCliTest;

#if !defined(_WIN32)
// True when the text holds a progress line of the loading phase with its bar half full, 300 of
// 600 bytes loaded and the time elapsed: "\rloading file(s)... [##--] 300/600 0:00\033[K".
bool HasHalfLoadingLine(std::string_view text) {
    const std::string_view start = "\rloading file(s)... [";
    for (auto at = text.find(start); at != std::string_view::npos; at = text.find(start, at + 1)) {
        std::string_view rest = text.substr(at + start.size());
        const auto filled = rest.find_first_not_of('#');
        const auto barEnd = rest.find_first_not_of('-', filled);
        if (filled == 0 || barEnd == std::string_view::npos || barEnd - filled != filled ||
            !rest.substr(barEnd).starts_with("] 300/600 ")) {
            continue;
        }
        rest.remove_prefix(barEnd + 10);
        const auto colon = rest.find(':');
        const auto isDigit = [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        };
        if (colon != 0 && colon != std::string_view::npos &&
            std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(colon), isDigit) &&
            rest.size() >= colon + 6 && isDigit(rest[colon + 1]) && isDigit(rest[colon + 2]) &&
            rest.substr(colon + 3).starts_with("\033[K")) {
            return true;
        }
    }
    return false;
}
#endif

// Eight lines go in and five come out. With -c, Apple and apple stay apart and capitals sort
// first, while fig ended by \r\n equals fig ended by \n, since the line end is not part of the
// line.
TEST_F(TCliRunTest, MergesFilesIntoOutputFileAndReportsOnStandardError) {
    WriteFile("a.txt", "pear\nApple\napple\n\nfig\r\n");
    WriteFile("b.txt", "fig\nzebra\npear\n");
    const TChildResult result =
        Run({"-c", "-o", PathOf("out.txt"), PathOf("a.txt"), PathOf("b.txt")});
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(ReadFile("out.txt"), "Apple\r\napple\r\nfig\r\npear\r\nzebra\r\n");
    EXPECT_EQ(result.Errors, FinishedReport(3)); // the empty line, one fig, one pear
    EXPECT_EQ(result.Output, "");
}

class TStandardOutputTest : public TCliTest,
                            public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(TStandardOutputTest, WritesTheLinesToStandardOutput) {
    WriteFile("in.txt", "b\na\nb\n");
    std::vector<std::string> args = GetParam();
    args.push_back(PathOf("in.txt"));
    const TChildResult result = Run(args);
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Output, "a\r\nb\r\n");
    EXPECT_EQ(result.Errors, FinishedReport(1));
}

INSTANTIATE_TEST_SUITE_P(Destinations, TStandardOutputTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-o", "-"},
                                           std::vector<std::string>{"--output=-"}));

TEST_F(TCliRunTest, ReadsStandardInputFromAPipeAndDrawsNoProgressOffATerminal) {
    WriteFile("d.txt", "d\nb\n");
    TChildProcess child(ToolPath(), {"-o", PathOf("out.txt"), "-", PathOf("d.txt")});
    child.WriteInput("c\nb\n");
    ASSERT_TRUE(child.WaitForErrors("loading file(s)...\n"));
    // Long enough for the progress line to have been due twice, had it been drawn.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    child.WriteInput("a\n");
    const TChildResult result = child.Finish();
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(ReadFile("out.txt"), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(result.Errors, FinishedReport(1));
}

#if !defined(_WIN32)
TEST_F(TCliRunTest, DrawsAProgressLineWhileStandardErrorIsATerminal) {
    const std::string a(299, 'a');
    const std::string d(299, 'd');
    WriteFile("d.txt", d + "\n");
    TChildProcess child(ToolPath(), {"-o", PathOf("out.txt"), "-", PathOf("d.txt")},
                        TChildProcess::etTerminal);
    // More than the first bytes that tell whether the input is compressed.
    child.WriteInput(a + "\n");
    // The job waits for the end of standard input, so the line is drawn for the loading phase
    // with the bytes loaded of all known: the 300 read from standard input of those and the 300
    // of d.txt, which is not read yet.
    ASSERT_TRUE(child.WaitForErrors("] 300/600 ")) << child.Errors();
    const TChildResult result = child.Finish();
    EXPECT_TRUE(HasHalfLoadingLine(result.Errors)) << result.Errors;
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(ReadFile("out.txt"), a + "\r\n" + d + "\r\n");
    // The line is erased before each report line.
    EXPECT_NE(result.Errors.find("\r\033[Ksorting line(s)..."), std::string::npos) << result.Errors;
    EXPECT_NE(result.Errors.find("0 Duplicate(s) removed"), std::string::npos);
}
#endif

struct TOutputModeCase {
    std::vector<std::string> Args;
    bool OutputExists;
    std::string Expected;
};

class TOutputModeTest : public TCliTest, public ::testing::WithParamInterface<TOutputModeCase> {};

TEST_P(TOutputModeTest, OverwritesOrAppends) {
    WriteFile("in.txt", "b\na\n");
    if (GetParam().OutputExists) {
        // zzz sorts after the new lines, so finding it before a and b in the appended result shows
        // that the old text is kept as it stands and not sorted again.
        WriteFile("out.txt", "old\r\nzzz\r\n");
    }
    std::vector<std::string> args = GetParam().Args;
    args.insert(args.end(), {"-o", PathOf("out.txt"), PathOf("in.txt")});
    const TChildResult result = Run(args);
    EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
    EXPECT_EQ(ReadFile("out.txt"), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TOutputModeTest,
    ::testing::Values(TOutputModeCase{{}, true, "a\r\nb\r\n"},
                      TOutputModeCase{{}, false, "a\r\nb\r\n"},
                      TOutputModeCase{{"-a"}, true, "old\r\nzzz\r\na\r\nb\r\n"},
                      TOutputModeCase{{"--append"}, true, "old\r\nzzz\r\na\r\nb\r\n"},
                      TOutputModeCase{{"--append"}, false, "a\r\nb\r\n"}));

struct TCaseCase {
    std::vector<std::string> Args;
    std::string Expected;
    // Input lines that are not written: 5 - 2 = 3 when case is ignored, 5 - 5 = 0 when it counts.
    unsigned Removed;
};

class TLetterCaseTest : public TCliTest, public ::testing::WithParamInterface<TCaseCase> {};

TEST_P(TLetterCaseTest, TellsLinesApartByTheChosenRule) {
    WriteFile("in.txt", "banana\napple\nAPPLE\nApple\nBanana\n");
    std::vector<std::string> args = GetParam().Args;
    args.push_back(PathOf("in.txt"));
    const TChildResult result = Run(args);
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Output, GetParam().Expected);
    EXPECT_EQ(result.Errors, FinishedReport(GetParam().Removed));
}

// Ignoring case, the first spelling in the sorted order stands for all of them.
INSTANTIATE_TEST_SUITE_P(
    Rules, TLetterCaseTest,
    ::testing::Values(
        TCaseCase{{}, "APPLE\r\nBanana\r\n", 3},
        TCaseCase{{"-c"}, "APPLE\r\nApple\r\nBanana\r\napple\r\nbanana\r\n", 0},
        TCaseCase{{"--case-sensitive"}, "APPLE\r\nApple\r\nBanana\r\napple\r\nbanana\r\n", 0}));

struct TFailureCase {
    // Ends the generated test's name, so it must be unique in the table and, by googletest's rule,
    // free of spaces and punctuation.
    const char* Name;
    std::vector<std::string> Inputs;
    std::string Output;
    std::string Errors; // "@/" stands for the test's folder
};

class TFailureTest : public TCliTest, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(TFailureTest, EndsWithTheJobsMessageAndStatusOne) {
    WriteFile("lines.txt", "a\n");
    WriteFile("empty.txt", "");
    std::filesystem::create_directory(FFolder / "folder");
    std::vector<std::string> args{"-o", PathOf(GetParam().Output)};
    for (const std::string& input : GetParam().Inputs) {
        args.push_back(PathOf(input));
    }
    const TChildResult result = Run(args);
    std::string expected = GetParam().Errors;
    const std::string folder = PathOf("");
    // The slash is replaced too, so PathOf("") has to end in a separator for "@/missing.txt" to
    // become the same text as PathOf("missing.txt").
    for (auto at = expected.find("@/"); at != std::string::npos; at = expected.find("@/", at)) {
        expected.replace(at, 2, folder);
    }
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Errors, expected);
    // A plain existence check would fail for OutputIsAFolder, whose output is the folder made
    // above.
    EXPECT_FALSE(std::filesystem::is_regular_file(FFolder / GetParam().Output));
}

// The empty file draws no message of its own, so OnlyEmptyInput expects a skip line for the folder
// alone.
INSTANTIATE_TEST_SUITE_P(
    Failures, TFailureTest,
    ::testing::Values(
        TFailureCase{"MissingInput",
                     {"missing.txt"},
                     "out.txt",
                     "loading file(s)...\n"
                     "wexlin-cli: skipped @/missing.txt: No such file or directory\n"
                     "No line(s) loaded.\n"},
        TFailureCase{"OnlyEmptyInput",
                     {"empty.txt", "folder"},
                     "out.txt",
                     "loading file(s)...\n"
                     "wexlin-cli: skipped @/folder: Is a directory\n"
                     "No line(s) loaded.\n"},
        // An output that can never be written is told before anything is loaded, with why.
        TFailureCase{"OutputFolderMissing",
                     {"lines.txt"},
                     "nowhere/out.txt",
                     "wexlin-cli: @/nowhere/out.txt: No such file or directory\n"
                     "Unable to open output file.\n"},
        TFailureCase{"OutputIsAFolder",
                     {"lines.txt"},
                     "folder",
                     "wexlin-cli: @/folder: Is a directory\nUnable to open output file.\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

#if !defined(_WIN32)
// Started with standard input and output closed, the tool has no output to write to: the run
// fails, and its lines go nowhere else (not into a pipe of its own that took the free number).
TEST_F(TCliRunTest, FailsWhenStandardOutputIsClosed) {
    WriteFile("lines.txt", "b\na\n");
    // The shell takes ToolPath() as $0 and the input as $1, closes descriptors 0 and 1, and exec
    // puts the tool in its own place, so the status and the error text are the tool's.
    TChildProcess child("/bin/sh",
                        {"-c", "exec \"$0\" \"$1\" <&- >&-", ToolPath(), PathOf("lines.txt")});
    const TChildResult result = child.Finish();
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Errors,
              "wexlin-cli: -: not a file, a pipe or a device\nUnable to open output file.\n");
}
#endif

} // namespace
