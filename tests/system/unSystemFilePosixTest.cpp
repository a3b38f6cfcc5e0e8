// The system's files where only POSIX systems have the thing to test with: FIFOs, endless
// devices, permission bits, owners, symbolic links, /proc and /dev/full. On Windows,
// unSystemFileWindowsTest.cpp tests the counterparts.

#include "system/unInterrupt.h"
#include "system/unSystemFile.h"
#include "system/unSystemFileTesting.h"
#include "system/unTestFiles.h"

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The user and group nobody, whose rights a child drops to where the test needs a user who is
// not root.
constexpr uid_t NobodyUser = 65534;
constexpr gid_t NobodyGroup = 65534;

enum class TRights { Kept, NotRoot };

// Runs body in a child process, as nobody when rights are to be dropped and the test runs as
// root; its result is the child's exit status (128 + the signal that ended it), 254 when body
// raised, or -1 when rights could not be dropped.
int InChild(TRights rights, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (rights == TRights::NotRoot && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(NobodyGroup) != 0 ||
             ::setuid(NobodyUser) != 0)) {
            ::_exit(255);
        }
        try {
            ::_exit(body());
        } catch (...) {
            ::_exit(254);
        }
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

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

// A list read while another program writes to it (the shared lock binds only programs that ask
// for it) must not pass for the list as read: the file opened keeps its state from before the
// first byte was read, while its present state moves on.
TEST_F(TPosixFileTest, OpenedAsIsTheStateBeforeTheFirstRead) {
    const std::string path = Folder.Path("list.txt");
    WriteBytes(path, "a\r\n");
    const auto before = IdentityOf(path);
    ASSERT_TRUE(before.has_value());
    TSystemFile file = TSystemFile::OpenRead(path);
    EXPECT_TRUE(file.OpenedAs().Unchanged(*before));
    std::ofstream(path, std::ios::binary | std::ios::app) << "b\r\n"; // the lock is advisory
    std::uint8_t bytes[16] = {};
    EXPECT_EQ(file.Read(bytes, sizeof bytes), 6U) << "the write is seen by the reads";
    EXPECT_TRUE(file.OpenedAs().Unchanged(*before)) << "but not by the state as opened";
    EXPECT_EQ(file.OpenedAs().Size, 3U);
    EXPECT_FALSE(file.Identity().Unchanged(*before));
}

// Reading a list leaves its access time as it was; a list of another user, whose access time
// only its owner may leave alone, is read all the same.
TEST_F(TPosixFileTest, ReadingLeavesTheAccessTime) {
    const std::string path = Folder.Path("list.txt");
    WriteBytes(path, "a\r\nb\r\n");
    // Long before the last change: a plain read sets it then, relatime or not.
    const timespec longAgo[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
    const auto accessTime = [&] {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return info.st_atim.tv_sec;
    };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);
    EXPECT_EQ(ReadBytes(path), "a\r\nb\r\n");
    if (accessTime() == longAgo[0].tv_sec) {
        GTEST_SKIP() << "the file system keeps no access times";
    }
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);
    const auto readWhole = [&] {
        TSystemFile file = TSystemFile::OpenRead(path);
        std::uint8_t bytes[16] = {};
        return file.Read(bytes, sizeof bytes) == 6U && file.Read(bytes, sizeof bytes) == 0U;
    };
    EXPECT_TRUE(readWhole());
    EXPECT_EQ(accessTime(), longAgo[0].tv_sec);
    ASSERT_EQ(::chmod(Folder.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const int result = InChild(TRights::NotRoot, [&] { return readWhole() ? 0 : 1; });
    ASSERT_NE(result, -1) << "could not become nobody";
    EXPECT_EQ(result, 0);
}

// A thread with a table of its own holds the transfers' file alone, or no file of the process:
// a pipe whose writing end the process closes meanwhile ends for its reader at once, the files
// the process had open stay open for the process, and once the thread has ended and the owner
// has closed the file, nothing holds it, nor its lock, any more.
TEST_F(TPosixFileTest, SoleFileTableHoldsTheTransfersFileAlone) {
    const std::string path = Folder.Path("list.txt");
    const std::string other = Folder.Path("other.txt");
    WriteBytes(path, "transfers\r\n");
    WriteBytes(other, "kept\r\n");
#ifdef __SANITIZE_THREAD__
    // Under ThreadSanitizer a thread that opens files of its own shares the process's table.
    const std::vector<bool> cases{true};
#else
    const std::vector<bool> cases{true, false};
#endif
    for (const bool holdsFile : cases) {
        SCOPED_TRACE(holdsFile ? "the transfers' file" : "no file");
        TSystemFile file = TSystemFile::OpenRead(path);
        TSystemFile kept = TSystemFile::OpenRead(other);
        TTestPipe pipe;
        std::promise<void> tableMade;
        std::promise<void> pipeLooked;
        std::future<void> looked = pipeLooked.get_future();
        bool active = false;
        std::string readThere;
        std::thread thread([&] {
            const auto table = holdsFile ? std::make_unique<TSoleFileTable>(file)
                                         : std::make_unique<TSoleFileTable>();
            active = table->Active();
            readThere = holdsFile ? ReadRest(file) : ReadBytes(path);
            tableMade.set_value();
            looked.wait();
        });
        tableMade.get_future().wait();
        pipe.CloseWriteEnd();
        pollfd end{pipe.ReadEnd(), POLLIN, 0};
        const int ready = ::poll(&end, 1, 5000);
        const std::string rest = ready == 1 ? pipe.ReadAll() : "still open";
        pipeLooked.set_value();
        thread.join();
        EXPECT_TRUE(active);
        EXPECT_EQ(readThere, "transfers\r\n");
        EXPECT_EQ(rest, "") << "the thread holds no copy of the pipe's writing end";
        EXPECT_EQ(ReadRest(kept), "kept\r\n");
        file.Close();
        EXPECT_NO_THROW(TSystemFile::OpenWrite(path, false).Close())
            << "the thread's hold on the file and its lock ended with the thread";
    }
}

// Readers in tables of their own read the file they were given, whatever its name names by
// then: the file removed, or another file put in its place. Several of them read it at once from
// their own places, and the owner's reading goes on where it was; the owner's lock stays held
// until the owner closes the file.
TEST_F(TPosixFileTest, SoleFileTableReadersReadTheFileTheyWereGiven) {
    const std::string path = Folder.Path("list.txt");
    const std::string other = Folder.Path("other.txt");
    const std::string content = "first line\r\nsecond line\r\nthird line\r\n";
    enum class TName { Kept, Removed, Replaced };
    for (const TName name : {TName::Kept, TName::Removed, TName::Replaced}) {
        SCOPED_TRACE(static_cast<int>(name));
        WriteBytes(path, content);
        TSystemFile file = TSystemFile::OpenRead(path);
        std::uint8_t head[5] = {};
        ASSERT_EQ(file.Read(head, sizeof head), sizeof head);
        if (name == TName::Removed) {
            ASSERT_EQ(::unlink(path.c_str()), 0);
        } else if (name == TName::Replaced) {
            WriteBytes(other, "another file\n");
            ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
        }
        constexpr std::size_t Readers = 3;
        std::vector<std::string> read(Readers);
        std::vector<std::thread> readers;
        for (std::size_t i = 0; i < Readers; ++i) {
            readers.emplace_back([&, i] {
                const TSoleFileTable table(file);
                std::uint8_t bytes[64] = {};
                const std::size_t got = file.ReadFrom(i, bytes, sizeof bytes);
                read[i].assign(reinterpret_cast<const char*>(bytes), got);
            });
        }
        for (std::thread& reader : readers) {
            reader.join();
        }
        for (std::size_t i = 0; i < Readers; ++i) {
            EXPECT_EQ(read[i], content.substr(i)) << "reader " << i;
        }
        EXPECT_EQ(ReadRest(file), content.substr(sizeof head));
        if (name == TName::Kept) {
            EXPECT_THROW(TSystemFile::OpenWrite(path, false), EInOutError)
                << "the owner's lock is held";
        }
        file.Close();
        std::filesystem::remove(path);
    }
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

struct TChangeCase {
    const char* Name;
    std::function<void(const std::string&)> Change;
};

class TChangedListTest : public TFileTest, public ::testing::WithParamInterface<TChangeCase> {};

// A list opened to be replaced as it was read, and changed by another program before the new
// content takes its place (programs that take no lock can write it on POSIX systems): that
// program's lines would be lost, so the list stays as the other program left it, and nothing of
// the run is left beside it.
TEST_P(TChangedListTest, IsNotReplaced) {
    const std::string list = Folder.Path("list.txt");
    WriteBytes(list, "b\r\na\r\n");
    const auto asRead = IdentityOf(list);
    ASSERT_TRUE(asRead.has_value());
    TReplacement replacement;
    TSystemFile file = replacement.Open(list, nullptr, asRead);
    WriteText(file, "a\r\nb\r\n");
    GetParam().Change(list);
    const std::string changed = ReadBytes(list);
    EXPECT_EQ(CodeOf([&] { replacement.Commit(file); }), ioc::SharingViolation);
    file.Close();
    EXPECT_EQ(ReadBytes(list), changed);
    EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
}

void AppendTo(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, TChangedListTest,
    ::testing::Values(TChangeCase{"LineAppended",
                                  [](const std::string& list) { AppendTo(list, "new\r\n"); }},
                      // Written over with as many bytes, and the modification time set back: the
                      // change time still tells.
                      TChangeCase{"SameSizeAndTime",
                                  [](const std::string& list) {
                                      const auto modified = std::filesystem::last_write_time(list);
                                      std::ofstream(list, std::ios::binary | std::ios::in) << "c";
                                      std::filesystem::last_write_time(list, modified);
                                  }}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace

namespace {

// A folder that takes no new file, its list writable: as a user who is not root (rights are
// dropped in a child), a list read as an input is refused before anything would empty it,
// while any other file there is still written in place.
TEST_F(TPosixFileTest, FolderThatTakesNoNewFileRefusesAListReadAsAnInput) {
    const std::string folder = Folder.Path("ro");
    const std::string list = folder + "/list.txt";
    const std::string other = folder + "/other.txt";
    std::filesystem::create_directory(folder);
    WriteBytes(list, "b\r\na\r\n");
    WriteBytes(other, "old\r\n");
    for (const std::string& file : {list, other}) {
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(Folder.Root().c_str(), 0755), 0);
    const int result = InChild(TRights::NotRoot, [&] {
        const auto asRead = IdentityOf(list);
        if (!asRead || CodeOf([&] { CheckReplaceable(list); }) != ioc::AccessDenied) {
            return 1;
        }
        TReplacement replacement;
        if (CodeOf([&] { replacement.Open(list, nullptr, asRead); }) != ioc::AccessDenied) {
            return 2;
        }
        TSystemFile file = replacement.Open(other, nullptr);
        WriteText(file, "new\r\n");
        file.Close();
        return replacement.Active() ? 3 : 0;
    });
    ::chmod(folder.c_str(), 0755);
    ASSERT_NE(result, -1) << "could not become nobody";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadBytes(list), "b\r\na\r\n");
    EXPECT_EQ(ReadBytes(other), "new\r\n");
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"list.txt", "other.txt"}));
}

// The second interrupt ends the process at once: where the new file has a hidden name, the
// handler removes it first. The process is a child that writes a list and sends itself both.
TEST_P(TPosixReplaceTest, SecondInterruptRemovesTheNewFile) {
    WriteBytes(Out, "old\r\n");
    const int result = InChild(TRights::Kept, [&] {
        TReplacement replacement;
        TSystemFile file = replacement.Open(Out, nullptr);
        WriteText(file, "new\r\n");
        const TWakeUp wakeUp;
        InstallInterruptHandlers(wakeUp);
        ::raise(SIGINT);
        ::raise(SIGINT);
        return 0;
    });
    EXPECT_EQ(result, 130);
    EXPECT_EQ(ReadBytes(Out), "old\r\n");
    EXPECT_EQ(FolderEntries(Folder.Root()), std::vector<std::string>{"list.txt"});
}

// A list with an access control list and extended attributes: its new content carries both, and
// the same mode (the list's mask stays the mask, and the group gains nothing). Needs a file
// system that takes them; skipped with a message elsewhere.
TEST_P(TPosixReplaceTest, NewFileKeepsAccessListAndAttributes) {
    WriteBytes(Out, "old\r\n");
    const std::unique_ptr<std::remove_pointer_t<acl_t>, int (*)(void*)> access(
        ::acl_from_text("u::rw-,u:nobody:rw-,g::r--,m::rw-,o::r--"), ::acl_free);
    ASSERT_NE(access, nullptr);
    if (::acl_set_file(Out.c_str(), ACL_TYPE_ACCESS, access.get()) != 0 ||
        ::setxattr(Out.c_str(), "user.tag", "keep", 4, 0) != 0) {
        GTEST_SKIP() << "the file system takes no access list or attribute here: "
                     << std::strerror(errno);
    }
    const auto text = [](const std::string& path) {
        const std::unique_ptr<std::remove_pointer_t<acl_t>, int (*)(void*)> list(
            ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS), ::acl_free);
        const std::unique_ptr<char, int (*)(void*)> shown(
            list ? ::acl_to_any_text(list.get(), nullptr, ',', 0) : nullptr, ::acl_free);
        return shown ? std::string(shown.get()) : std::string("(none)");
    };
    const std::string listBefore = text(Out);
    struct stat before {};
    ASSERT_EQ(::stat(Out.c_str(), &before), 0);
    Replace(Out, "new\r\n");
    EXPECT_EQ(ReadBytes(Out), "new\r\n");
    EXPECT_EQ(text(Out), listBefore);
    char tag[16] = {};
    EXPECT_EQ(::getxattr(Out.c_str(), "user.tag", tag, sizeof tag), 4);
    EXPECT_EQ(std::string(tag), "keep");
    struct stat after {};
    ASSERT_EQ(::stat(Out.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

} // namespace
