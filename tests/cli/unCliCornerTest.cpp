// The corners where a list could still be lost, tried from outside as a user would: a folder
// that takes no new file (as a user who is not root), another program adding to the list while
// the tool writes, a second Ctrl+C on a file system without unnamed files (a FUSE mount), and
// what the tool says when its output fails.

#include "unCliFixture.h"
#include "unFuseFolder.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string Report = "loading file(s)...\nsorting line(s)...\nwriting unique line(s)...\n";

class TCliCornerTest : public TCliTest {
protected:
    void SetUp() override {
        TCliTest::SetUp();
        WriteFile("new.txt", "new\n");
    }

    // The tool as a user who is not root: as nobody through runuser when the test runs as root.
    static TChildResult RunAsUser(const std::vector<std::string>& args) {
        std::vector<std::string> all = args;
        if (::geteuid() != 0) {
            return TChildProcess(ToolPath(), all).Finish();
        }
        all.insert(all.begin(), {"-u", "nobody", "--", ToolPath()});
        return TChildProcess("/usr/sbin/runuser", all).Finish();
    }
};

// A folder that takes no new file (not writable for the user) with a list in it that the user
// may write. The list merged in place could only be emptied and written again there, so the
// tool refuses before it loads anything, says why, and the list stays; an output that is not an
// input is still written in place, as before.
TEST_F(TCliCornerTest, FolderThatTakesNoNewFile) {
    std::filesystem::create_directory(FFolder / "ro");
    WriteFile("ro/list.txt", "b\r\na\r\n");
    WriteFile("ro/other.txt", "old\r\n");
    for (const char* name : {"ro/list.txt", "ro/other.txt"}) {
        ASSERT_EQ(::chmod(PathOf(name).c_str(), 0666), 0);
    }
    ASSERT_EQ(::chmod(PathOf("ro").c_str(), 0555), 0);
    const TChildResult list =
        RunAsUser({"-o", PathOf("ro/list.txt"), PathOf("ro/list.txt"), PathOf("new.txt")});
    const TChildResult other =
        RunAsUser({"-o", PathOf("ro/other.txt"), PathOf("ro/list.txt"), PathOf("new.txt")});
    ::chmod(PathOf("ro").c_str(), 0755);
    EXPECT_EQ(list.ExitStatus, 1);
    EXPECT_EQ(list.Errors, "wexlin-cli: " + PathOf("ro/list.txt") +
                               ": its folder takes no new file, so the list cannot be replaced "
                               "safely\nUnable to open output file.\n");
    EXPECT_EQ(ReadFile("ro/list.txt"), "b\r\na\r\n");
    EXPECT_EQ(other.ExitStatus, 0) << other.Errors;
    EXPECT_EQ(ReadFile("ro/other.txt"), "a\r\nb\r\nnew\r\n");
    EXPECT_EQ(Entries("ro"), (std::vector<std::string>{"list.txt", "other.txt"}));
}

// Another program adds a line to the list while the tool writes the merge: the list as read is
// compared again right before the merge would take its place, so the line is not lost.
TEST_F(TCliCornerTest, ListChangedWhileWritingIsLeftAsChanged) {
    WriteList("list.txt", 2000000);
    const std::string before = ReadFile("list.txt");
    TChildProcess child(ToolPath(),
                        {"-o", PathOf("list.txt"), PathOf("list.txt"), PathOf("new.txt")});
    ASSERT_TRUE(child.WaitForErrors(Report));
    {
        const int handle = ::open(PathOf("list.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(::write(handle, "NEW\r\n", 5), 5);
        ::close(handle);
    }
    const TChildResult result = child.Finish();
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Errors, Report + "wexlin-cli: " + PathOf("list.txt") +
                                 ": changed by another program since it was read; it is left as "
                                 "it is\nUnable to read output file.\n");
    EXPECT_TRUE(ReadFile("list.txt") == before + "NEW\r\n");
}

// A second Ctrl+C right behind the first, while the merge is being written under its hidden
// name: the tool ends at once, and removes that file before it does.
TEST_F(TCliCornerTest, SecondInterruptLeavesNoHiddenFileOnFuse) {
    const TFuseFolder fuse(FFolder / "source", FFolder / "mount");
    if (!fuse.Mounted()) {
        GTEST_SKIP() << fuse.WhyNot();
    }
    WriteList("mount/list.txt", 1000000);
    WriteFile("mount/new.txt", "new\n");
    const std::string before = ReadFile("mount/list.txt");
    TChildProcess child(ToolPath(), {"-o", PathOf("mount/list.txt"), PathOf("mount/list.txt"),
                                     PathOf("mount/new.txt")});
    ASSERT_TRUE(child.WaitForErrors(Report));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    child.Signal(SIGINT);
    child.Signal(SIGINT);
    const TChildResult result = child.Finish();
    EXPECT_EQ(result.ExitStatus, 130);
    // A file removed while still open lives on under FUSE's own hidden name until the process's
    // handles are released, which the mount learns of a moment after the process has ended.
    const std::vector<std::string> expected{"list.txt", "new.txt"};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Entries("source") != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(Entries("source"), expected);
    EXPECT_TRUE(ReadFile("mount/list.txt") == before);
}

struct TMessageCase {
    const char* Name;
    std::string Shell; // run by /bin/sh -c with the tool as $0 and the test's folder as $1
    int ExitStatus;
    std::string Errors; // "@/" stands for the test's folder
};

class TMessageTest : public TCliTest, public ::testing::WithParamInterface<TMessageCase> {};

// What the tool says when its output fails: the output's name and the system's reason on one
// line before the job's message; names with control characters escaped, so every message keeps
// to its line; and a closed standard input that reads as empty.
TEST_P(TMessageTest, SaysWhyOnOneLine) {
    WriteFile("in.txt", "b\na\n");
    TChildProcess child("/bin/sh", {"-c", GetParam().Shell, ToolPath(), PathOf("")});
    const TChildResult result = child.Finish();
    std::string expected = GetParam().Errors;
    for (auto at = expected.find("@/"); at != std::string::npos; at = expected.find("@/", at)) {
        expected.replace(at, 2, PathOf(""));
    }
    EXPECT_EQ(result.ExitStatus, GetParam().ExitStatus);
    EXPECT_EQ(result.Errors, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, TMessageTest,
    ::testing::Values(
        TMessageCase{"DiskFull", "exec \"$0\" -o /dev/full \"$1in.txt\"", 1,
                     Report + "wexlin-cli: /dev/full: No space left on device\n"
                              "Unable to open output file.\n"},
        // The reader of the tool's output has gone before the tool writes: the status is the
        // tool's, echoed after its messages.
        TMessageCase{"BrokenPipe", "{ sleep 0.2; \"$0\" \"$1in.txt\"; echo $? >&2; } | true", 0,
                     Report + "wexlin-cli: -: Broken pipe\nUnable to open output file.\n1\n"},
        TMessageCase{"ClosedStandardInputReadsAsEmpty",
                     "exec \"$0\" -o \"$1out.txt\" - \"$1in.txt\" <&-", 0,
                     Report + "0 Duplicate(s) removed\n"},
        TMessageCase{"NameWithNewline", "exec \"$0\" -o \"$1out.txt\" \"$1in.txt\" \"$1a\nb.txt\"",
                     3,
                     Report + "wexlin-cli: skipped @/a\\nb.txt: No such file or directory\n"
                              "0 Duplicate(s) removed\n"},
        TMessageCase{"OutputNameWithEscape",
                     "exec \"$0\" -o \"$1no$(printf '\\033')where/out.txt\" \"$1in.txt\"", 1,
                     "wexlin-cli: @/no\\x1bwhere/out.txt: No such file or directory\n"
                     "Unable to open output file.\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
