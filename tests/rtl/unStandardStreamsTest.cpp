// Stand-ins for the standard streams: what the text line layer makes of them.

#include "rtl/unStandardStreams.h"

#include "textlines/unTextLineFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Keeps a copy of a standard stream and puts it back at the end of the test.
class TSavedStream {
public:
    explicit TSavedStream(int stream) : FStream(stream), FSaved(::dup(stream)) {}
    ~TSavedStream() {
        ::dup2(FSaved, FStream);
        ::close(FSaved);
    }
    TSavedStream(const TSavedStream&) = delete;
    TSavedStream& operator=(const TSavedStream&) = delete;

private:
    int FStream;
    int FSaved;
};

TEST(TStandardStreams, StandInOutputIsRefusedAsUnknownKind) {
    const TSavedStream saved(STDOUT_FILENO);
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
    const TSavedStream saved(STDIN_FILENO);
    ASSERT_TRUE(ReplaceStandardStream(STDIN_FILENO));
    TTextLineFile file;
    file.OpenRead("");
    EXPECT_THROW(static_cast<void>(file.AtEnd()), EInOutError);
    file.Close();
}

TEST(TStandardStreams, ClosedStreamIsToldAndReplaced) {
    const TSavedStream saved(STDIN_FILENO);
    ASSERT_EQ(::close(STDIN_FILENO), 0);
    EXPECT_FALSE(IsStandardStreamOpen(STDIN_FILENO));
    ASSERT_TRUE(ReplaceStandardStream(STDIN_FILENO));
    EXPECT_TRUE(IsStandardStreamOpen(STDIN_FILENO));
}

} // namespace
