// Writing an ordinary file is all or nothing: an overwrite replaces the old file only at Close,
// an append is cut back when it fails or is given up, and nothing of Wexlin's own is left in
// the folder. Both ways of making the new file are tested: unnamed (where the system can) and
// under a hidden name. How the system's files replace a file is tested with them
// (unSystemFileTest.cpp).

#include "system/unSystemFileTesting.h"
#include "system/unTestFiles.h"
#include "textlines/unTextLineFile.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

using TReplaceTest = TNewFileTest;

TEST_P(TReplaceTest, OldContentStaysUntilClose) {
    WriteBytes(Out, "old\r\n");
    TTextLineFile file;
    file.OpenRewrite(Out);
    file.WriteLine(u"new");
    EXPECT_EQ(ReadBytes(Out), "old\r\n") << "nothing of the new content before Close";
    file.Close();
    EXPECT_EQ(ReadBytes(Out), "new\r\n");
    EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
}

TEST_P(TReplaceTest, NewFileAppearsOnlyAtClose) {
    TTextLineFile file;
    file.OpenRewrite(Out);
    file.WriteLine(u"new");
    EXPECT_FALSE(std::filesystem::exists(Out));
    file.Close();
    EXPECT_EQ(ReadBytes(Out), "new\r\n");
    EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
}

// Discard, and a file destroyed while open, give the new content up: an existing file keeps its
// content, a new name stays free, and nothing is left beside them.
TEST_P(TReplaceTest, GivenUpContentLeavesNothing) {
    for (const bool existed : {true, false}) {
        for (const bool destroyed : {false, true}) {
            SCOPED_TRACE(std::string(existed ? "existing" : "new") +
                         (destroyed ? ", destroyed" : ", discarded"));
            std::filesystem::remove(Out);
            if (existed) {
                WriteBytes(Out, "old\r\n");
            }
            {
                TTextLineFile file;
                file.OpenRewrite(Out);
                file.EnableWriteBehind();
                for (int i = 0; i < 5000; ++i) {
                    file.WriteLine(u"a line of the new content");
                }
                if (!destroyed) {
                    file.Discard();
                    EXPECT_EQ(CodeOf([&] { file.Close(); }), ioc::FileNotOpen);
                }
            }
            EXPECT_EQ(FolderEntries(Folder.Root()),
                      existed ? std::vector<std::string>{"list.txt"} : std::vector<std::string>{});
            if (existed) {
                EXPECT_EQ(ReadBytes(Out), "old\r\n");
            }
        }
    }
}

// The stop request decides once, when every line is in the new file and made durable: set by
// then, the old content stays and Close says it was stopped; set after Close, it changes
// nothing.
TEST_P(TReplaceTest, StopRequestAtCloseKeepsTheOldContent) {
    WriteBytes(Out, "old\r\n");
    TStopRequest stop{false};
    TTextLineFile file;
    file.SetStopRequest(&stop);
    file.OpenRewrite(Out);
    file.EnableWriteBehind();
    file.WriteLine(u"new");
    stop = true;
    EXPECT_EQ(CodeOf([&] { file.Close(); }), ioc::OperationAborted);
    EXPECT_EQ(ReadBytes(Out), "old\r\n");
    EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
    stop = false;
    file.OpenRewrite(Out);
    file.WriteLine(u"new");
    file.Close();
    stop = true;
    EXPECT_EQ(ReadBytes(Out), "new\r\n");
}

INSTANTIATE_TEST_SUITE_P(NewFiles, TReplaceTest, ::testing::Bool(), NewFileWay);

struct TAppendUndoCase {
    std::string Name;
    std::string Before;
};

void PrintTo(const TAppendUndoCase& c, std::ostream* out) {
    *out << c.Name;
}

class TAppendUndoTest : public TFileTest, public ::testing::WithParamInterface<TAppendUndoCase> {
protected:
    std::string Out = Folder.Path("list.txt");
};

// An append that is given up, or that meets a full disk, leaves the file byte for byte as it
// was, the end-of-text marker that the tail step cut off included: a retry never finds part of
// its lines there already.
TEST_P(TAppendUndoTest, GivenUpAppendRestoresTheFile) {
    const std::string& before = GetParam().Before;
    WriteBytes(Out, before);
    {
        TTextLineFile file;
        file.OpenAppend(Out);
        file.WriteLine(u"new");
        file.Discard();
    }
    EXPECT_EQ(ReadBytes(Out), before);
    EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
}

// An abort that is there by the time the last line has reached the file leaves it as it was:
// the run that reports "aborted" is right about the file.
TEST_P(TAppendUndoTest, StopRequestAtCloseRestoresTheFile) {
    const std::string& before = GetParam().Before;
    WriteBytes(Out, before);
    TStopRequest stop{false};
    TTextLineFile file;
    file.SetStopRequest(&stop);
    file.OpenAppend(Out);
    file.EnableWriteBehind();
    file.WriteLine(u"new");
    stop = true;
    EXPECT_EQ(CodeOf([&] { file.Close(); }), ioc::OperationAborted);
    EXPECT_EQ(ReadBytes(Out), before);
    EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
}

#if !defined(_WIN32)
TEST_P(TAppendUndoTest, FailedAppendRestoresTheFile) {
    const std::string& before = GetParam().Before;
    WriteBytes(Out, before);
    std::int32_t code = 0;
    {
        const TFileSizeLimit limit(before.size() + 1000);
        TTextLineFile file;
        file.OpenAppend(Out);
        file.EnableWriteBehind();
        code = CodeOf([&] {
            for (int i = 0; i < 10000; ++i) {
                file.WriteLine(u"a line that does not fit any more");
            }
            file.Close();
        });
    }
    EXPECT_EQ(code, ioc::DiskFull);
    EXPECT_EQ(ReadBytes(Out), before);
    EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
}
#endif

const std::string Marker = "\x1A";

INSTANTIATE_TEST_SUITE_P(
    Files, TAppendUndoTest,
    ::testing::Values(TAppendUndoCase{"Empty", ""}, TAppendUndoCase{"Lines", "a\r\nb\r\n"},
                      TAppendUndoCase{"MarkerAtEnd", "a\r\n" + Marker},
                      TAppendUndoCase{"MarkerAndMoreInTail", "a\r\n" + Marker + "junk" + Marker},
                      TAppendUndoCase{"LongFileMarkerInTail",
                                      std::string(300, 'x') + Marker + std::string(100, 'y')}),
    [](const auto& testInfo) { return testInfo.param.Name; });

#if !defined(_WIN32)
// A FIFO cannot be looked back into: the lines simply follow, to whoever reads it.
TEST_F(TFileTest, AppendToFifoWritesTheLines) {
    const std::string fifo = Folder.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadBytes(fifo); });
    {
        TTextLineFile file;
        file.OpenAppend(fifo);
        file.WriteLine(u"a");
        file.WriteLine(u"b");
        file.Close();
    }
    reader.join();
    EXPECT_EQ(received, "a\r\nb\r\n");
}
#endif

} // namespace
