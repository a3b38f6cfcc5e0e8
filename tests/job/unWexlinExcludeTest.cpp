// Exclude files in the job: the groups of lines they take out of the output and the counts, their
// place among the files loaded, an exclude file that cannot be read whole, which ends the run
// before anything is written, and the list rules for an exclude file that is also the output.
// The output's bytes on random inputs, in memory and beyond the budget, are the model test's.

#include "job/unJobRunner.h"
#include "system/unTestFiles.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

namespace {

using TEvents = std::vector<std::string>;

class TWexlinExclude : public TFileTest {
protected:
    std::string File(const std::string& name, std::string_view bytes) {
        const std::string path = Folder.Path(name);
        WriteBytes(path, bytes);
        return path;
    }

    TJobRun Run(const TJobSetup& setup) {
        TJobRun run = RunJob(setup);
        EXPECT_TRUE(run.Ended);
        EXPECT_FALSE(run.LateCall);
        return run;
    }

    std::string Out() const { return Folder.Path("out.txt"); }
};

struct TExcludeCase {
    const char* Name;
    bool CaseSensitive;
    std::uint64_t Budget;
    TLineBreak LineBreak;
    std::string Written;
    std::int64_t Removed;
    std::uint64_t Excluded;
};

class TExcludeRule : public TWexlinExclude, public ::testing::WithParamInterface<TExcludeCase> {};

void PrintTo(const TExcludeCase& row, std::ostream* out) {
    *out << row.Name;
}

// Nine input lines; the exclude files hold one spelling of "apple", "kiwi", "plum", an empty
// line and a line the inputs lack. A group of the inputs is left out when an exclude line is the
// same by the run's rule; the empty line counts as removed, never as excluded; the exclude
// files' own lines are never written. The exclude files count among the files loaded, and they
// are read first.
TEST_P(TExcludeRule, LeavesOutEveryGroupAnExcludeLineIsIn) {
    const TExcludeCase& row = GetParam();
    const std::string a = File("a.txt", "pear\r\nApple\napple\n\nfig\nkiwi\nKIWI\n");
    const std::string b = File("b.txt", "fig\nplum\n");
    TJobSetup setup{{a, b}, Out()};
    setup.Excludes = {File("x1.txt", "APPLE\nkiwi\n\n"),
                      File("x2.txt", "plum\r\nnot in the input\n")};
    setup.CaseSensitive = row.CaseSensitive;
    setup.MemoryBudget = row.Budget;
    setup.LineBreak = row.LineBreak;
    const TJobRun run = Run(setup);
    EXPECT_EQ(run.Events,
              (TEvents{Loading, Max(4), Sorting, Writing, Max(8), Finished(row.Removed)}));
    EXPECT_EQ(run.Progress.back(), 9) << "the input lines handled";
    EXPECT_EQ(run.ExcludedLines, row.Excluded);
    EXPECT_EQ(ReadBytes(Out()), row.Written);
}

const std::uint64_t InMemory = TWexlin::DefaultMemoryBudget();

INSTANTIATE_TEST_SUITE_P(
    Rows, TExcludeRule,
    ::testing::Values(TExcludeCase{"IgnoringCase", false, InMemory, lbCrLf, "fig\r\npear\r\n", 4,
                                   3},
                      TExcludeCase{"CaseSensitive", true, InMemory, lbCrLf,
                                   "Apple\r\nKIWI\r\napple\r\nfig\r\npear\r\n", 2, 2},
                      TExcludeCase{"IgnoringCaseInRuns", false, 40, lbLf, "fig\npear\n", 4, 3},
                      TExcludeCase{"CaseSensitiveInRuns", true, 40, lbLf,
                                   "Apple\nKIWI\napple\nfig\npear\n", 2, 2}),
    [](const auto& row) { return std::string(row.param.Name); });

// A file named as an input and as an exclude file gives lines that are all left out.
TEST_F(TWexlinExclude, FileThatIsInputAndExcludeLeavesNothing) {
    const std::string list = File("list.txt", "b\nb\na\n");
    TJobSetup setup{{list}, Out()};
    setup.Excludes = {list};
    const TJobRun run = Run(setup);
    EXPECT_EQ(run.Events.back(), Finished(1));
    EXPECT_EQ(run.ExcludedLines, 2u);
    EXPECT_EQ(ReadBytes(Out()), "");
}

// Exclude lines without a single input line load no line.
TEST_F(TWexlinExclude, ExcludeLinesAloneLoadNoLine) {
    TJobSetup setup{{File("empty.txt", "")}, Out()};
    setup.Excludes = {File("x.txt", "a\nb\n")};
    const TJobRun run = Run(setup);
    EXPECT_EQ(run.Events, (TEvents{Loading, Max(2), NoLines}));
    EXPECT_FALSE(std::filesystem::exists(Out()));
}

// An exclude file cut short by an end-of-text byte gives its lines before the byte, and is told
// like an input.
TEST_F(TWexlinExclude, ExcludeFileCutShortIsTold) {
    TJobSetup setup{{File("in.txt", "a\nb\nc\n")}, Out()};
    const std::string exclude = File("x.txt", "a\n\x1A"
                                              "b\n");
    setup.Excludes = {exclude};
    const TJobRun run = Run(setup);
    EXPECT_EQ(run.Events.back(), Finished(0));
    EXPECT_EQ(ReadBytes(Out()), "b\r\nc\r\n");
    ASSERT_EQ(run.Cut.size(), 1u);
    EXPECT_EQ(run.Cut[0].Path, exclude);
    EXPECT_EQ(run.Cut[0].Cut.MarkerOffset, 2u);
    EXPECT_EQ(run.Cut[0].Cut.BytesAfter, 2u);
}

struct TUnreadableCase {
    const char* Name;
    std::function<std::string(TTempFolder&)> Make; // the exclude file's path
    std::int32_t Code;
    std::int32_t SystemError; // 0: not looked at
};

enum class TOutputKind { okNone, okOverwrite, okAppend, okInPlace };

class TUnreadableExclude : public TWexlinExclude,
                           public ::testing::WithParamInterface<TUnreadableCase> {};

void PrintTo(const TUnreadableCase& row, std::ostream* out) {
    *out << row.Name;
}

// A silently skipped exclude file would put back the very lines it was to take out: the run
// ends before it reads an input (a missing one is not even met) and before anything is written,
// in every output mode, and says which file and why.
TEST_P(TUnreadableExclude, EndsTheRunBeforeAnythingIsWritten) {
    const TUnreadableCase& row = GetParam();
    const std::string exclude = row.Make(Folder);
    for (const TOutputKind kind : {TOutputKind::okNone, TOutputKind::okOverwrite,
                                   TOutputKind::okAppend, TOutputKind::okInPlace}) {
        SCOPED_TRACE(static_cast<int>(kind));
        std::filesystem::remove(Out());
        const std::string list = File("list.txt", "b\r\na\r\n");
        const std::string output = kind == TOutputKind::okInPlace ? list : Out();
        if (kind == TOutputKind::okOverwrite || kind == TOutputKind::okAppend) {
            WriteBytes(Out(), "old\r\n");
        }
        TJobSetup setup{{list, Folder.Path("missing.txt")}, output};
        setup.Mode = kind == TOutputKind::okAppend ? omAppend : omOverwrite;
        setup.Excludes = {File("x.txt", "a\n"), exclude};
        const TJobRun run = Run(setup);
        EXPECT_EQ(run.Events, (TEvents{Loading, Max(4), ExcludeUnread}));
        ASSERT_TRUE(run.ExcludeFailure.has_value());
        EXPECT_EQ(run.ExcludeFailure->Path, exclude);
        EXPECT_EQ(run.ExcludeFailure->Code, row.Code);
        if (row.SystemError != 0) {
            EXPECT_EQ(run.ExcludeFailure->SystemError, row.SystemError);
        }
        EXPECT_TRUE(run.Skipped.empty()) << "no input is read";
        EXPECT_EQ(ReadBytes(list), "b\r\na\r\n");
        EXPECT_EQ(std::filesystem::exists(Out()),
                  kind != TOutputKind::okNone && kind != TOutputKind::okInPlace);
        if (kind == TOutputKind::okOverwrite || kind == TOutputKind::okAppend) {
            EXPECT_EQ(ReadBytes(Out()), "old\r\n");
        }
    }
}

std::vector<TUnreadableCase> UnreadableCases() {
    std::vector<TUnreadableCase> cases = {
        {"Missing", [](TTempFolder& folder) { return folder.Path("missing-list.txt"); },
         ioc::FileNotFound, 0},
        {"Folder",
         [](TTempFolder& folder) {
             std::filesystem::create_directory(folder.Path("lists"));
             return folder.Path("lists");
         },
         ioc::AccessDenied, 0}};
#if defined(__linux__)
    // Reading a process's memory from its first page fails with a real read error.
    cases.push_back({"ReadError", [](TTempFolder&) { return std::string("/proc/self/mem"); },
                     ioc::SystemErrorBase + EIO, EIO});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, TUnreadableExclude, ::testing::ValuesIn(UnreadableCases()),
                         [](const auto& row) { return std::string(row.param.Name); });

// The output named as an exclude file is a list read by the run, under the list rules: appended
// to, it gets only the lines it lacks; replaced, it is replaced by the whole merge, and not when
// its text ends at an end-of-text byte before its end or when it changed after it was read.
TEST_F(TWexlinExclude, OutputThatIsAnExcludeFileIsAList) {
    const std::string list = File("list.txt", "b\r\na\r\n");
    const std::string fresh = File("new.txt", "c\na\nd\n");
    TJobSetup append{{fresh}, list, omAppend};
    append.Excludes = {list};
    TJobRun run = Run(append);
    EXPECT_EQ(run.Events.back(), Finished(0));
    EXPECT_EQ(run.ExcludedLines, 1u);
    EXPECT_EQ(ReadBytes(list), "b\r\na\r\nc\r\nd\r\n");

    WriteBytes(list, "b\r\na\r\n");
    TJobSetup replace{{fresh}, list};
    replace.Excludes = {list};
    run = Run(replace);
    EXPECT_EQ(run.Events.back(), Finished(0));
    EXPECT_EQ(ReadBytes(list), "c\r\nd\r\n") << "lines of the list itself all left out";

    WriteBytes(list, "a\r\n\x1A"
                     "b\r\n");
    run = Run(replace);
    EXPECT_EQ(run.Events.back(), OutputUnread);
    EXPECT_EQ(run.Output.Trouble, otCutShort);
    EXPECT_EQ(ReadBytes(list), "a\r\n\x1A"
                               "b\r\n");

    WriteBytes(list, "a\r\n");
    replace.ActAt = Sorting;
    replace.Action = [&] { WriteBytes(list, "theirs\r\n"); };
    run = Run(replace);
    EXPECT_EQ(run.Events.back(), OutputUnread);
    EXPECT_EQ(run.Output.Trouble, otChanged);
    EXPECT_EQ(ReadBytes(list), "theirs\r\n");
}

} // namespace
