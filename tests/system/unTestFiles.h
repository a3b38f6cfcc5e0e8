#pragma once

// Real files for the engine's tests: a fresh folder per test, and whole files as bytes.

#include "system/unInOutError.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#include "system/unTestFilesWindows.h"
#else
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <utility>

inline const std::string NullDevice = "/dev/null";
// A name that cannot be read: the process's own memory opens, but reading from address 0 fails.
inline const std::string UnreadableFile = "/proc/self/mem";
inline constexpr std::size_t LongestPath = PATH_MAX;
// Another program may put a file in place of one that Wexlin holds open.
inline constexpr bool HeldFilesCanBeReplaced = true;
// A file of Wexlin's own leaves its folder's listing as soon as it is made.
inline constexpr bool FilesVanishAtOnce = true;

class TTempFolder {
public:
    TTempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "wexlin-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        FPath = pattern;
    }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(FPath, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Root() const noexcept { return FPath; }
    std::string Path(std::string_view name) const { return FPath + "/" + std::string(name); }

private:
    std::string FPath;
};

// Puts another file descriptor in place of one of the standard streams for its lifetime.
class TStreamRedirect {
public:
    TStreamRedirect(int stream, int replacement) : FStream(stream), FSaved(::dup(stream)) {
        std::fflush(nullptr); // what the test has printed so far goes to the real stream
        if (FSaved < 0 || ::dup2(replacement, stream) < 0) {
            throw std::system_error(errno, std::generic_category(), "dup2");
        }
    }
    ~TStreamRedirect() {
        std::fflush(nullptr);
        ::dup2(FSaved, FStream);
        ::close(FSaved);
    }
    TStreamRedirect(const TStreamRedirect&) = delete;
    TStreamRedirect& operator=(const TStreamRedirect&) = delete;

private:
    int FStream;
    int FSaved;
};

// A file descriptor that closes itself.
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) noexcept : FFd(fd) {}
    ~TFd() { Reset(); }
    TFd(TFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    TFd& operator=(TFd&& other) noexcept {
        Reset();
        FFd = std::exchange(other.FFd, -1);
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const noexcept { return FFd; }
    void Reset() noexcept {
        if (FFd >= 0) {
            ::close(FFd);
        }
        FFd = -1;
    }

private:
    int FFd = -1;
};

// Reads everything from a descriptor until its writers are gone.
inline std::string ReadAll(int fd) {
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            return bytes;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
    const TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.Get() < 0 ||
        ::write(fd.Get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::system_error(errno, std::generic_category(), "cannot write " + path);
    }
}

inline std::string ReadBytes(const std::string& path) {
    const TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot read " + path);
    }
    return ReadAll(fd.Get());
}

// A pipe of the system's, with ends that close themselves; the Windows side has the same.
class TTestPipe {
public:
    using TEnd = int;

    TTestPipe() {
        int ends[2];
        if (::pipe(ends) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe");
        }
        FRead = TFd(ends[0]);
        FWrite = TFd(ends[1]);
    }

    TEnd ReadEnd() const noexcept { return FRead.Get(); }
    TEnd WriteEnd() const noexcept { return FWrite.Get(); }
    void CloseReadEnd() noexcept { FRead.Reset(); }
    void CloseWriteEnd() noexcept { FWrite.Reset(); }

    // Writes all bytes; false when the pipe refused them.
    bool Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t put = ::write(FWrite.Get(), bytes.data(), bytes.size());
            if (put <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
        return true;
    }
    // Bytes written and not read yet.
    std::size_t Waiting() const {
        int waiting = 0;
        return ::ioctl(FRead.Get(), FIONREAD, &waiting) == 0 ? static_cast<std::size_t>(waiting)
                                                             : 0;
    }
    // Everything until the writers are gone.
    std::string ReadAll() const { return ::ReadAll(FRead.Get()); }

private:
    TFd FRead;
    TFd FWrite;
};

enum class TStandard { Input, Output };

// Puts a pipe's end in place of a standard stream, for its lifetime.
class TStandardRedirect {
public:
    TStandardRedirect(TStandard stream, TTestPipe::TEnd end)
        : FRedirect(stream == TStandard::Input ? STDIN_FILENO : STDOUT_FILENO, end) {}

private:
    TStreamRedirect FRedirect;
};

// Writes to the process's standard output directly; false when it is closed.
inline bool WriteToStandardOutput(std::string_view bytes) {
    return ::write(STDOUT_FILENO, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Takes standard output away for its lifetime, as a window program has none.
class TNoStandardOutput {
public:
    TNoStandardOutput() { ::close(STDOUT_FILENO); }

private:
    TFd FSpare{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
    TStreamRedirect FSaved{STDOUT_FILENO, FSpare.Get()};
};

// Lowers the largest file size the process may write, so a disk file meets "disk full" at a
// chosen size (the system reports EFBIG). The signal for it is ignored while the limit holds.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

#endif

// Fixture: a fresh temporary folder for every test.
class TFileTest : public ::testing::Test {
protected:
    TTempFolder Folder;
};

// The names in a folder, sorted: shows whether a run left a file of its own behind.
inline std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The code an operation of the text line layer fails with, or 0 when it succeeds.
inline std::int32_t CodeOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const EInOutError& error) {
        return error.Code;
    }
    return 0;
}
