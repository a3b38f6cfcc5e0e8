// What another program or another user does to the output while a run goes on: a link planted
// in a shared folder, the list saved over by an editor, the list given as standard input, a
// private list on a file system without unnamed files watched by another user. A FIFO among the
// inputs holds the run at a point the test chooses until the other side has acted, so no timing
// is guessed. Each case checks the bytes of every file involved, the message and the exit
// status.

#include "unCliFixture.h"
#include "unFuseFolder.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string Loading = "loading file(s)...\n";
const std::string Report = "loading file(s)...\nsorting line(s)...\nwriting unique line(s)...\n";

std::string Say(const std::string& path, const std::string& what) {
    return "wexlin-cli: " + path + ": " + what + "\n";
}

const std::string OutputReplacedText =
    "the output was replaced by another file during the run; nothing was written";
const std::string ListReplacedText =
    "the list was replaced by another program during the run; the file now there is left as it "
    "is";

// A user of the machine made for the test and removed after it (root only), so that what
// another local user can do is done by a real one.
class TTestUser {
public:
    TTestUser() {
        if (::geteuid() != 0) {
            FWhyNot = "only root can make a second user for the test";
            return;
        }
        if (::access("/usr/sbin/useradd", X_OK) != 0) {
            FWhyNot = "useradd is not installed";
            return;
        }
        FName = "wexlin-t" + std::to_string(::getpid());
        TChildProcess add("/usr/sbin/useradd", {"--system", "--no-create-home", "--user-group",
                                                "--shell", "/usr/sbin/nologin", FName});
        const TChildResult result = add.Finish();
        const passwd* entry = result.ExitStatus == 0 ? ::getpwnam(FName.c_str()) : nullptr;
        if (entry == nullptr) {
            FWhyNot = "useradd could not make a user: " + result.Errors;
            FName.clear();
            return;
        }
        FUid = entry->pw_uid;
        FGid = entry->pw_gid;
    }
    ~TTestUser() {
        if (!FName.empty()) {
            TChildProcess("/usr/sbin/userdel", {FName}).Finish();
        }
    }
    TTestUser(const TTestUser&) = delete;
    TTestUser& operator=(const TTestUser&) = delete;

    bool Made() const noexcept { return !FName.empty(); }
    const std::string& WhyNot() const noexcept { return FWhyNot; }
    uid_t Uid() const noexcept { return FUid; }
    gid_t Gid() const noexcept { return FGid; }

    // A program run as this user, to its end.
    TChildResult Run(const std::string& program, const std::vector<std::string>& args) const {
        std::vector<std::string> all{"-u", FName, "--", program};
        all.insert(all.end(), args.begin(), args.end());
        return TChildProcess("/usr/sbin/runuser", all).Finish();
    }

private:
    std::string FName;
    std::string FWhyNot;
    uid_t FUid = 0;
    gid_t FGid = 0;
};

// The system's protection of links in shared folders switched on for the test, and set back
// to what it was after it.
class TProtectedSymlinks {
public:
    TProtectedSymlinks() {
        std::ifstream in(Setting);
        std::getline(in, FOld);
        if (FOld.empty()) {
            FWhyNot = "fs.protected_symlinks cannot be read here";
            return;
        }
        FSet = Write("1");
        if (!FSet) {
            FWhyNot = "fs.protected_symlinks cannot be set here";
        }
    }
    ~TProtectedSymlinks() {
        if (FSet) {
            Write(FOld);
        }
    }
    TProtectedSymlinks(const TProtectedSymlinks&) = delete;
    TProtectedSymlinks& operator=(const TProtectedSymlinks&) = delete;

    bool Set() const noexcept { return FSet; }
    const std::string& WhyNot() const noexcept { return FWhyNot; }

private:
    static bool Write(const std::string& value) {
        std::ofstream out(Setting);
        out << value << "\n";
        out.close();
        return out.good();
    }

    static constexpr const char* Setting = "/proc/sys/fs/protected_symlinks";
    std::string FOld;
    bool FSet = false;
    std::string FWhyNot;
};

// A FIFO among the run's inputs: the run reads it in its turn and waits there until the test
// has done what it does meanwhile and lets it go on.
class TFifoGate {
public:
    explicit TFifoGate(std::string path) : FPath(std::move(path)) {
        EXPECT_EQ(::mkfifo(FPath.c_str(), 0600), 0) << std::strerror(errno);
    }
    ~TFifoGate() { Release({}); }
    TFifoGate(const TFifoGate&) = delete;
    TFifoGate& operator=(const TFifoGate&) = delete;

    // True once the run has the FIFO open for reading: it is held there now.
    bool WaitForReader() {
        const auto deadline = std::chrono::steady_clock::now() + ChildSafetyLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            FHandle = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (FHandle >= 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Gives the run the FIFO's lines and its end.
    void Release(const std::string& lines) {
        if (FHandle < 0) {
            return;
        }
        if (!lines.empty()) {
            EXPECT_EQ(::write(FHandle, lines.data(), lines.size()),
                      static_cast<ssize_t>(lines.size()));
        }
        ::close(FHandle);
        FHandle = -1;
    }

private:
    std::string FPath;
    int FHandle = -1;
};

class TCliOthersTest : public TCliTest {
protected:
    // The tool run with args, where a FIFO named "hold" among its inputs holds it until
    // meanwhile has acted; the FIFO then gives it lines and its end.
    TChildResult RunHeld(const std::vector<std::string>& args,
                         const std::function<void()>& meanwhile, const std::string& lines) {
        TFifoGate gate(PathOf("hold"));
        TChildProcess child(ToolPath(), args);
        EXPECT_TRUE(gate.WaitForReader());
        meanwhile();
        gate.Release(lines);
        return child.Finish();
    }

    // The link, if the path is one, as the test sees it: its target, or empty.
    std::string LinkTarget(const std::string& name) const {
        std::error_code error;
        return std::filesystem::read_symlink(FFolder / name, error).string();
    }
};

// -------------------------------------------------------------------------------------------
// A link planted in a shared folder while the run loads

struct TPlantCase {
    const char* Name;
    bool HerFileThere; // the other user's own file stands at the name as the run begins
};

class TPlantedLinkTest : public TCliOthersTest, public ::testing::WithParamInterface<TPlantCase> {};

// Root writes into a sticky folder that everybody may write, with the system's protection of
// links on. Once the run has begun, another user makes the output's name a link to a file of
// root's: the run fails without writing anything anywhere, and says why; root's file, her link
// and the folder stay as they were.
TEST_P(TPlantedLinkTest, OutputIsNotWrittenThroughIt) {
    const TTestUser user;
    if (!user.Made()) {
        GTEST_SKIP() << user.WhyNot();
    }
    const TProtectedSymlinks protection;
    if (!protection.Set()) {
        GTEST_SKIP() << protection.WhyNot();
    }
    ASSERT_EQ(::chmod(FFolder.c_str(), 0755), 0);
    std::filesystem::create_directory(FFolder / "shared");
    ASSERT_EQ(::chmod(PathOf("shared").c_str(), 01777), 0);
    WriteFile("victim.txt", "root's own\r\n");
    WriteFile("words.txt", "b\r\na\r\n");
    if (GetParam().HerFileThere) {
        WriteFile("shared/list.txt", "hers\r\n");
        ASSERT_EQ(::chown(PathOf("shared/list.txt").c_str(), user.Uid(), user.Gid()), 0);
    }
    const TChildResult result = RunHeld(
        {"-o", PathOf("shared/list.txt"), PathOf("hold"), PathOf("words.txt")},
        [&] {
            const TChildResult planted =
                user.Run("/bin/ln", {"-sfn", PathOf("victim.txt"), PathOf("shared/list.txt")});
            EXPECT_EQ(planted.ExitStatus, 0) << planted.Errors;
        },
        "c\r\n");
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Errors, Report + Say(PathOf("shared/list.txt"), OutputReplacedText) +
                                 "Unable to open output file.\n");
    EXPECT_EQ(ReadFile("victim.txt"), "root's own\r\n");
    EXPECT_EQ(LinkTarget("shared/list.txt"), PathOf("victim.txt"));
    EXPECT_EQ(Entries("shared"), std::vector<std::string>{"list.txt"});
    EXPECT_EQ(ReadFile("words.txt"), "b\r\na\r\n");
}

INSTANTIATE_TEST_SUITE_P(Shared, TPlantedLinkTest,
                         ::testing::Values(TPlantCase{"FreeName", false},
                                           TPlantCase{"HerFileSwapped", true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// A link that the user named and that the system follows for the run keeps working: the file it
// leads to gets the merge, the link stays a link. Another file put at the link's target during
// the run is not replaced.
TEST_F(TCliOthersTest, LinkNamedAtTheStartIsFollowed) {
    WriteFile("target.txt", "b\r\n");
    std::filesystem::create_symlink(PathOf("target.txt"), FFolder / "link.txt");
    WriteFile("words.txt", "a\r\n");
    const TChildResult followed =
        Run({"-o", PathOf("link.txt"), PathOf("link.txt"), PathOf("words.txt")});
    EXPECT_EQ(followed.ExitStatus, 0) << followed.Errors;
    EXPECT_EQ(followed.Errors, FinishedReport(0));
    EXPECT_EQ(ReadFile("target.txt"), "a\r\nb\r\n");
    EXPECT_EQ(LinkTarget("link.txt"), PathOf("target.txt"));

    const TChildResult result = RunHeld(
        {"-o", PathOf("link.txt"), PathOf("hold"), PathOf("words.txt")},
        [&] {
            WriteFile("other.txt", "another file\r\n");
            std::filesystem::rename(FFolder / "other.txt", FFolder / "target.txt");
        },
        "c\r\n");
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Errors, Report + Say(PathOf("link.txt"), OutputReplacedText) +
                                 "Unable to open output file.\n");
    EXPECT_EQ(ReadFile("target.txt"), "another file\r\n");
    EXPECT_EQ(LinkTarget("link.txt"), PathOf("target.txt"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"hold", "link.txt", "target.txt", "words.txt"}));
}

// Appending goes only to the file the path named as the run began: a link put there meanwhile
// is not written through.
TEST_F(TCliOthersTest, AppendDoesNotFollowALinkPutThereMeanwhile) {
    WriteFile("list.txt", "old\r\n");
    WriteFile("elsewhere.txt", "elsewhere\r\n");
    const TChildResult result = RunHeld(
        {"-a", "-o", PathOf("list.txt"), PathOf("hold")},
        [&] {
            std::filesystem::create_symlink(PathOf("elsewhere.txt"), FFolder / "link.tmp");
            std::filesystem::rename(FFolder / "link.tmp", FFolder / "list.txt");
        },
        "new\r\n");
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Errors, Report + Say(PathOf("list.txt"), OutputReplacedText) +
                                 "Unable to open output file.\n");
    EXPECT_EQ(ReadFile("elsewhere.txt"), "elsewhere\r\n");
    EXPECT_EQ(LinkTarget("list.txt"), PathOf("elsewhere.txt"));
}

// -------------------------------------------------------------------------------------------
// The list saved over by another program while the run reads it

struct TSaveCase {
    const char* Name;
    std::size_t ListLines;    // a list of more than 1 MiB is read in its turn, not ahead
    std::size_t InputsBefore; // small inputs between the FIFO and the list
    bool Locked;              // the new copy is locked by its writer
};

class TListSavedOverTest : public TCliOthersTest,
                           public ::testing::WithParamInterface<TSaveCase> {};

// An editor saves a new copy of the list over it (a rename) while the run waits for its turn
// to read it: the list's path is the output, so the run fails before anything is written, says
// so, and the copy now at the path stays exactly as its writer left it.
TEST_P(TListSavedOverTest, RunFailsAndLeavesTheNewCopy) {
    WriteList("list.txt", GetParam().ListLines);
    std::string copy;
    for (int i = 0; i < 1000; ++i) {
        copy += "copy" + std::to_string(i) + "\r\n";
    }
    copy += "\x1a"
            "after the marker\r\n";
    std::vector<std::string> args{"-o", PathOf("list.txt"), PathOf("hold")};
    for (std::size_t i = 0; i < GetParam().InputsBefore; ++i) {
        const std::string name = "small" + std::to_string(i) + ".txt";
        WriteFile(name, "s" + std::to_string(i) + "\r\n");
        args.push_back(PathOf(name));
    }
    args.push_back(PathOf("list.txt"));
    int lock = -1; // the copy's writer, holding it open (and locked) to the end
    const TChildResult result = RunHeld(
        args,
        [&] {
            WriteFile("copy.tmp", copy);
            lock = ::open(PathOf("copy.tmp").c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_GE(lock, 0);
            if (GetParam().Locked) {
                EXPECT_EQ(::flock(lock, LOCK_EX), 0);
            }
            std::filesystem::rename(FFolder / "copy.tmp", FFolder / "list.txt");
        },
        "held\r\n");
    ::close(lock);
    EXPECT_EQ(result.ExitStatus, 1);
    // A small list may have been read ahead before the rename; then the run finds it replaced
    // right before it would write.
    const std::string failure =
        Say(PathOf("list.txt"), ListReplacedText) + "Unable to read output file.\n";
    if (GetParam().ListLines < 100000) {
        EXPECT_TRUE(result.Errors == Loading + failure || result.Errors == Report + failure)
            << result.Errors;
    } else {
        EXPECT_EQ(result.Errors, Loading + failure);
    }
    EXPECT_TRUE(ReadFile("list.txt") == copy);
}

INSTANTIATE_TEST_SUITE_P(Saves, TListSavedOverTest,
                         ::testing::Values(TSaveCase{"ListAfterTheFifo", 1000000, 0, false},
                                           TSaveCase{"CopyLockedByItsWriter", 1000000, 0, true},
                                           TSaveCase{"ReadAhead", 1000, 0, false},
                                           TSaveCase{"ManySmallInputsBefore", 1000, 5000, false}),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// The same while the merge is written: a copy renamed over the list, and a line then added to
// the copy, are found right before the merge would take the list's place; both stay.
TEST_F(TCliOthersTest, ListSavedOverWhileWritingIsLeftAsSaved) {
    WriteList("list.txt", 2000000);
    WriteFile("new.txt", "new\r\n");
    TChildProcess child(ToolPath(),
                        {"-o", PathOf("list.txt"), PathOf("list.txt"), PathOf("new.txt")});
    ASSERT_TRUE(child.WaitForErrors(Report));
    WriteFile("copy.tmp", "saved by an editor\r\n");
    std::filesystem::rename(FFolder / "copy.tmp", FFolder / "list.txt");
    {
        std::ofstream append(FFolder / "list.txt", std::ios::binary | std::ios::app);
        append << "and a line added\r\n";
    }
    const TChildResult result = child.Finish();
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Errors,
              Report + Say(PathOf("list.txt"), ListReplacedText) + "Unable to read output file.\n");
    EXPECT_EQ(ReadFile("list.txt"), "saved by an editor\r\nand a line added\r\n");
    EXPECT_EQ(ReadFile("new.txt"), "new\r\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"list.txt", "new.txt"}));
}

// -------------------------------------------------------------------------------------------
// The list given as standard input

struct TStandardInputCase {
    const char* Name;
    std::string List;  // the list's bytes
    std::string Shell; // runs the tool ("$@") with the list as standard input
    int ExitStatus;
    std::string Errors; // "@" stands for the list's path
    std::string After;  // the list's bytes after the run
};

class TListAsStandardInputTest : public TCliOthersTest,
                                 public ::testing::WithParamInterface<TStandardInputCase> {};

// Standard input that reads the output file is the list named as an input: read whole, or the
// run fails and the list stays; replaced only whole.
TEST_P(TListAsStandardInputTest, IsTheOutputNamedAsAnInput) {
    const TStandardInputCase& c = GetParam();
    WriteFile("list.txt", c.List);
    WriteFile("new.txt", "new\r\n");
    TChildProcess child(
        "/bin/sh", {"-c", c.Shell, ToolPath(), "-o", PathOf("list.txt"), "-", PathOf("new.txt")});
    const TChildResult result = child.Finish();
    std::string errors = c.Errors;
    if (const auto at = errors.find('@'); at != std::string::npos) {
        errors.replace(at, 1, PathOf("list.txt"));
    }
    EXPECT_EQ(result.ExitStatus, c.ExitStatus);
    EXPECT_EQ(result.Errors, errors);
    EXPECT_TRUE(ReadFile("list.txt") == c.After) << ReadFile("list.txt");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"list.txt", "new.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, TListAsStandardInputTest,
    ::testing::Values(
        TStandardInputCase{"ReadWholeAndReplaced", "b\r\na\r\n", "exec \"$0\" \"$@\" < \"$2\"", 0,
                           FinishedReport(0), "a\r\nb\r\nnew\r\n"},
        TStandardInputCase{
            "MarkerInsideLeavesIt",
            "b\r\na\x1a"
            "c\r\n",
            "exec \"$0\" \"$@\" < \"$2\"", 1,
            Loading +
                "wexlin-cli: @: its text ends at an end-of-text byte (0x1A) at offset 4 with 3 "
                "bytes after it, so the list was not read whole and is left as it is\n"
                "Unable to read output file.\n",
            "b\r\na\x1a"
            "c\r\n"},
        TStandardInputCase{
            "NotFromItsStartLeavesIt", "b\r\na\r\n",
            "{ dd bs=1 count=3 of=/dev/null 2>/dev/null; exec \"$0\" \"$@\"; } < \"$2\"", 1,
            Loading +
                "wexlin-cli: @: standard input does not start at the list's first byte, so the "
                "list was not read whole and is left as it is\nUnable to read output file.\n",
            "b\r\na\r\n"}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// -------------------------------------------------------------------------------------------
// A private list on a file system without unnamed files, watched by another user

// Another user who watches a folder and opens every name the moment it appears there, as a
// program of hers could: a child process that runs as her, until Stop. It counts the names it
// saw appear and the bytes it could read from any of them.
class TFolderWatcher {
public:
    TFolderWatcher(const TTestUser& user, const std::string& folder) {
        int ready[2] = {-1, -1};
        int stop[2] = {-1, -1};
        int results[2] = {-1, -1};
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0 ||
            ::pipe2(results, O_CLOEXEC) != 0) {
            return;
        }
        FPid = ::fork();
        if (FPid == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            ::close(results[0]);
            Watch(user, folder, ready[1], stop[0], results[1]);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        ::close(results[1]);
        FStop = stop[1];
        FResults = results[0];
        char answer = 0;
        FWatching = FPid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'w';
        ::close(ready[0]);
    }
    ~TFolderWatcher() { Stop(); }
    TFolderWatcher(const TFolderWatcher&) = delete;
    TFolderWatcher& operator=(const TFolderWatcher&) = delete;

    bool Watching() const noexcept { return FWatching; }

    // Ends the watch; what it saw.
    struct TSeen {
        long Names = 0;
        long BytesRead = 0;
    };
    TSeen Stop() {
        if (FPid > 0) {
            ::close(FStop);
            long counts[2] = {0, 0};
            if (::read(FResults, counts, sizeof counts) == sizeof counts) {
                FSeen = {counts[0], counts[1]};
            }
            ::close(FResults);
            ::waitpid(FPid, nullptr, 0);
            FPid = -1;
        }
        return FSeen;
    }

private:
    // The child's side: system calls and fixed buffers only.
    [[noreturn]] static void Watch(const TTestUser& user, const std::string& folder, int ready,
                                   int stop, int results) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.Gid()) != 0 ||
            ::setuid(user.Uid()) != 0) {
            ::_exit(1);
        }
        const int watch = ::inotify_init1(IN_CLOEXEC);
        if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            ::_exit(1);
        }
        if (::write(ready, "w", 1) != 1) {
            ::_exit(1);
        }
        long counts[2] = {0, 0};
        alignas(inotify_event) char events[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        char path[PATH_MAX];
        // Each file she could open stays open: what its owner writes into it later, she reads
        // through it at the end, whatever its mode has become by then.
        int opened[256];
        std::size_t openCount = 0;
        for (;;) {
            pollfd waits[2] = {{watch, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                continue;
            }
            if (waits[0].revents == 0 && waits[1].revents != 0) {
                break;
            }
            const ssize_t got = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0) {
                    continue;
                }
                ++counts[0];
                std::snprintf(path, sizeof path, "%s/%s", folder.c_str(), event->name);
                const int file = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (file >= 0 && openCount < std::size(opened)) {
                    opened[openCount++] = file;
                }
            }
        }
        char bytes[4096];
        for (std::size_t i = 0; i < openCount; ++i) {
            for (ssize_t part = 0; (part = ::read(opened[i], bytes, sizeof bytes)) > 0;) {
                counts[1] += part;
            }
            ::close(opened[i]);
        }
        const bool written = ::write(results, counts, sizeof counts) == sizeof counts;
        ::_exit(written ? 0 : 1);
    }

    pid_t FPid = -1;
    int FStop = -1;
    int FResults = -1;
    bool FWatching = false;
    TSeen FSeen;
};

// Root's list, readable by root alone, merged in place on a FUSE mount, where the merge is
// written under a hidden name beside the list, in a folder that others may read. Another user
// who opens every new name there at once reads nothing of the merge, in any of the runs; the
// list keeps its owner and mode, and she cannot read it after.
TEST_F(TCliOthersTest, PrivateListOnFuseStaysPrivateWhileReplaced) {
    const TTestUser user;
    if (!user.Made()) {
        GTEST_SKIP() << user.WhyNot();
    }
    ASSERT_EQ(::chmod(FFolder.c_str(), 0755), 0);
    const TFuseFolder fuse(FFolder / "source", FFolder / "mount");
    if (!fuse.Mounted()) {
        GTEST_SKIP() << fuse.WhyNot();
    }
    ASSERT_EQ(::chmod(PathOf("source").c_str(), 0755), 0);
    WriteList("mount/list.txt", 50000);
    ASSERT_EQ(::chmod(PathOf("mount/list.txt").c_str(), 0600), 0);
    std::string expected = ReadFile("mount/list.txt");
    WriteFile("new.txt", "new\r\n");
    {
        TChildProcess sort("/bin/sh", {"-c", "LC_ALL=C sort \"$0\" \"$1\"",
                                       PathOf("mount/list.txt"), PathOf("new.txt")});
        expected = sort.Finish().Output;
    }
    TFolderWatcher watcher(user, PathOf("mount"));
    ASSERT_TRUE(watcher.Watching());
    constexpr int Runs = 8;
    for (int run = 0; run < Runs; ++run) {
        const TChildResult result =
            Run({"-o", PathOf("mount/list.txt"), PathOf("mount/list.txt"), PathOf("new.txt")});
        EXPECT_EQ(result.ExitStatus, 0) << result.Errors;
        EXPECT_EQ(result.Errors, FinishedReport(run == 0 ? 0 : 1));
    }
    const TFolderWatcher::TSeen seen = watcher.Stop();
    // Each run made a hidden name and renamed it over the list: she saw both appear.
    EXPECT_GE(seen.Names, 2 * Runs);
    EXPECT_EQ(seen.BytesRead, 0);
    EXPECT_TRUE(ReadFile("mount/list.txt") == expected);
    struct stat info {};
    ASSERT_EQ(::stat(PathOf("mount/list.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, 0u);
    const TChildResult hers = user.Run("/bin/cat", {PathOf("mount/list.txt")});
    EXPECT_NE(hers.ExitStatus, 0);
    EXPECT_EQ(hers.Output, "");
    EXPECT_EQ(ReadFile("new.txt"), "new\r\n");
}

} // namespace
