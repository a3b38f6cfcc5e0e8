#include "unCliFixture.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A named pipe holding a line that nobody has read: it tells whether the tool opened it.
class TUnreadPipe {
public:
    explicit TUnreadPipe(const std::string& path) {
        if (::mkfifo(path.c_str(), 0600) == 0) {
            // Opened for both ends, so the tool's open would not wait and the line stays queued.
            FHandle = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        }
        if (FHandle >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(FHandle, "late\n", 5);
        }
    }
    ~TUnreadPipe() { Release(); }
    TUnreadPipe(const TUnreadPipe&) = delete;
    TUnreadPipe& operator=(const TUnreadPipe&) = delete;

    bool IsOpen() const noexcept { return FHandle >= 0; }
    // What is still in the pipe; a reader that had opened it would have taken the line.
    std::string Unread() const {
        std::string text(64, '\0');
        const ssize_t count = ::read(FHandle, text.data(), text.size());
        text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        return text;
    }
    // Ends the pipe, so that a reader waiting in it sees its end.
    void Release() noexcept {
        if (FHandle >= 0) {
            ::close(FHandle);
            FHandle = -1;
        }
    }

private:
    int FHandle = -1;
};

class TAbortTest : public TCliTest, public ::testing::WithParamInterface<int> {};

TEST_P(TAbortTest, StopsBetweenFilesAndLeavesTheOutputAlone) {
    WriteFile("out.txt", "kept\r\n");
    TUnreadPipe later(PathOf("later"));
    ASSERT_TRUE(later.IsOpen());
    TChildProcess child(ToolPath(), {"-o", PathOf("out.txt"), "-", PathOf("later")});
    child.WriteInput("b\na\n");
    ASSERT_TRUE(child.WaitForErrors("loading file(s)...\n"));
    ASSERT_TRUE(child.WaitUntilInputTaken());
    child.Signal(GetParam());
    ASSERT_TRUE(child.WaitForErrors("aborting...\n"));
    auto result = child.FinishWithin(std::chrono::seconds(30));
    if (!result) {
        later.Release();
        result = child.Finish();
        ADD_FAILURE() << "the file after the abort was opened";
    }
    EXPECT_EQ(result->ExitStatus, 130);
    EXPECT_EQ(result->Errors, "loading file(s)...\naborting...\nsorting line(s)...\n"
                              "writing unique line(s)...\nAborted by user\n");
    EXPECT_EQ(later.Unread(), "late\n");
    EXPECT_EQ(ReadFile("out.txt"), "kept\r\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, TAbortTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST_F(TCliTest, AbortBeforeAnyLineIsReportedAsAbort) {
    TChildProcess child(ToolPath(), {"-o", PathOf("out.txt"), "-", PathOf("missing.txt")});
    ASSERT_TRUE(child.WaitForErrors("loading file(s)...\n"));
    child.Signal(SIGINT);
    ASSERT_TRUE(child.WaitForErrors("aborting...\n"));
    const TChildResult result = child.Finish();
    EXPECT_EQ(result.ExitStatus, 130);
    EXPECT_EQ(result.Errors, "loading file(s)...\naborting...\nAborted by user\n");
    EXPECT_FALSE(Exists("out.txt"));
}

TEST_F(TCliTest, SecondInterruptEndsTheToolAtOnce) {
    TChildProcess child(ToolPath(), {"-o", PathOf("out.txt"), "-"});
    child.WriteInput("a\n");
    ASSERT_TRUE(child.WaitForErrors("loading file(s)...\n"));
    ASSERT_TRUE(child.WaitUntilInputTaken());
    child.Signal(SIGINT);
    ASSERT_TRUE(child.WaitForErrors("aborting...\n"));
    child.Signal(SIGINT);
    // Standard input stays open: the job is still waiting in it when the tool ends.
    const auto result = child.FinishWithin(ChildSafetyLimit);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->ExitStatus, 130);
    EXPECT_EQ(result->Errors, "loading file(s)...\naborting...\n");
    EXPECT_FALSE(Exists("out.txt"));
}

} // namespace
