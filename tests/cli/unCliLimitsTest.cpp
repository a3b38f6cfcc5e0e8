// The tool within the limits of its option and of the system: the memory size read as sort -S
// reads it, a low limit on open files, an address space smaller than the budget, and a line far
// longer than the budget. The output is always the one a run in memory writes.

#include "unCliFixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

const std::string TemporaryFailed = "Unable to write temporary file.\n";
const std::string Raised = "wexlin-cli: memory size raised to 4 KiB, the least\n";

class TCliLimitsTest : public TCliTest {
protected:
    // count distinct lines of the given length, in an order the sort must change; the last
    // bytes of each line tell it from the others.
    void WriteList(const std::string& name, std::size_t count, std::size_t length = 8) const {
        std::string lines;
        lines.reserve(count * (length + 1));
        char number[32];
        for (std::size_t i = 0; i < count; ++i) {
            std::snprintf(number, sizeof number, "%08zu", (i * 7919) % count);
            lines += std::string(length - 8, 'w') + number + "\n";
        }
        WriteFile(name, lines);
    }

    // What a run in memory writes for the arguments.
    std::string InMemory(std::vector<std::string> inputs) const {
        std::vector<std::string> args{"-o", PathOf("in-memory.txt")};
        args.insert(args.end(), inputs.begin(), inputs.end());
        EXPECT_EQ(Run(args).ExitStatus, 0);
        return ReadFile("in-memory.txt");
    }

#if !defined(_WIN32)
    // The tool started by a shell that first runs setup (a ulimit).
    static TChildResult RunUnder(const std::string& setup, std::vector<std::string> args) {
        args.insert(args.begin(), {"-c", setup + "; exec \"$0\" \"$@\"", ToolPath()});
        TChildProcess child("/bin/sh", args);
        return child.Finish();
    }
#endif
};

struct TSizeCase {
    const char* Name;
    std::vector<std::string> Sizes; // each given with -m, in this order
    bool Spills;                    // whether the list of 2000 lines goes to sorted runs
    bool Raised;                    // whether the tool says it raised the size
};

class TMemorySizeTest : public TCliLimitsTest, public ::testing::WithParamInterface<TSizeCase> {};

// The records of 2000 lines take 32,000 bytes: a budget below that sends them to sorted runs in
// the temporary folder, which here is missing, so a run that spills fails and one that does not
// finishes; that tells the budget the tool read.
TEST_P(TMemorySizeTest, IsReadAsSortReadsIt) {
    const TSizeCase& row = GetParam();
    WriteList("list.txt", 2000);
    std::vector<std::string> args{"-T", PathOf("missing"), "-o", PathOf("out.txt")};
    for (const std::string& size : row.Sizes) {
        args.insert(args.end(), {"-m", size});
    }
    args.push_back(PathOf("list.txt"));
    const TChildResult result = Run(args);
    const std::string notice = row.Raised ? Raised : "";
    if (row.Spills) {
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_EQ(result.Errors, notice + "loading file(s)...\nwexlin-cli: sorted runs in " +
                                     PathOf("missing") + ": No such file or directory\n" +
                                     TemporaryFailed);
        EXPECT_FALSE(Exists("out.txt"));
    } else {
        EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
        EXPECT_EQ(result.Errors, notice + FinishedReport(0));
        EXPECT_EQ(ReadFile("out.txt").size(), 2000u * 10);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TMemorySizeTest,
    ::testing::Values(
        TSizeCase{"BareNumberIsKiB", {"16"}, true, false},
        TSizeCase{"BareNumberAboveTheList", {"64"}, false, false},
        TSizeCase{"BareNumberOnceBytes", {"4096"}, false, false},
        TSizeCase{"Bytes", {"20000b"}, true, false}, TSizeCase{"KiB", {"40K"}, false, false},
        TSizeCase{"LowerCaseKiB", {"16k"}, true, false}, TSizeCase{"MiB", {"1M"}, false, false},
        TSizeCase{"GiB", {"1G"}, false, false}, TSizeCase{"ShareOfMemory", {"50%"}, false, false},
        TSizeCase{"NoShareOfMemory", {"0%"}, true, true},
        TSizeCase{"OneKiBIsRaised", {"1"}, true, true},
        TSizeCase{"ZeroIsRaised", {"0"}, true, true},
        TSizeCase{"TheLargestOfSeveralCounts", {"1M", "1b"}, false, false},
        TSizeCase{"TheLargestOfSeveralCountsEvenIfRaised", {"1b", "2"}, true, true}),
    [](const auto& row) { return std::string(row.param.Name); });

// A list of many runs at the least budget is merged whole, and the runs' readers take no more
// than their runs: many small runs cost little.
TEST_F(TCliLimitsTest, LeastBudgetGivesTheSameOutput) {
    WriteList("list.txt", 20000);
    std::filesystem::create_directory(FFolder / "runs");
    const TChildResult result =
        Run({"-m", "1b", "-T", PathOf("runs"), "-o", PathOf("out.txt"), PathOf("list.txt")});
    EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
    EXPECT_EQ(result.Errors, Raised + FinishedReport(0));
    EXPECT_TRUE(ReadFile("out.txt") == InMemory({PathOf("list.txt")}));
    EXPECT_TRUE(std::filesystem::is_empty(FFolder / "runs"));
}

#if !defined(_WIN32)
struct TOpenFilesCase {
    const char* Name;
    const char* Limit; // the shell's ulimit for it
};

class TOpenFilesLimitTest : public TCliLimitsTest,
                            public ::testing::WithParamInterface<TOpenFilesCase> {};

// Hundreds of runs under a limit on open files far below them: a low soft limit is raised to the
// hard one, and under a low hard limit the runs are merged in more passes. The output is whole.
TEST_P(TOpenFilesLimitTest, ManyRunsAreMergedWithinTheLimit) {
    WriteList("list.txt", 50000);
    std::filesystem::create_directory(FFolder / "runs");
    const TChildResult result = RunUnder(GetParam().Limit, {"-m", "4K", "-T", PathOf("runs"), "-o",
                                                            PathOf("out.txt"), PathOf("list.txt")});
    EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
    EXPECT_EQ(result.Errors, FinishedReport(0));
    EXPECT_TRUE(ReadFile("out.txt") == InMemory({PathOf("list.txt")}));
    EXPECT_TRUE(std::filesystem::is_empty(FFolder / "runs"));
}

INSTANTIATE_TEST_SUITE_P(Limits, TOpenFilesLimitTest,
                         ::testing::Values(TOpenFilesCase{"LowSoftLimit", "ulimit -Sn 16"},
                                           TOpenFilesCase{"LowHardLimit", "ulimit -n 32"}),
                         [](const auto& row) { return std::string(row.param.Name); });

// A limit that leaves no room for even three runs: the run fails, says why, and the output file
// is untouched.
TEST_F(TCliLimitsTest, LimitTooLowForAnyMergeIsNamed) {
    WriteList("list.txt", 50000);
    WriteFile("out.txt", "old\r\n");
    std::filesystem::create_directory(FFolder / "runs");
    const TChildResult result = RunUnder("ulimit -n 10", {"-m", "4K", "-T", PathOf("runs"), "-o",
                                                          PathOf("out.txt"), PathOf("list.txt")});
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Errors, "loading file(s)...\nwexlin-cli: sorted runs in " + PathOf("runs") +
                                 ": too many open files; the limit on open files leaves room "
                                 "for too few\n" +
                                 TemporaryFailed);
    EXPECT_EQ(ReadFile("out.txt"), "old\r\n");
}

// Lines of 100 bytes under an address space far smaller than the default budget: their text
// fills what the system gives, and the run goes on to the disk whenever it does, with what it
// held back for that from the start. The list merged in place is whole.
TEST_F(TCliLimitsTest, AddressSpaceBelowTheBudgetSpillsAndFinishes) {
    if (AddressSpaceIsShadowed) {
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limit";
    }
    const std::size_t count = 600000;
    WriteList("list.txt", count, 100);
    WriteFile("new.txt", "new\n");
    const std::string expected = InMemory({PathOf("list.txt"), PathOf("new.txt")});
    ASSERT_EQ(expected.size(), count * 102 + 5);
    std::filesystem::create_directory(FFolder / "runs");
    const TChildResult result =
        RunUnder("ulimit -v 130000", {"-T", PathOf("runs"), "-o", PathOf("list.txt"),
                                      PathOf("list.txt"), PathOf("new.txt")});
    EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
    EXPECT_TRUE(ReadFile("list.txt") == expected);
    EXPECT_TRUE(std::filesystem::is_empty(FFolder / "runs"));
}

// A line of 40 MB among short ones, with a budget of 1 MiB, in an address space that holds the
// line a few times but not five: the line is held no more than about twice at any time, in
// memory or read back from its run.
TEST_F(TCliLimitsTest, LineFarLongerThanTheBudgetFitsTwice) {
    if (AddressSpaceIsShadowed) {
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limit";
    }
    WriteList("short.txt", 40000);
    WriteFile("long.txt", "b\n" + std::string(40000000, 'y') + "\na\n");
    const std::string expected = InMemory({PathOf("short.txt"), PathOf("long.txt")});
    std::filesystem::create_directory(FFolder / "runs");
    const TChildResult result =
        RunUnder("ulimit -v 300000", {"-m", "1M", "-T", PathOf("runs"), "-o", PathOf("out.txt"),
                                      PathOf("short.txt"), PathOf("long.txt")});
    EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
    EXPECT_TRUE(ReadFile("out.txt") == expected);
    EXPECT_TRUE(std::filesystem::is_empty(FFolder / "runs"));
}
// The example of the tool's limits: 2 million lines of 100 bytes under an address space of
// 600,000 KiB, with the default budget. The sort's threads and their stacks count in it too;
// the run finishes, byte for byte as without the limit.
TEST_F(TCliLimitsTest, DefaultBudgetFitsUnderAddressSpaceLimit) {
    if (AddressSpaceIsShadowed) {
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limit";
    }
    const std::size_t count = 2000000;
    WriteList("big.txt", count, 99);
    const std::string input = ReadFile("big.txt");
    const std::string expected = InMemory({PathOf("big.txt")});
    ASSERT_EQ(expected.size(), count * 101);
    const TChildResult result =
        RunUnder("ulimit -v 600000", {"-o", PathOf("out.txt"), PathOf("big.txt")});
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Errors, FinishedReport(0));
    EXPECT_TRUE(ReadFile("out.txt") == expected);
    EXPECT_TRUE(ReadFile("big.txt") == input);
}

// A memory control group of the test's own, with a limit, for the tool to run in (root only,
// where the system has the memory controller at hand): version 2 where the root group hands
// the controller down, else version 1's hierarchy. Removed after the test.
class TMemoryGroup {
public:
    explicit TMemoryGroup(std::uint64_t limit) {
        if (::geteuid() != 0) {
            FWhyNot = "only root can make a memory control group";
            return;
        }
        static int made = 0;
        const std::string name =
            "wexlin-t" + std::to_string(::getpid()) + "-" + std::to_string(made++);
        std::ifstream controllers("/sys/fs/cgroup/cgroup.controllers");
        std::string line;
        std::getline(controllers, line);
        const bool unified = line.find("memory") != std::string::npos;
        const std::string root = unified ? "/sys/fs/cgroup/" : "/sys/fs/cgroup/memory/";
        FPath = root + name;
        std::error_code error;
        if (!std::filesystem::create_directory(FPath, error) || error) {
            FWhyNot = "no memory control group can be made under " + root + ": " +
                      (error ? error.message() : "it exists");
            FPath.clear();
            return;
        }
        std::ofstream limitFile(FPath + (unified ? "/memory.max" : "/memory.limit_in_bytes"));
        limitFile << limit << "\n";
        limitFile.close();
        if (!limitFile.good()) {
            FWhyNot = "the control group's memory limit cannot be set";
        }
    }
    ~TMemoryGroup() {
        if (!FPath.empty()) {
            ::rmdir(FPath.c_str());
        }
    }
    TMemoryGroup(const TMemoryGroup&) = delete;
    TMemoryGroup& operator=(const TMemoryGroup&) = delete;

    bool Made() const noexcept { return !FPath.empty() && FWhyNot.empty(); }
    const std::string& WhyNot() const noexcept { return FWhyNot; }
    // A shell command that moves the shell into the group.
    std::string Enter() const { return "echo $$ > '" + FPath + "/cgroup.procs'"; }

private:
    std::string FPath;
    std::string FWhyNot;
};

// 200 MB of lines in a control group limited to 64 MiB, with the default budget: the tool reads
// the group's limit, keeps its lines, read-ahead and reserve inside it, and finishes with the
// lines on the disk, byte for byte as without the limit, rather than being killed by the
// kernel. Under a limit that leaves too little for any run it ends with "Out of memory." before
// it touches the output.
TEST_F(TCliLimitsTest, ControlGroupLimitIsKeptTo) {
    if (AddressSpaceIsShadowed) {
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limit";
    }
    const TMemoryGroup group(std::uint64_t{64} << 20);
    if (!group.Made()) {
        GTEST_SKIP() << group.WhyNot();
    }
    const std::size_t count = 2000000;
    WriteList("big.txt", count, 99);
    const std::string input = ReadFile("big.txt");
    const std::string expected = InMemory({PathOf("big.txt")});
    const TChildResult result =
        RunUnder(group.Enter(), {"-o", PathOf("out.txt"), PathOf("big.txt")});
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_EQ(result.Errors, FinishedReport(0));
    EXPECT_TRUE(ReadFile("out.txt") == expected);
    EXPECT_TRUE(ReadFile("big.txt") == input);

    const TMemoryGroup tiny(std::uint64_t{8} << 20);
    ASSERT_TRUE(tiny.Made()) << tiny.WhyNot();
    WriteFile("out.txt", "old\r\n");
    const TChildResult refused =
        RunUnder(tiny.Enter(), {"-o", PathOf("out.txt"), PathOf("big.txt")});
    EXPECT_EQ(refused.ExitStatus, 1);
    EXPECT_EQ(refused.Errors, "Out of memory.\n");
    EXPECT_EQ(ReadFile("out.txt"), "old\r\n");
}
#endif

} // namespace
