// The POSIX side of the text line layer.
#include "unSystemFile.h"

#include "unInOutError.h"
#include "unTextLineFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

std::string ParentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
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
    throw EInOutError(CodeOf(error, path));
}

void CheckPathLength(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        throw EInOutError(ioc::NameTooLong);
    }
}

// A reader that has gone away must show as a failed write, not end the process.
void IgnoreBrokenPipeSignal() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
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

// The sharing rule on a system without sharing modes: advisory locks, taken without waiting.
// Readers share, a writer is alone, so two Wexlins never write one file at once and none
// empties a file another is reading. Only ordinary files are locked: devices and pipes are
// shared by nature.
void LockShared(int handle, bool exclusive) {
    struct stat info {};
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
        return;
    }
    if (::flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            throw EInOutError(ioc::SharingViolation);
        }
        Fail(errno);
    }
}

} // namespace

TSystemFile::~TSystemFile() {
    if (FOwned && FHandle >= 0) {
        ::close(FHandle);
    }
}

TSystemFile::TSystemFile(TSystemFile&& other) noexcept
    : FHandle(std::exchange(other.FHandle, -1)), FOwned(std::exchange(other.FOwned, false)) {}

TSystemFile& TSystemFile::operator=(TSystemFile&& other) noexcept {
    if (this != &other) {
        TSystemFile old(std::move(*this));
        FHandle = std::exchange(other.FHandle, -1);
        FOwned = std::exchange(other.FOwned, false);
    }
    return *this;
}

TSystemFile TSystemFile::OpenRead(const std::string& path) {
    THandleGuard guard{OpenHandle(path, O_RDONLY)};
    struct stat info {};
    if (::fstat(guard.Handle, &info) != 0) {
        Fail(errno);
    }
    if (S_ISDIR(info.st_mode)) {
        throw EInOutError(ioc::AccessDenied);
    }
    LockShared(guard.Handle, false);
    return TSystemFile(guard.Release(), true);
}

TSystemFile TSystemFile::OpenWrite(const std::string& path, bool create) {
    IgnoreBrokenPipeSignal();
    THandleGuard guard{OpenHandle(path, create ? (O_WRONLY | O_CREAT) : O_RDWR)};
    LockShared(guard.Handle, true);
    return TSystemFile(guard.Release(), true);
}

TSystemFile TSystemFile::StandardInput() {
    return TSystemFile(STDIN_FILENO, false);
}

TSystemFile TSystemFile::StandardOutput() {
    IgnoreBrokenPipeSignal();
    return TSystemFile(STDOUT_FILENO, false);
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

bool TSystemFile::IsRegularFile() const {
    struct stat info {};
    return FHandle >= 0 && ::fstat(FHandle, &info) == 0 && S_ISREG(info.st_mode);
}

std::size_t TSystemFile::Read(std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(FHandle, buffer, size);
        if (got >= 0) {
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

void TSystemFile::Write(const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(FHandle, bytes, size);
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
    if (::lseek(FHandle, static_cast<off_t>(position), SEEK_SET) < 0) {
        Fail(errno);
    }
}

void TSystemFile::Truncate() {
    const off_t here = ::lseek(FHandle, 0, SEEK_CUR);
    if (here < 0 || ::ftruncate(FHandle, here) != 0) {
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
