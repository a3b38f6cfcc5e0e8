#pragma once

// The Windows side of the engine tests' real files: a fresh folder, whole files as bytes, and
// handles of the system's own for pipes and standard streams.

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <windows.h>

inline const std::string NullDevice = "NUL";
// A name that cannot be read: a pipe that no server offers.
inline const std::string UnreadableFile = R"(\\.\pipe\wexlin-test-no-such-pipe)";
inline constexpr std::size_t LongestPath = MAX_PATH;
// Windows replaces no file that is open without shared deletion, which Wexlin never grants.
inline constexpr bool HeldFilesCanBeReplaced = false;
// Windows lists a file until its last handle is closed.
inline constexpr bool FilesVanishAtOnce = false;

class TTempFolder {
public:
    TTempFolder() {
        std::random_device seed;
        std::mt19937 random(seed());
        for (;;) {
            const auto path = std::filesystem::temp_directory_path() /
                              ("wexlin-test-" + std::to_string(random() % 100000000));
            if (std::filesystem::create_directory(path)) {
                FPath = path.string();
                return;
            }
        }
    }
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::string& Root() const noexcept { return FPath; }
    std::string Path(std::string_view name) const { return FPath + "\\" + std::string(name); }

private:
    std::string FPath;
};

// A handle of the system's that closes itself.
class THandle {
public:
    THandle() = default;
    explicit THandle(HANDLE handle) noexcept
        : FHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~THandle() { Reset(); }
    THandle(THandle&& other) noexcept : FHandle(std::exchange(other.FHandle, nullptr)) {}
    THandle& operator=(THandle&& other) noexcept {
        Reset();
        FHandle = std::exchange(other.FHandle, nullptr);
        return *this;
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;

    HANDLE Get() const noexcept { return FHandle; }
    void Reset() noexcept {
        if (FHandle != nullptr) {
            ::CloseHandle(FHandle);
        }
        FHandle = nullptr;
    }

private:
    HANDLE FHandle = nullptr;
};

// Puts another handle in place of one of the standard streams (STD_INPUT_HANDLE, ...) for its
// lifetime.
class TStreamRedirect {
public:
    TStreamRedirect(DWORD stream, HANDLE replacement)
        : FStream(stream), FSaved(::GetStdHandle(stream)) {
        ::SetStdHandle(FStream, replacement);
    }
    ~TStreamRedirect() { ::SetStdHandle(FStream, FSaved); }
    TStreamRedirect(const TStreamRedirect&) = delete;
    TStreamRedirect& operator=(const TStreamRedirect&) = delete;

private:
    DWORD FStream;
    HANDLE FSaved;
};

inline void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.good()) {
        throw std::runtime_error("cannot write " + path);
    }
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// A pipe of the system's, with ends that close themselves; the POSIX side has the same.
class TTestPipe {
public:
    using TEnd = HANDLE;

    TTestPipe() {
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (::CreatePipe(&readEnd, &writeEnd, nullptr, 0) == 0) {
            throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                    "CreatePipe");
        }
        FRead = THandle(readEnd);
        FWrite = THandle(writeEnd);
    }

    TEnd ReadEnd() const noexcept { return FRead.Get(); }
    TEnd WriteEnd() const noexcept { return FWrite.Get(); }
    void CloseReadEnd() noexcept { FRead.Reset(); }
    void CloseWriteEnd() noexcept { FWrite.Reset(); }

    // Writes all bytes; false when the pipe refused them.
    bool Write(std::string_view bytes) {
        while (!bytes.empty()) {
            DWORD put = 0;
            if (::WriteFile(FWrite.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put,
                            nullptr) == 0 ||
                put == 0) {
                return false;
            }
            bytes.remove_prefix(put);
        }
        return true;
    }
    // Bytes written and not read yet.
    std::size_t Waiting() const {
        DWORD waiting = 0;
        return ::PeekNamedPipe(FRead.Get(), nullptr, 0, nullptr, &waiting, nullptr) != 0 ? waiting
                                                                                         : 0;
    }
    // Everything until the writers are gone.
    std::string ReadAll() const {
        std::string bytes;
        char chunk[4096];
        DWORD got = 0;
        while (::ReadFile(FRead.Get(), chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) {
            bytes.append(chunk, got);
        }
        return bytes;
    }

private:
    THandle FRead;
    THandle FWrite;
};

enum class TStandard { Input, Output };

// Puts a pipe's end in place of a standard stream, for its lifetime.
class TStandardRedirect {
public:
    TStandardRedirect(TStandard stream, TTestPipe::TEnd end)
        : FRedirect(stream == TStandard::Input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE, end) {}

private:
    TStreamRedirect FRedirect;
};

// Writes to the process's standard output directly; false when it is closed.
inline bool WriteToStandardOutput(std::string_view bytes) {
    DWORD put = 0;
    return ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(),
                       static_cast<DWORD>(bytes.size()), &put, nullptr) != 0 &&
           put == bytes.size();
}

// Takes standard output away for its lifetime, as a window program has none.
class TNoStandardOutput {
private:
    TStreamRedirect FRedirect{STD_OUTPUT_HANDLE, nullptr};
};
