// The system's files where only POSIX systems have the thing to test with: FIFOs, endless
// devices, permission bits, owners, symbolic links, /proc and /dev/full. On Windows,
// unSystemFileWindowsTest.cpp tests the counterparts.

#include "system/unSystemFile.h"
#include "system/unSystemFileTesting.h"
#include "system/unTestFiles.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

class TPosixFileTest : public TFileTest {
protected:
    std::string MakeFifo() {
        const std::string path = Folder.Path("fifo");
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    }
};

TEST_F(TPosixFileTest, AccessRefusedIs5) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may read and write files without permission";
    }
    const std::string path = Folder.Path("list.txt");
    WriteBytes(path, "content\r\n");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    EXPECT_EQ(CodeOf([&] { TSystemFile::OpenRead(path); }), ioc::AccessDenied);
    EXPECT_EQ(CodeOf([&] { TSystemFile::OpenWrite(path, false); }), ioc::AccessDenied);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    TReplacement replacement;
    EXPECT_EQ(CodeOf([&] { replacement.Open(path, nullptr); }), ioc::AccessDenied);
    EXPECT_EQ(ReadBytes(path), "content\r\n") << "a read-only file is not replaced";
}

// Reading the process's own memory from address 0 fails with EIO: a failure of no code of its
// own, reported as the system's number above the base.
TEST_F(TPosixFileTest, FailedReadRaisesSystemCode) {
    TSystemFile file = TSystemFile::OpenRead(UnreadableFile);
    std::uint8_t byte = 0;
    EXPECT_EQ(CodeOf([&] { file.Read(&byte, 1); }), ioc::SystemErrorBase + EIO);
}

TEST_F(TPosixFileTest, FullDeviceIs112) {
    TSystemFile file = TSystemFile::OpenWrite("/dev/full", false);
    EXPECT_EQ(CodeOf([&] { WriteText(file, "line\r\n"); }), ioc::DiskFull);
}

TEST_F(TPosixFileTest, FileSizeLimitIs112) {
    const std::string path = Folder.Path("list.txt");
    const TFileSizeLimit limit(100);
    TSystemFile file = TSystemFile::OpenWrite(path, true);
    EXPECT_EQ(CodeOf([&] { WriteText(file, std::string(200, 'x')); }), ioc::DiskFull);
}

TEST_F(TPosixFileTest, FifoWithoutWriterWaitsForTheRequest) {
    const std::string fifo = MakeFifo();
    EXPECT_EQ(StoppedCode([&](const TStopRequest* stop) {
                  TSystemFile file = TSystemFile::OpenRead(fifo, stop);
                  static_cast<void>(ReadRest(file));
              }),
              ioc::OperationAborted);
}

TEST_F(TPosixFileTest, FifoWithoutReaderWaitsForTheRequest) {
    const std::string fifo = MakeFifo();
    EXPECT_EQ(
        StoppedCode([&](const TStopRequest* stop) { TSystemFile::OpenWrite(fifo, false, stop); }),
        ioc::OperationAborted);
    EXPECT_EQ(StoppedCode([&](const TStopRequest* stop) {
                  TReplacement replacement;
                  replacement.Open(fifo, stop);
              }),
              ioc::OperationAborted);
}

TEST_F(TPosixFileTest, InputThatNeverEndsStopsAtTheRequest) {
    EXPECT_EQ(StoppedCode([](const TStopRequest* stop) {
                  TSystemFile file = TSystemFile::OpenRead("/dev/zero", stop);
                  static_cast<void>(ReadRest(file));
              }),
              ioc::OperationAborted);
}

// A pipe that nobody reads fills up; its writer waits until the request comes.
TEST_F(TPosixFileTest, ReaderThatDoesNotReadStopsTheWriterAtTheRequest) {
    const std::string fifo = MakeFifo();
    const TFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(reader.Get(), 0);
    EXPECT_EQ(StoppedCode([&](const TStopRequest* stop) {
                  TSystemFile file = TSystemFile::OpenWrite(fifo, false, stop);
                  for (;;) {
                      WriteText(file, "nobody reads this line\r\n");
                  }
              }),
              ioc::OperationAborted);
}

// Without a request a FIFO still waits for its writer, and gives everything it writes.
TEST_F(TPosixFileTest, FifoIsReadWholeOnceItsWriterComes) {
    const std::string fifo = MakeFifo();
    for (const bool withRequest : {false, true}) {
        SCOPED_TRACE(withRequest ? "with a request" : "without");
        const TStopRequest stop{false};
        std::thread writer([&] {
            std::this_thread::sleep_for(100ms);
            WriteBytes(fifo, "b\r\na\n");
        });
        TSystemFile file = TSystemFile::OpenRead(fifo, withRequest ? &stop : nullptr);
        EXPECT_EQ(ReadRest(file), "b\r\na\n");
        writer.join();
    }
}

// A FIFO cannot be replaced: it is written in place, to whoever reads it.
TEST_F(TPosixFileTest, FifoIsWrittenInPlace) {
    const std::string fifo = MakeFifo();
    std::string received;
    std::thread reader([&] { received = ReadBytes(fifo); });
    {
        TReplacement replacement;
        TSystemFile file = replacement.Open(fifo, nullptr);
        EXPECT_FALSE(replacement.Active());
        WriteText(file, "a\r\nb\r\n");
    }
    reader.join();
    EXPECT_EQ(received, "a\r\nb\r\n");
}

TEST_F(TPosixFileTest, CheckWritableOfStandardOutputLooksAtTheStream) {
    EXPECT_EQ(CodeOf([] { CheckWritable(""); }), 0);
    const TFd folder(::open(Folder.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TStreamRedirect redirect(STDOUT_FILENO, folder.Get());
    EXPECT_EQ(CodeOf([] { CheckWritable(""); }), ioc::UnknownObjectKind);
}

TEST_F(TPosixFileTest, ExistingFileThroughALink) {
    WriteBytes(Folder.Path("list.txt"), "x");
    std::filesystem::create_symlink(Folder.Path("list.txt"), Folder.Path("link.txt"));
    EXPECT_TRUE(IsExistingFile(Folder.Path("link.txt")));
    EXPECT_TRUE(IdentityOf(Folder.Path("link.txt"))->SameFile(*IdentityOf(Folder.Path("list.txt"))))
        << "a link names the file it points to";
}

TEST_F(TPosixFileTest, OwnerIsTold) {
    EXPECT_TRUE(IsOwnedByThisUser(Folder.Root()));
    EXPECT_FALSE(IsOwnedByThisUser(Folder.Path("missing")));
    struct stat info {};
    ASSERT_EQ(::stat("/", &info), 0);
    EXPECT_EQ(IsOwnedByThisUser("/"), info.st_uid == ::geteuid());
    if (::geteuid() == 0) {
        WriteBytes(Folder.Path("theirs.txt"), "x");
        ASSERT_EQ(::chown(Folder.Path("theirs.txt").c_str(), 4321, 4321), 0);
        EXPECT_FALSE(IsOwnedByThisUser(Folder.Path("theirs.txt")));
    }
}

TEST_F(TPosixFileTest, ExistingFileInUnsearchableFolder) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root searches every folder";
    }
    const std::string folder = Folder.Path("locked");
    std::filesystem::create_directory(folder);
    WriteBytes(folder + "/file.txt", "x");
    std::filesystem::create_directory(folder + "/sub");
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read);
    EXPECT_TRUE(IsExistingFile(folder + "/file.txt"));
    EXPECT_FALSE(IsExistingFile(folder + "/sub"));
    EXPECT_FALSE(IsExistingFile(folder + "/missing.txt"));
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

// The new file of a replacement keeps the old one's permission bits, its owner where the
// process may give it away, and a symbolic link stays a link while its target is replaced. Both
// ways of making the new file are tested.
using TPosixReplaceTest = TNewFileTest;

TEST_P(TPosixReplaceTest, NewFileKeepsPermissionBits) {
    using std::filesystem::perms;
    for (const perms mode : {perms::owner_read | perms::owner_write | perms::group_read,
                             perms::owner_read | perms::owner_write | perms::others_read}) {
        WriteBytes(Out, "old\r\n");
        std::filesystem::permissions(Out, mode);
        Replace(Out, "new\r\n");
        EXPECT_EQ(std::filesystem::status(Out).permissions(), mode);
        EXPECT_EQ(ReadBytes(Out), "new\r\n");
    }
}

TEST_P(TPosixReplaceTest, NewFileKeepsOwnerWhereItMayBeGiven) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root may give a file to another owner";
    }
    WriteBytes(Out, "old\r\n");
    ASSERT_EQ(::chown(Out.c_str(), 4321, 4322), 0);
    Replace(Out, "new\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(Out.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 4322u);
}

// The link here points by a relative path into another folder.
TEST_P(TPosixReplaceTest, LinkStaysAndItsTargetIsReplaced) {
    std::filesystem::create_directory(Folder.Path("lists"));
    const std::string target = Folder.Path("lists/real.txt");
    WriteBytes(target, "old\r\n");
    std::filesystem::create_symlink("lists/real.txt", Out);
    Replace(Out, "new\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(Out));
    EXPECT_EQ(ReadBytes(target), "new\r\n");
    EXPECT_EQ(FolderEntries(Folder.Path("lists")), std::vector<std::string>{"real.txt"});
}

INSTANTIATE_TEST_SUITE_P(NewFiles, TPosixReplaceTest, ::testing::Bool(), NewFileWay);

} // namespace
