// Runs larger than their memory budget: what does not fit goes to sorted runs on the disk. The
// notifications and Progress are those of a run in memory, the temporary folder's failures end
// the run with their own message, and an abort in any phase leaves the output and the temporary
// folder as they were.

#include "job/unJobRunner.h"
#include "system/unTestFiles.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using TEvents = std::vector<std::string>;

const std::string TemporaryFailed = "error:Unable to write temporary file.";
constexpr int Lines = 100000;
// Small enough that the input goes to many runs of a few thousand lines each.
constexpr std::uint64_t SmallBudget = 64 << 10;

class TWexlinSpill : public TFileTest {
protected:
    void SetUp() override {
        std::string lines;
        for (int i = 0; i < Lines; ++i) {
            lines += std::to_string(i * 7919 % (Lines / 2)) + "\n"; // each line twice
        }
        WriteBytes(In, lines);
        WriteBytes(Out, "old\r\n");
    }

    TJobSetup Setup() const {
        TJobSetup setup{{In}, Out};
        setup.MemoryBudget = SmallBudget;
        setup.TemporaryFolder = Temporary.Root();
        return setup;
    }

    TJobRun Run(const TJobSetup& setup) const {
        TJobRun run = RunJob(setup);
        EXPECT_TRUE(run.Ended);
        EXPECT_TRUE(FolderEntries(Temporary.Root()).empty()) << "a run was left behind";
        return run;
    }

    // The temporary folder took no run: the run ends with its message and tells why (the code
    // of the failure), the output untouched.
    void ExpectRunsRefused(const TJobRun& run, std::int32_t code) const {
        EXPECT_EQ(run.Events, (TEvents{Loading, Max(1), TemporaryFailed}));
        EXPECT_EQ(run.TemporaryFailureCode, code);
        EXPECT_EQ(ReadBytes(Out), "old\r\n");
    }

    TTempFolder Temporary;
    std::string In = Folder.Path("in.txt");
    std::string Out = Folder.Path("out.txt");
};

TEST_F(TWexlinSpill, NotificationsAndProgressAreThoseOfARunInMemory) {
    const TJobRun run = Run(Setup());
    EXPECT_EQ(run.Events,
              (TEvents{Loading, Max(1), Sorting, Writing, Max(Lines - 1), Finished(Lines / 2)}));
    EXPECT_EQ(run.Progress.back(), Lines);
    const std::string spilled = ReadBytes(Out);
    TJobSetup inMemory{{In}, Out};
    Run(inMemory);
    EXPECT_TRUE(ReadBytes(Out) == spilled);
}

// The temporary folder is missing, full (a file size limit stands for a full disk, where the
// system has such limits) or closed to the user.
TEST_F(TWexlinSpill, MissingTemporaryFolder) {
    TJobSetup setup = Setup();
    setup.TemporaryFolder = Temporary.Path("missing");
    ExpectRunsRefused(Run(setup), ioc::PathNotFound);
}

#if !defined(_WIN32)
TEST_F(TWexlinSpill, FullTemporaryFolder) {
    const TFileSizeLimit limit(4096);
    ExpectRunsRefused(Run(Setup()), ioc::DiskFull);
}

// Folder rights: a Windows folder's read-only mark does not keep files out.
TEST_F(TWexlinSpill, ReadOnlyTemporaryFolder) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    std::filesystem::permissions(Temporary.Root(), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_exec);
    const TJobRun run = Run(Setup());
    std::filesystem::permissions(Temporary.Root(), std::filesystem::perms::owner_all);
    ExpectRunsRefused(run, ioc::AccessDenied);
}
#endif

// A limit on open files that leaves room for fewer runs than a merge of two into a third needs:
// the run ends with the temporary files' message and says why, the output untouched.
TEST_F(TWexlinSpill, TooFewOpenRunsEndTheRunWithTheirCause) {
    TJobSetup setup = Setup();
    setup.OpenRunLimit = TRunStore::MinOpenRuns - 1;
    ExpectRunsRefused(Run(setup), ioc::TooManyOpenFiles);
}

// An abort while runs are written during loading: nothing is written, and no run is left. The
// input takes far longer to load than the abort takes to come. So too keeping the input order.
TEST_F(TWexlinSpill, AbortWhileRunsAreWritten) {
    std::string lines;
    for (int i = 0; i < 20 * Lines; ++i) {
        lines += std::to_string(std::int64_t{i} * 7919 % Lines) + "\n";
    }
    WriteBytes(In, lines);
    for (const bool keepOrder : {false, true}) {
        SCOPED_TRACE(keepOrder ? "input order" : "sorted");
        TJobSetup setup = Setup();
        setup.KeepOrder = keepOrder;
        setup.AbortAt = Max(1);
        setup.AbortDelay = 5ms;
        const TJobRun run = Run(setup);
        EXPECT_EQ(run.Events.back(), Finished(0));
        EXPECT_TRUE(run.WasAborted);
        EXPECT_EQ(ReadBytes(Out), "old\r\n");
    }
}

// An abort during the merge leaves the old output or, when it came too late, the whole new one;
// keeping the input order, in the merge by line or the one by place.
TEST_F(TWexlinSpill, AbortDuringTheMerge) {
    for (const bool keepOrder : {false, true}) {
        SCOPED_TRACE(keepOrder ? "input order" : "sorted");
        TJobSetup setup = Setup();
        setup.KeepOrder = keepOrder;
        setup.AbortAt = Max(Lines - 1);
        setup.AbortDelay = 1ms;
        Run(setup);
        const std::string after = ReadBytes(Out);
        EXPECT_TRUE(after == "old\r\n" || after.size() > 200000u) << after.size();
        WriteBytes(Out, "old\r\n");
    }
}

} // namespace
