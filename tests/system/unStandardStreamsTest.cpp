// Stand-ins for the standard streams: what the system's files make of them.

#include "system/unStandardStreams.h"

#include "system/unSystemFile.h"
#include "system/unTestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test puts the real stream back when it ends: a redirect of the stream onto itself keeps a
// copy of it.
TEST(TStandardStreams, StandInOutputIsRefusedAsUnknownKind) {
    const TStreamRedirect saved(STDOUT_FILENO, STDOUT_FILENO);
    ASSERT_TRUE(ReplaceStandardStream(STDOUT_FILENO));
    EXPECT_EQ(TSystemFile::StandardOutput().Kind(), TSystemFile::TKind::Unknown);
    EXPECT_EQ(CodeOf([] { CheckWritable(""); }), ioc::UnknownObjectKind);
}

// A program started without input has nothing to give: its input reads as empty, not as a
// failure to read.
TEST(TStandardStreams, StandInInputReadsAsEmpty) {
    const TStreamRedirect saved(STDIN_FILENO, STDIN_FILENO);
    ASSERT_TRUE(ReplaceStandardStream(STDIN_FILENO));
    TSystemFile input = TSystemFile::StandardInput();
    std::uint8_t byte = 0;
    EXPECT_EQ(input.Read(&byte, 1), 0u);
}

TEST(TStandardStreams, ClosedStreamIsToldAndReplaced) {
    const TStreamRedirect saved(STDIN_FILENO, STDIN_FILENO);
    ASSERT_EQ(::close(STDIN_FILENO), 0);
    EXPECT_FALSE(IsStandardStreamOpen(STDIN_FILENO));
    ASSERT_TRUE(ReplaceStandardStream(STDIN_FILENO));
    EXPECT_TRUE(IsStandardStreamOpen(STDIN_FILENO));
}

// Started with standard error closed, the window program's display connection would take
// number 2 and the toolkit's warnings would be written into it.
TEST(TStandardStreams, ClosedStreamsGetStandInsAndOpenStreamsStay) {
    const TStreamRedirect savedInput(STDIN_FILENO, STDIN_FILENO);
    const TStreamRedirect savedErrors(STDERR_FILENO, STDERR_FILENO);
    struct stat before {};
    ASSERT_EQ(::fstat(STDIN_FILENO, &before), 0);
    ASSERT_EQ(::close(STDERR_FILENO), 0);
    GuardStandardStreams();
    ASSERT_TRUE(IsStandardStreamOpen(STDERR_FILENO));
    const TFd later(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_NE(later.Get(), STDERR_FILENO) << "a file opened later took the stream's number";
    struct stat after {};
    ASSERT_EQ(::fstat(STDIN_FILENO, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "an open stream is left as it was";
    struct stat standIn {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &standIn), 0);
    EXPECT_TRUE(S_ISDIR(standIn.st_mode));
}

} // namespace
