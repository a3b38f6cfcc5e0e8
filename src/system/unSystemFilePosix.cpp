// The system's files on POSIX systems (open, read, write, flock, rename and their kin).
#include "unSystemFile.h"

#include "unInOutError.h"
#include "unSystemFileCommon.h"

#include <acl/libacl.h>
#include <atomic>
#include <attr/libattr.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>

struct THandleState {
    struct stat Info {};
    bool Known = false;
};

namespace {

std::string ParentFolder(const std::string& path) {
    return ParentFolder(path, PosixPaths);
}

std::int64_t Nanoseconds(const timespec& time) noexcept {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

THandleState StateOf(int handle) noexcept {
    THandleState state;
    state.Known = ::fstat(handle, &state.Info) == 0;
    return state;
}

TFileIdentity IdentityFrom(const struct stat& info) noexcept {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size), Nanoseconds(info.st_mtim),
            Nanoseconds(info.st_ctim)};
}

bool IsFolder(const std::string& path) noexcept {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Wexlin's code for a failed system call. A missing name is 2 when its folder exists and 3 when
// the folder is missing too, so the user can tell a typo in the name from one in the folder.
std::int32_t CodeOf(int error, const std::string& path) {
    switch (error) {
    case ENOENT:
        return IsFolder(ParentFolder(path)) ? ioc::FileNotFound : ioc::PathNotFound;
    case ENOTDIR:
        return ioc::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ioc::AccessDenied;
    case EMFILE:
    case ENFILE:
        return ioc::TooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ioc::DiskFull;
    case EPIPE:
        return ioc::BrokenPipe;
    case ENAMETOOLONG:
        return ioc::NameTooLong;
    default:
        return ioc::SystemErrorBase + error;
    }
}

[[noreturn]] void Fail(int error, const std::string& path = {}) {
    throw EInOutError(CodeOf(error, path), error);
}

void CheckPathLength(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        throw EInOutError(ioc::NameTooLong);
    }
}

// A reader that has gone away, or a limit on the size of files, must show as a failed write
// (109, 112), not end the process before it can tell.
void IgnoreWriteSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::signal(SIGPIPE, SIG_IGN);
        std::signal(SIGXFSZ, SIG_IGN);
    });
}

// The transfers of an ordinary file, at the place given. The C library's pread and pwrite are
// points where a thread may be cancelled: in a process with more than one thread each call
// switches that on and off again around the system call. No thread of Wexlin is ever cancelled,
// so where the offset fits in one argument of the call they go to the system directly.
ssize_t ReadAt(int handle, std::uint8_t* buffer, std::size_t size, std::uint64_t offset) noexcept {
#if defined(__linux__) && defined(__LP64__)
    return static_cast<ssize_t>(
        ::syscall(SYS_pread64, handle, buffer, size, static_cast<off_t>(offset)));
#else
    return ::pread(handle, buffer, size, static_cast<off_t>(offset));
#endif
}

ssize_t WriteAt(int handle, const std::uint8_t* bytes, std::size_t size,
                std::uint64_t offset) noexcept {
#if defined(__linux__) && defined(__LP64__)
    return static_cast<ssize_t>(
        ::syscall(SYS_pwrite64, handle, bytes, size, static_cast<off_t>(offset)));
#else
    return ::pwrite(handle, bytes, size, static_cast<off_t>(offset));
#endif
}

// Closes a handle that failed half-way through its open.
struct THandleGuard {
    int Handle;
    ~THandleGuard() {
        if (Handle >= 0) {
            ::close(Handle);
        }
    }
    int Release() noexcept { return std::exchange(Handle, -1); }
};

int OpenHandle(const std::string& path, int flags) {
    CheckPathLength(path);
    int handle = -1;
    do {
        handle = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        Fail(errno, path);
    }
    return handle;
}

std::string HiddenNameBeside(const std::string& target) {
    return HiddenNameBeside(target, PosixPaths, static_cast<std::uint64_t>(::getpid()));
}

bool IsFifo(const std::string& path) noexcept {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// A FIFO's open waits for the other side, as long as that takes. Opened without waiting, a
// reader gets its handle at once and waits in its reads, where the stop request is looked at; a
// writer is refused (ENXIO) while no reader is there, and tries again in steps.
int OpenFifo(const std::string& path, int access, const TStopRequest* stop) {
    CheckPathLength(path);
    for (;;) {
        const int handle = ::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC);
        if (handle >= 0) {
            THandleGuard guard{handle};
            const int flags = ::fcntl(handle, F_GETFL);
            if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                Fail(errno);
            }
            return guard.Release();
        }
        if (errno == ENXIO) {
            FailIfStopped(stop);
            std::this_thread::sleep_for(std::chrono::milliseconds(WaitStepMs / 2));
        } else if (errno != EINTR) {
            Fail(errno, path);
        }
    }
}

// The sharing rule on a system without sharing modes: advisory locks, taken without waiting.
// Readers share, a writer is alone, so two Wexlins never write one file at once and none
// empties a file another is reading. Only ordinary files are locked: devices and pipes are
// shared by nature.
void LockOrdinaryFile(int handle, bool exclusive) {
    if (::flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            throw EInOutError(ioc::SharingViolation);
        }
        Fail(errno);
    }
}

// Reading a file in 128-byte transfers asks the system, at every one, whether the file's access
// time is due: about a seventh of what each read costs. Reading the lists leaves their access
// time alone then, as backup and archive tools do. Only the file's owner may ask this; for
// anyone else the reads stay as they were.
void SkipAccessTime(int handle) noexcept {
#if defined(O_NOATIME)
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags >= 0) {
        static_cast<void>(::fcntl(handle, F_SETFL, flags | O_NOATIME));
    }
#else
    static_cast<void>(handle);
#endif
}

void LockShared(int handle, bool exclusive) {
    struct stat info {};
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    LockOrdinaryFile(handle, exclusive);
}

} // namespace

// Pipes, FIFOs, terminals and other devices can keep a read or a write waiting for good: with a
// stop request they wait in steps. A FIFO is always waited for that way, since its reader was
// opened without waiting for a writer, and a plain read would take the missing writer for the
// end of the input.
//
// An ordinary file that this object opened is read and written at a place it keeps itself: a
// transfer that names its place leaves the file's own position alone, and so skips the lock the
// system holds around that position while the process has more than one thread. The standard
// streams keep the shared position, which other programs may read or move.
TSystemFile::TSystemFile(int handle, bool owned, const TStopRequest* stop) noexcept
    : TSystemFile(handle, owned, stop, StateOf(handle)) {}

TSystemFile::TSystemFile(int handle, bool owned, const TStopRequest* stop,
                         const THandleState& state) noexcept
    : FHandle(handle), FOwned(owned), FStop(stop) {
    if (!state.Known) {
        return;
    }
    if (S_ISREG(state.Info.st_mode)) {
        FRegular = true;
        FPositional = owned;
    } else {
        FWaitable = stop != nullptr || S_ISFIFO(state.Info.st_mode);
    }
}

TSystemFile::~TSystemFile() {
    if (FOwned && FHandle >= 0) {
        ::close(FHandle);
    }
}

// Opened without waiting, so that a FIFO's open does not wait for a writer (its reads do, where
// the stop request is looked at); anything but an ordinary file is then made to wait in its
// reads again, as a plain open would have made it.
TSystemFile TSystemFile::OpenRead(const std::string& path, const TStopRequest* stop) {
    THandleGuard guard{OpenHandle(path, O_RDONLY | O_NONBLOCK)};
    const THandleState state = StateOf(guard.Handle);
    if (!state.Known) {
        Fail(errno);
    }
    if (S_ISDIR(state.Info.st_mode)) {
        throw EInOutError(ioc::AccessDenied);
    }
    if (S_ISREG(state.Info.st_mode)) {
        LockOrdinaryFile(guard.Handle, false);
        SkipAccessTime(guard.Handle);
    } else {
        const int flags = ::fcntl(guard.Handle, F_GETFL);
        if (flags < 0 || ::fcntl(guard.Handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            Fail(errno);
        }
    }
    TSystemFile file(guard.Release(), true, stop, state);
    file.FOpenedAs = IdentityFrom(state.Info);
    return file;
}

// Appending reads the file's tail too, so it asks for both; a FIFO is only written, since a
// FIFO opened for both would be its own reader.
TSystemFile TSystemFile::OpenWrite(const std::string& path, bool create, const TStopRequest* stop) {
    IgnoreWriteSignals();
    if (IsFifo(path)) {
        return TSystemFile(OpenFifo(path, O_WRONLY, stop), true, stop);
    }
    THandleGuard guard{OpenHandle(path, create ? (O_WRONLY | O_CREAT) : O_RDWR)};
    LockShared(guard.Handle, true);
    return TSystemFile(guard.Release(), true, stop);
}

TSystemFile TSystemFile::CreateTemporary(const std::string& folder) {
    CheckPathLength(folder);
    IgnoreWriteSignals();
    int handle = -1;
    if (PreferUnnamedFiles.load(std::memory_order_relaxed)) {
        handle = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    }
    if (handle < 0 && (!PreferUnnamedFiles.load(std::memory_order_relaxed) || errno == EOPNOTSUPP ||
                       errno == EISDIR || errno == EINVAL)) {
        // No unnamed files here: a hidden name, given up at once.
        for (;;) {
            const std::string name = HiddenNameBeside(folder + "/run");
            handle = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (handle >= 0) {
                ::unlink(name.c_str());
                break;
            }
            if (errno != EEXIST) {
                break;
            }
        }
    }
    if (handle < 0) {
        Fail(errno, folder + "/run");
    }
    return TSystemFile(handle, true, nullptr);
}

// An ordinary file given as standard input is known by its identity too, like a file opened
// by name, so a run can tell the list it is to replace among its inputs.
TSystemFile TSystemFile::StandardInput(const TStopRequest* stop) {
    const THandleState state = StateOf(STDIN_FILENO);
    TSystemFile file(STDIN_FILENO, false, stop, state);
    if (state.Known && S_ISREG(state.Info.st_mode)) {
        file.FOpenedAs = IdentityFrom(state.Info);
    }
    return file;
}

TSystemFile TSystemFile::StandardOutput(const TStopRequest* stop) {
    IgnoreWriteSignals();
    return TSystemFile(STDOUT_FILENO, false, stop);
}

TSystemFile::TKind TSystemFile::Kind() const {
    struct stat info {};
    if (FHandle < 0 || ::fstat(FHandle, &info) != 0) {
        return TKind::Unknown;
    }
    if (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) {
        return TKind::DiskFile;
    }
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        return TKind::Pipe;
    }
    if (S_ISCHR(info.st_mode)) {
        return TKind::CharDevice;
    }
    return TKind::Unknown;
}

// A handle's file does not change its type.
bool TSystemFile::IsRegularFile() const {
    return FHandle >= 0 && FRegular;
}

TFileIdentity TSystemFile::Identity() const {
    struct stat info {};
    if (::fstat(FHandle, &info) != 0) {
        Fail(errno);
    }
    return IdentityFrom(info);
}

void TSystemFile::WaitUntilReady(bool forWriting) const {
    if (!FWaitable) {
        return;
    }
    pollfd ready{FHandle, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    for (;;) {
        FailIfStopped(FStop);
        // Ready, hung up or failed: the transfer itself tells which.
        const int count = ::poll(&ready, 1, WaitStepMs);
        if (count > 0) {
            return;
        }
        if (count < 0 && errno != EINTR) {
            Fail(errno);
        }
    }
}

std::size_t TSystemFile::Read(std::uint8_t* buffer, std::size_t size) {
    // Once the run is aborted nothing more of its input is needed, however much there is.
    FailIfStopped(FStop);
    for (;;) {
        WaitUntilReady(false);
        const ssize_t got =
            FPositional ? ReadAt(FHandle, buffer, size, FOffset) : ::read(FHandle, buffer, size);
        if (got >= 0) {
            FOffset += static_cast<std::uint64_t>(got);
            return static_cast<std::size_t>(got);
        }
        if (errno == EPIPE) {
            return 0;
        }
        if (errno != EINTR) {
            Fail(errno);
        }
    }
}

std::size_t TSystemFile::ReadFrom(std::uint64_t offset, std::uint8_t* buffer,
                                  std::size_t size) const {
    FailIfStopped(FStop);
    for (;;) {
        const ssize_t got = ReadAt(FHandle, buffer, size, offset);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            Fail(errno);
        }
    }
}

void TSystemFile::Write(const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        WaitUntilReady(true);
        const ssize_t put =
            FPositional ? WriteAt(FHandle, bytes, size, FOffset) : ::write(FHandle, bytes, size);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(errno);
        }
        if (put == 0) {
            throw EInOutError(ioc::DiskFull);
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
        FOffset += static_cast<std::uint64_t>(put);
    }
}

std::uint64_t TSystemFile::Size() const {
    struct stat info {};
    if (::fstat(FHandle, &info) != 0) {
        Fail(errno);
    }
    return static_cast<std::uint64_t>(info.st_size);
}

void TSystemFile::Seek(std::uint64_t position) {
    if (FPositional) {
        FOffset = position;
        return;
    }
    if (::lseek(FHandle, static_cast<off_t>(position), SEEK_SET) < 0) {
        Fail(errno);
    }
}

std::uint64_t TSystemFile::Position() const noexcept {
    if (FPositional) {
        return FOffset;
    }
    const off_t here = ::lseek(FHandle, 0, SEEK_CUR);
    return here < 0 ? 0 : static_cast<std::uint64_t>(here);
}

void TSystemFile::ReadSoon(std::uint64_t position, std::size_t size) const noexcept {
    ::posix_fadvise(FHandle, static_cast<off_t>(position), static_cast<off_t>(size),
                    POSIX_FADV_WILLNEED);
}

// Linux starts the write-out of a range on request; elsewhere the system's own write-back has to
// do.
void TSystemFile::WriteOutSoon() const noexcept {
#ifdef __linux__
    ::sync_file_range(FHandle, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

#if defined(__linux__) && defined(SYS_close_range)
namespace {

int CloseRange(unsigned first, unsigned last) noexcept {
    return first > last ? 0 : static_cast<int>(::syscall(SYS_close_range, first, last, 0U));
}

} // namespace

// The copy of the process's table that unshare gives holds every file open at that moment:
// close_range drops all but the transfers' file and the standard streams. Without close_range
// the copies would stay open as long as the thread, so the table is then not made at all.
TSoleFileTable::TSoleFileTable(const TSystemFile& file) noexcept {
    if (file.FHandle >= 0) {
        MakeOwn(file.FHandle);
        if (FActive && file.FPositional && file.FRegular) {
            ReadThroughOwnOpening(file.FHandle);
        }
    }
}

// Several threads that read one file through one opening of it (one handle and its copies)
// share what the system keeps of that opening, and every read writes its read-ahead state
// there: with eight readers each 128-byte read costs nearly twice what it costs a thread that
// reads alone. A reader of a file opened for reading alone therefore opens the file once more
// for itself, through the handle (the file, not whatever its name names by now), and reads
// through that opening under the same number in its own table. Its transfers name their place,
// so they read what they read through the shared opening; the lock stays with the owner's
// opening. Where the file cannot be opened again, the thread goes on with the shared one.
void TSoleFileTable::ReadThroughOwnOpening(int handle) noexcept {
#ifndef __SANITIZE_THREAD__
    // ThreadSanitizer would take the number given to another opening for a close of the file
    // under the owner's reads, as with the files opened in a table of their own.
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) {
        return;
    }
    const std::string self = "/proc/thread-self/fd/" + std::to_string(handle);
    const int kept = O_RDONLY | O_CLOEXEC | (flags & O_NOATIME);
    int own = ::open(self.c_str(), kept);
    if (own < 0 && (flags & O_NOATIME) != 0) {
        own = ::open(self.c_str(), kept & ~O_NOATIME);
    }
    if (own < 0) {
        return;
    }
    struct stat was {};
    struct stat now {};
    if (::fstat(handle, &was) == 0 && ::fstat(own, &now) == 0 && was.st_dev == now.st_dev &&
        was.st_ino == now.st_ino) {
        static_cast<void>(::dup3(own, handle, O_CLOEXEC));
    }
    ::close(own);
#else
    static_cast<void>(handle);
#endif
}

// ThreadSanitizer keeps one table of handles for the whole process: the same number given to two
// files at once by two threads' own tables looks to it like a file closed under another thread's
// reads. Under it, a thread that opens files of its own goes on sharing the process's table.
TSoleFileTable::TSoleFileTable() noexcept {
#ifndef __SANITIZE_THREAD__
    MakeOwn(NoFileHandle);
#endif
}

void TSoleFileTable::MakeOwn(int kept) noexcept {
    constexpr unsigned FirstOther = 3; // after the standard streams
    if (CloseRange(~0U, ~0U) != 0 || ::unshare(CLONE_FILES) != 0) {
        return;
    }
    if (kept < static_cast<int>(FirstOther)) {
        CloseRange(FirstOther, ~0U);
    } else {
        const auto own = static_cast<unsigned>(kept);
        CloseRange(FirstOther, own - 1);
        CloseRange(own + 1, ~0U);
    }
    FActive = true;
}

// The thread's table goes with the thread, but only after a join has already returned: its
// holds are given up here, while the owner still waits for the thread.
TSoleFileTable::~TSoleFileTable() {
    if (FActive) {
        CloseRange(0, ~0U);
    }
}
#else
TSoleFileTable::TSoleFileTable(const TSystemFile&) noexcept {}
TSoleFileTable::TSoleFileTable() noexcept {}
void TSoleFileTable::ReadThroughOwnOpening(int) noexcept {}
TSoleFileTable::~TSoleFileTable() = default;
#endif

void TSystemFile::Truncate() {
    const off_t here = FPositional ? static_cast<off_t>(FOffset) : ::lseek(FHandle, 0, SEEK_CUR);
    if (here < 0 || ::ftruncate(FHandle, here) != 0) {
        Fail(errno);
    }
}

void TSystemFile::FlushToDisk() {
    if (::fdatasync(FHandle) != 0 && errno != EINVAL && errno != EROFS) {
        Fail(errno);
    }
}

void TSystemFile::Close() {
    const int handle = std::exchange(FHandle, -1);
    if (std::exchange(FOwned, false) && handle >= 0 && ::close(handle) != 0 && errno != EINTR) {
        Fail(errno);
    }
}

bool IsExistingFile(const std::string& path) noexcept {
    if (path.empty()) {
        return false;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return !S_ISDIR(info.st_mode);
    }
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) {
        return false;
    }
    // The name could not be looked at directly (a folder on the way may not be searchable): look
    // for it in its folder's listing instead.
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(ParentFolder(path).c_str()),
                                                     ::closedir);
    if (!folder || name.empty()) {
        return false;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        if (name == entry->d_name) {
            return entry->d_type != DT_DIR;
        }
    }
    return false;
}

std::optional<std::uint64_t> OrdinaryFileSize(const std::string& path) noexcept {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

bool IsOwnedByThisUser(const std::string& path) noexcept {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

namespace {

// A file made unnamed gets its name through the process's view of its own handles.
bool CanNameUnnamedFiles() noexcept {
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

} // namespace

bool RefusesNewFiles(std::int32_t code) noexcept {
    return code == ioc::AccessDenied;
}

std::string SystemFailureText(std::int32_t systemError) {
    return systemError > 0 ? std::string(std::strerror(systemError)) : std::string();
}

void RemoveFileNow(const char* name) noexcept {
    ::unlink(name);
}

namespace {

// A folder held open to make, name and rename files in, whatever happens to its path meanwhile.
int OpenFolder(const std::string& folder) noexcept {
    int handle = -1;
    do {
        handle = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    return handle;
}

void CloseHandle(int& handle) noexcept {
    if (handle >= 0) {
        ::close(std::exchange(handle, -1));
    }
}

// What the name in the folder is now, the entry itself and, for a link, what it leads to.
TPathIdentity EntryIdentity(int folder, const std::string& name) noexcept {
    TPathIdentity identity;
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return identity;
    }
    identity.Name = IdentityFrom(info);
    identity.Link = S_ISLNK(info.st_mode);
    if (!identity.Link) {
        identity.File = identity.Name;
    } else if (::fstatat(folder, name.c_str(), &info, 0) == 0) {
        identity.File = IdentityFrom(info);
    }
    return identity;
}

// The name leads to what it led to, or has nothing now: a name that was free may be taken by
// nobody else meanwhile, nor a link put there. A file removed meanwhile leaves a free name.
bool StillNamed(const TPathIdentity& now, const TPathIdentity& then) noexcept {
    return !now.Name || (then.Name && now.SameAs(then));
}

} // namespace

// The path's folder is opened, and the name looked at within it: a link is followed only
// through the open of the name, where the system applies its own rules for links in shared
// folders, and the file it gives must be the one the link leads to.
TSystemFile TReplacement::Open(const std::string& path, const TStopRequest* stop,
                               const std::optional<TFileIdentity>& asRead,
                               const std::optional<TPathIdentity>& namedAs) {
    Discard();
    CheckPathLength(path);
    const auto inPlace = [&] {
        Discard();
        TSystemFile file = TSystemFile::OpenWrite(path, true, stop);
        if (namedAs) {
            CheckOpenedAsNamed(file, path, *namedAs, true);
        }
        if (file.IsRegularFile()) {
            file.Truncate();
        }
        return file;
    };
    const std::string name = BaseName(path, PosixPaths);
    FPathFolder = OpenFolder(ParentFolder(path));
    if (FPathFolder < 0 || name.empty() || name == "." || name == "..") {
        return inPlace(); // a missing folder, a bad path, a folder named: the open tells
    }
    FPathName = name;
    const TPathIdentity now = EntryIdentity(FPathFolder, name);
    if (namedAs && !StillNamed(now, *namedAs)) {
        Discard();
        throw EInOutError(ioc::FileReplaced);
    }
    FNamedAs = now;
    std::string target = path;
    if (now.Link) {
        // The link stays a link, and the file it points to gets the new content. A link to
        // nothing is written through, as it always was.
        const std::unique_ptr<char, decltype(&std::free)> resolved(
            ::realpath(path.c_str(), nullptr), &std::free);
        if (!resolved || !now.File) {
            return inPlace();
        }
        target = resolved.get();
        FFolder = OpenFolder(ParentFolder(target));
        FName = BaseName(target, PosixPaths);
    } else {
        FFolder = ::fcntl(FPathFolder, F_DUPFD_CLOEXEC, 0);
        FName = name;
    }
    struct stat info {};
    const bool exists =
        FFolder >= 0 && ::fstatat(FFolder, FName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (FFolder < 0 || (exists && !S_ISREG(info.st_mode)) || (!exists && errno != ENOENT)) {
        return inPlace(); // a device, a FIFO, a folder or a bad path: the open tells
    }
    IgnoreWriteSignals();
    if (exists) {
        // Opened for writing though nothing is written to it: that asks for the right to write
        // it, and takes the writer's lock. A name that is no link must not become one.
        int handle = -1;
        do {
            handle = ::openat(FPathFolder, name.c_str(),
                              O_WRONLY | O_NOCTTY | O_CLOEXEC | (now.Link ? 0 : O_NOFOLLOW));
        } while (handle < 0 && errno == EINTR);
        if (handle < 0) {
            const int error = errno;
            Discard();
            if (error == ELOOP) {
                throw EInOutError(ioc::FileReplaced);
            }
            Fail(error, path);
        }
        THandleGuard guard{handle};
        struct stat opened {};
        const bool known = ::fstat(handle, &opened) == 0;
        if (!known || !IdentityFrom(opened).SameFile(IdentityFrom(info)) ||
            (now.File && !IdentityFrom(opened).SameFile(*now.File))) {
            const int error = errno;
            Discard();
            if (!known) {
                Fail(error);
            }
            throw EInOutError(ioc::FileReplaced);
        }
        LockShared(handle, true);
        FOriginal = TSystemFile(guard.Release(), true, nullptr);
        FAsRead = asRead;
    }
    return BeginBeside(target, exists, stop);
}

// Made readable by its owner alone while it has a name that others could open: only once the
// old file's owner, mode and access list are copied does anyone else get to read it. A file that
// takes a free name gets the usual mode, which the umask shapes.
TSystemFile TReplacement::CreateBeside(const std::string& target, const TStopRequest* stop) {
    const mode_t mode = FOriginal.IsOpen() ? 0600 : 0666;
    int handle = -1;
    if (TSystemFile::PreferUnnamedFiles.load(std::memory_order_relaxed) && CanNameUnnamedFiles()) {
        handle = ::openat(FFolder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        // Some file systems cannot make unnamed files: a hidden name serves there instead.
        if (handle < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            Fail(errno, target);
        }
    }
    while (handle < 0) {
        FTempPath = HiddenNameBeside(target);
        NoteUnfinishedFile(FTempPath);
        handle = ::openat(FFolder, BaseName(FTempPath, PosixPaths).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (handle < 0) {
            const int error = errno;
            ForgetUnfinishedFile(FTempPath);
            FTempPath.clear();
            if (error != EEXIST) {
                Fail(error, target);
            }
        }
    }
    CopyOwnership(handle);
    return TSystemFile(handle, true, stop);
}

// The new file keeps the old one's owner and group where the process may give them away, and
// its mode, access control list and extended attributes (with the libraries made for copying
// them, which leave out what may not be copied and what belongs to the file system). Where the
// list cannot be copied, the mode alone is. A file that did not exist gets the usual ones.
void TReplacement::CopyOwnership(TFileHandle handle) const noexcept {
    struct stat old {};
    if (!FOriginal.IsOpen() || ::fstat(FOriginal.FHandle, &old) != 0) {
        return;
    }
    struct stat made {};
    if (::fstat(handle, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
        if (::fchown(handle, old.st_uid, old.st_gid) != 0) {
            [[maybe_unused]] const int groupOnly =
                ::fchown(handle, static_cast<uid_t>(-1), old.st_gid);
        }
    }
    // Set after the owner: a change of owner clears the set-user and set-group bits.
    if (::perm_copy_fd(FTarget.c_str(), FOriginal.FHandle, FTempPath.c_str(), handle, nullptr) !=
        0) {
        [[maybe_unused]] const int mode = ::fchmod(handle, old.st_mode & 07777);
    }
    [[maybe_unused]] const int attributes =
        ::attr_copy_fd(FTarget.c_str(), FOriginal.FHandle, FTempPath.c_str(), handle,
                       ::attr_copy_check_permissions, nullptr);
}

// An unnamed new file gets a hidden name beside the target first, from which the rename moves
// it: a name that is taken is tried again with another.
void TReplacement::NameBeside(TFileHandle handle) {
    for (;;) {
        FTempPath = HiddenNameBeside(FTarget);
        NoteUnfinishedFile(FTempPath);
        const std::string self = "/proc/self/fd/" + std::to_string(handle);
        if (::linkat(AT_FDCWD, self.c_str(), FFolder, BaseName(FTempPath, PosixPaths).c_str(),
                     AT_SYMLINK_FOLLOW) == 0) {
            return;
        }
        const int error = errno;
        ForgetUnfinishedFile(FTempPath);
        FTempPath.clear();
        if (error != EEXIST) {
            Fail(error, FTarget);
        }
    }
}

// The path as given must still lead where it led at the open, through the same name or link,
// and the target's name must still be the old file.
void TReplacement::CheckStillNamed() const {
    if (FNamedAs && !StillNamed(EntryIdentity(FPathFolder, FPathName), *FNamedAs)) {
        throw EInOutError(ioc::FileReplaced);
    }
    if (FOriginal.IsOpen()) {
        const TPathIdentity target = EntryIdentity(FFolder, FName);
        if (!target.Name || target.Link || !target.Name->SameFile(FOriginal.Identity())) {
            throw EInOutError(ioc::FileReplaced);
        }
    }
}

// The abort request and the old file are looked at last, right before the exchange, which is
// the one step that cannot be taken back.
void TReplacement::Commit(TSystemFile& written) {
    if (!FActive) {
        return;
    }
    try {
        if (FTempPath.empty() && FOriginal.IsOpen()) {
            NameBeside(written.FHandle);
        }
        // Another program may have put a file or a link of its own at the path since the open:
        // that one is not ours to replace, nor is a file that a new link leads to.
        CheckStillNamed();
        CheckUnchanged();
        FailIfStopped(written.FStop);
        if (!FOriginal.IsOpen()) {
            // A name that was free at the open is taken only if it is still free.
            int linked = 0;
            if (FTempPath.empty()) {
                const std::string self = "/proc/self/fd/" + std::to_string(written.FHandle);
                linked =
                    ::linkat(AT_FDCWD, self.c_str(), FFolder, FName.c_str(), AT_SYMLINK_FOLLOW);
            } else {
                linked = ::linkat(FFolder, BaseName(FTempPath, PosixPaths).c_str(), FFolder,
                                  FName.c_str(), 0);
            }
            if (linked == 0) {
                Discard();
                return;
            }
            if (errno == EEXIST) {
                throw EInOutError(ioc::FileReplaced);
            }
            if (FTempPath.empty()) {
                Fail(errno, FTarget);
            }
            // A file system without hard links: the rename below takes the name.
        }
        if (::renameat(FFolder, BaseName(FTempPath, PosixPaths).c_str(), FFolder, FName.c_str()) !=
            0) {
            Fail(errno, FTarget);
        }
        ForgetUnfinishedFile(FTempPath);
        FTempPath.clear();
    } catch (...) {
        Discard();
        throw;
    }
    Discard();
}

// The name goes before the note of it: a second interrupt meanwhile still finds it noted.
void TReplacement::Discard() noexcept {
    if (!FTempPath.empty()) {
        const std::string name = BaseName(FTempPath, PosixPaths);
        if (FFolder < 0 || ::unlinkat(FFolder, name.c_str(), 0) != 0) {
            ::unlink(FTempPath.c_str());
        }
        ForgetUnfinishedFile(FTempPath);
        FTempPath.clear();
    }
    FActive = false;
    FAsRead.reset();
    FNamedAs.reset();
    FTarget.clear();
    FName.clear();
    FPathName.clear();
    CloseHandle(FFolder);
    CloseHandle(FPathFolder);
    if (FOriginal.IsOpen()) {
        try {
            FOriginal.Close();
        } catch (...) {
            // Releasing a handle that was never written: nothing of the file depends on it.
        }
    }
}

void CheckWritable(const std::string& path) {
    if (path.empty()) {
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY ||
            TSystemFile::StandardOutput().Kind() == TSystemFile::TKind::Unknown) {
            throw EInOutError(ioc::UnknownObjectKind);
        }
        return;
    }
    CheckPathLength(path);
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode) || ::access(path.c_str(), W_OK) != 0) {
            throw EInOutError(ioc::AccessDenied);
        }
        return;
    }
    if (errno != ENOENT) {
        Fail(errno, path);
    }
    const std::string folder = ParentFolder(path);
    if (!IsFolder(folder)) {
        throw EInOutError(ioc::PathNotFound);
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        throw EInOutError(ioc::AccessDenied);
    }
}

void CheckReplaceable(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    try {
        // A new file made and given up at once, as the write phase would make it.
        TReplacement probe;
        const TSystemFile made = probe.Open(path, nullptr, IdentityFrom(info));
    } catch (const EInOutError& error) {
        if (error.Code == ioc::AccessDenied) {
            throw;
        }
    }
}

std::optional<TFileIdentity> IdentityOf(const std::string& path) noexcept {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return IdentityFrom(info);
}

TPathIdentity PathIdentityOf(const std::string& path) noexcept {
    return path.empty() ? TPathIdentity{} : EntryIdentity(AT_FDCWD, path);
}

std::optional<TFileIdentity> IdentityOfStandardInput() noexcept {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return IdentityFrom(info);
}

bool StandardInputAtStart() noexcept {
    const off_t here = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    return here <= 0;
}

std::string DefaultTemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string("/tmp");
}

const char* DefaultTemporaryFolderText() noexcept {
    return "$TMPDIR or /tmp";
}
