// The codes of EInOutError that the text line layer's operations give against real conditions:
// missing names, folders, sharing conflicts, full disks, closed files, broken pipes.

#include "system/unTestFiles.h"
#include "textlines/unTextLineFile.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

namespace {

class TTextLineErrors : public TFileTest {
protected:
    void SetUp() override {
        Existing = Folder.Path("existing.txt");
        WriteBytes(Existing, "content\r\n");
    }

    std::string Existing;
};

enum class TOpen { Read, Rewrite, Append };

std::int32_t OpenCode(TOpen open, const std::string& path) {
    TTextLineFile file;
    const std::int32_t code = CodeOf([&] {
        switch (open) {
        case TOpen::Read:
            file.OpenRead(path);
            break;
        case TOpen::Rewrite:
            file.OpenRewrite(path);
            break;
        case TOpen::Append:
            file.OpenAppend(path);
            break;
        }
    });
    if (code != 0) {
        // A failed open leaves the file closed.
        EXPECT_EQ(CodeOf([&] { file.Close(); }), ioc::FileNotOpen);
    } else {
        file.Close();
    }
    return code;
}

TEST_F(TTextLineErrors, MissingFileIs2) {
    EXPECT_EQ(OpenCode(TOpen::Read, Folder.Path("missing.txt")), 2);
    EXPECT_EQ(OpenCode(TOpen::Append, Folder.Path("missing.txt")), 2);
}

TEST_F(TTextLineErrors, MissingFolderIs3) {
    for (const TOpen open : {TOpen::Read, TOpen::Rewrite, TOpen::Append}) {
        SCOPED_TRACE(static_cast<int>(open));
        EXPECT_EQ(OpenCode(open, Folder.Path("no-folder/file.txt")), 3);
        EXPECT_EQ(OpenCode(open, Existing + "/file.txt"), 3) << "a file on the path";
    }
    EXPECT_FALSE(std::filesystem::exists(Folder.Path("no-folder")));
}

TEST_F(TTextLineErrors, FolderIs5) {
    for (const TOpen open : {TOpen::Read, TOpen::Rewrite, TOpen::Append}) {
        SCOPED_TRACE(static_cast<int>(open));
        EXPECT_EQ(OpenCode(open, Folder.Root()), 5);
    }
}

TEST_F(TTextLineErrors, PathLongerThanSystemLimitIs206) {
    const std::string path = Folder.Path(std::string(LongestPath, 'n'));
    EXPECT_EQ(OpenCode(TOpen::Read, path), 206);
    EXPECT_EQ(OpenCode(TOpen::Rewrite, path), 206);
}

// Others may read, nobody else may write: a second open for writing, or a reader meeting a
// writer, fails with 32 and leaves the file as it was.
TEST_F(TTextLineErrors, SharingConflictIs32) {
    TTextLineFile writer;
    writer.OpenAppend(Existing);
    writer.WriteLine(u"more");
    EXPECT_EQ(OpenCode(TOpen::Rewrite, Existing), 32);
    EXPECT_EQ(OpenCode(TOpen::Append, Existing), 32);
    EXPECT_EQ(OpenCode(TOpen::Read, Existing), 32);
    writer.Close();
    EXPECT_EQ(ReadBytes(Existing), "content\r\nmore\r\n");

    TTextLineFile reader;
    reader.OpenRead(Existing);
    EXPECT_EQ(OpenCode(TOpen::Read, Existing), 0) << "readers share";
    EXPECT_EQ(OpenCode(TOpen::Rewrite, Existing), 32);
    EXPECT_EQ(ReadBytes(Existing), "content\r\nmore\r\n") << "a file being read is not emptied";
    EXPECT_EQ(reader.ReadLine(), u"content");
    reader.Close();
    EXPECT_EQ(OpenCode(TOpen::Rewrite, Existing), 0) << "the lock goes with Close";
}

#if !defined(_WIN32)
// Reading the process's own memory from address 0 fails with EIO: a read failure of no code of
// its own, raised by every reader, after which the file is still open for Close.
TEST_F(TTextLineErrors, FailedReadRaisesSystemCode) {
    const std::int32_t eio = ioc::SystemErrorBase + EIO;
    TTextLineFile file;
    file.OpenRead("/proc/self/mem");
    EXPECT_EQ(CodeOf([&] { static_cast<void>(file.AtEnd()); }), eio);
    EXPECT_EQ(CodeOf([&] { static_cast<void>(file.ReadLine()); }), eio);
    EXPECT_EQ(CodeOf([&] { file.ReadLines([](std::string_view) {}); }), eio)
        << "the read-ahead thread hands its failure over";
    EXPECT_EQ(CodeOf([&] { file.Close(); }), 0);
}
#endif

TEST_F(TTextLineErrors, ClosedFileCodes) {
    TTextLineFile file;
    std::string line;
    EXPECT_EQ(CodeOf([&] { file.Close(); }), 103);
    EXPECT_EQ(CodeOf([&] { static_cast<void>(file.AtEnd()); }), 104);
    EXPECT_EQ(CodeOf([&] { static_cast<void>(file.ReadLine()); }), 104);
    EXPECT_EQ(CodeOf([&] { file.ReadLineBytes(line); }), 104);
    EXPECT_EQ(CodeOf([&] { file.ReadLines([](std::string_view) {}); }), 104);
    EXPECT_EQ(CodeOf([&] { file.WriteLine(u"x"); }), 105);
    EXPECT_EQ(CodeOf([&] { file.WriteLineBytes("x"); }), 105);
    EXPECT_EQ(CodeOf([&] { file.EnableWriteBehind(); }), 105);

    file.OpenRead(Existing);
    EXPECT_EQ(CodeOf([&] { file.WriteLine(u"x"); }), 105) << "open for reading";
    file.Close();
    EXPECT_EQ(CodeOf([&] { file.Close(); }), 103) << "closed twice";
    EXPECT_EQ(CodeOf([&] { static_cast<void>(file.AtEnd()); }), 104) << "after Close";

    file.OpenRewrite(Folder.Path("out.txt"));
    EXPECT_EQ(CodeOf([&] { static_cast<void>(file.AtEnd()); }), 104) << "open for writing";
    EXPECT_EQ(CodeOf([&] { static_cast<void>(file.ReadLine()); }), 104) << "open for writing";
    file.Close();
}

#if !defined(_WIN32)
// /dev/full is a character device: every line is written out at once and fails there.
TEST_F(TTextLineErrors, DiskFullOnCharacterDeviceIs112AtWriteLine) {
    TTextLineFile file;
    file.OpenRewrite("/dev/full");
    EXPECT_EQ(CodeOf([&] { file.WriteLine(u"line"); }), 112);
    EXPECT_EQ(CodeOf([&] { file.WriteLine(u"again"); }), 112) << "the file stays open";
    EXPECT_EQ(CodeOf([&] { file.Close(); }), 0) << "the failed bytes were dropped";
}
#endif

TEST_F(TTextLineErrors, NullDeviceTakesLines) {
    TTextLineFile file;
    file.OpenRewrite(NullDevice);
    file.WriteLine(u"line");
    EXPECT_EQ(CodeOf([&] { file.Close(); }), 0);
}

#if !defined(_WIN32)
// An ordinary file meets a full disk (here a file size limit) while its new content is written:
// the write or the Close fails with 112, the file is released, and the old content stays whole,
// with nothing of the new one left beside it.
TEST_F(TTextLineErrors, DiskFullOnDiskFileLeavesTheOldContent) {
    const std::u16string line(48, u'x'); // 50 bytes with its break
    std::int32_t closeCode = 0;
    std::int32_t secondCloseCode = 0;
    std::int32_t writeCode = 0;
    std::int32_t closeAfterWriteCode = 0;
    {
        const TFileSizeLimit limit(130);
        TTextLineFile file;
        file.OpenRewrite(Existing);
        file.WriteLine(line);
        file.WriteLine(line);
        file.WriteLine(line); // the first 128 bytes reach the new file; 22 wait
        closeCode = CodeOf([&] { file.Close(); });
        secondCloseCode = CodeOf([&] { file.Close(); });
        file.OpenRewrite(Existing);
        writeCode = CodeOf([&] {
            for (int i = 0; i < 6; ++i) {
                file.WriteLine(line);
            }
        });
        closeAfterWriteCode = CodeOf([&] { file.Close(); });
    }
    EXPECT_EQ(closeCode, 112);
    EXPECT_EQ(secondCloseCode, 103) << "the file was released with the failure";
    EXPECT_EQ(writeCode, 112);
    EXPECT_EQ(closeAfterWriteCode, 112) << "lines lost on the way make Close fail too";
    EXPECT_EQ(ReadBytes(Existing), "content\r\n");
    EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"existing.txt"});
}

// With write-behind the transfers happen on another thread; their failure comes back at a later
// write or at Close, and never goes unnoticed.
TEST_F(TTextLineErrors, DiskFullBehindSurfacesAtLaterWriteOrClose) {
    const std::string line(98, 'y');
    std::int32_t code = 0;
    {
        const TFileSizeLimit limit(1000);
        TTextLineFile file;
        file.OpenRewrite(Existing);
        file.EnableWriteBehind();
        code = CodeOf([&] {
            for (std::size_t i = 0; i < 4 * TBlockPump::BlockSize / 100; ++i) {
                file.WriteLineBytes(line);
            }
            file.Close();
        });
        // Raised by a write, the failure is raised once more by Close, which gives the new
        // content up; raised by Close, the file is released already.
        const std::int32_t closeCode = CodeOf([&] { file.Close(); });
        EXPECT_TRUE(closeCode == 112 || closeCode == 103) << closeCode;
        EXPECT_EQ(CodeOf([&] { file.Close(); }), 103);
    }
    EXPECT_EQ(code, 112);
    EXPECT_EQ(ReadBytes(Existing), "content\r\n");
    EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"existing.txt"});
}
#endif

// A reader that has gone away is a failed write (109), not the end of the process.
TEST_F(TTextLineErrors, ClosedReaderIsBrokenPipeAtClose) {
    TTestPipe pipe;
    pipe.CloseReadEnd();
    std::int32_t code = 0;
    {
        const TStandardRedirect redirect(TStandard::Output, pipe.WriteEnd());
        TTextLineFile file;
        file.OpenRewrite("");
        file.WriteLine(u"nobody reads this");
        code = CodeOf([&] { file.Close(); });
    }
    EXPECT_EQ(code, 109);
}

TEST_F(TTextLineErrors, NoStandardOutputIs105) {
    std::int32_t code = 0;
    {
        const TNoStandardOutput none;
        code = OpenCode(TOpen::Rewrite, "");
    }
    EXPECT_EQ(code, 105);
}

TEST_F(TTextLineErrors, AppendToEmptyPathIsRefused) {
    EXPECT_NE(OpenCode(TOpen::Append, ""), 0);
}

} // namespace
