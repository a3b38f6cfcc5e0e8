// Stand-ins for the standard streams: what the text line layer makes of them.

#include "rtl/unStandardStreams.h"

#include "textlines/unTestFiles.h"
#include "textlines/unTextLineFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Each test puts the real stream back when it ends: a redirect of the stream onto itself keeps a
// copy of it.
TEST(TStandardStreams, StandInOutputIsRefusedAsUnknownKind) {
    const TStreamRedirect saved(STDOUT_FILENO, STDOUT_FILENO);
    ASSERT_TRUE(ReplaceStandardStream(STDOUT_FILENO));
    TTextLineFile file;
    try {
        file.OpenRewrite("");
        FAIL() << "the stand-in was taken as an output";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.Code, ioc::UnknownObjectKind);
    }
}

TEST(TStandardStreams, StandInInputGivesNoLines) {
    const TStreamRedirect saved(STDIN_FILENO, STDIN_FILENO);
    ASSERT_TRUE(ReplaceStandardStream(STDIN_FILENO));
    TTextLineFile file;
    file.OpenRead("");
    EXPECT_THROW(static_cast<void>(file.AtEnd()), EInOutError);
    file.Close();
}

TEST(TStandardStreams, ClosedStreamIsToldAndReplaced) {
    const TStreamRedirect saved(STDIN_FILENO, STDIN_FILENO);
    ASSERT_EQ(::close(STDIN_FILENO), 0);
    EXPECT_FALSE(IsStandardStreamOpen(STDIN_FILENO));
    ASSERT_TRUE(ReplaceStandardStream(STDIN_FILENO));
    EXPECT_TRUE(IsStandardStreamOpen(STDIN_FILENO));
}

} // namespace
