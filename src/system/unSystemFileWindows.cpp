// The system's files on Windows (the Windows file API). Paths arrive as UTF-8 and go to the
// system as UTF-16; the codes of failures are the system's own (GetLastError), which Wexlin's
// codes are.
#include "unSystemFile.h"

#include "unInOutError.h"
#include "unSystemFileCommon.h"
#include "unWideText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <windows.h>

namespace {

// The longest path the layer takes, in UTF-16 code units: the system's limit for a path
// without the "\\?\" prefix, less its terminating zero.
constexpr std::size_t MaxPathUnits = MAX_PATH - 1;

// Every open shares the file for reading only: others may read while Wexlin has the file, and
// nobody may write it. Another Wexlin that reads does not share writing, so it meets a file
// being written with 32, as it meets a reader when it wants to write.
constexpr DWORD ShareRule = FILE_SHARE_READ;

HANDLE Native(TFileHandle handle) noexcept {
    return static_cast<HANDLE>(handle);
}

// The handle as the layer keeps it: the system's two ways of saying "none" become one.
TFileHandle Kept(HANDLE handle) noexcept {
    return handle == INVALID_HANDLE_VALUE ? NoFileHandle : handle;
}

// The other side of a pipe has gone: it closed its end, or its server hung up.
bool IsHungUp(DWORD error) noexcept {
    return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ||
           error == ERROR_PIPE_NOT_CONNECTED;
}

std::int32_t CodeOf(DWORD error) noexcept {
    if (IsHungUp(error)) {
        return ioc::BrokenPipe;
    }
    switch (error) {
    case ERROR_HANDLE_DISK_FULL:
        return ioc::DiskFull;
    default:
        return static_cast<std::int32_t>(error);
    }
}

[[noreturn]] void Fail(DWORD error) {
    throw EInOutError(CodeOf(error), static_cast<std::int32_t>(error));
}

[[noreturn]] void FailLast() {
    Fail(::GetLastError());
}

// The path as the system takes it. A path that is no valid UTF-8 cannot name a file (123), one
// beyond the system's limit is refused (206).
std::wstring WidePath(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    std::optional<std::wstring> wide = ExactWideOf(path);
    if (!wide) {
        throw EInOutError(ERROR_INVALID_NAME);
    }
    if (wide->size() > MaxPathUnits) {
        throw EInOutError(ioc::NameTooLong);
    }
    return *std::move(wide);
}

std::string ParentFolder(const std::string& path) {
    return ParentFolder(path, WindowsPaths);
}

std::string HiddenNameBeside(const std::string& target) {
    return HiddenNameBeside(target, WindowsPaths, ::GetCurrentProcessId());
}

DWORD AttributesOf(const std::wstring& path) noexcept {
    return path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = AttributesOf(WidePath(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Names in the system's device space ("\\.\pipe\name", "\\.\COM1"): looking at one may already
// take it (a pipe's instance), so they are only ever opened, never looked at.
bool IsDevicePath(const std::string& path) noexcept {
    return path.size() > 4 && (path[0] == '\\' || path[0] == '/') &&
           (path[1] == '\\' || path[1] == '/') && (path[2] == '.' || path[2] == '?') &&
           (path[3] == '\\' || path[3] == '/');
}

bool IsPipePath(const std::string& path) {
    if (!IsDevicePath(path) || path.size() < 9) {
        return false;
    }
    std::string device = path.substr(4, 5);
    std::transform(device.begin(), device.end(), device.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return device == "pipe\\" || device == "pipe/";
}

// Closes a handle that failed half-way through its open.
struct THandleGuard {
    HANDLE Handle;
    ~THandleGuard() {
        if (Handle != INVALID_HANDLE_VALUE && Handle != nullptr) {
            ::CloseHandle(Handle);
        }
    }
    TFileHandle Release() noexcept { return Kept(std::exchange(Handle, INVALID_HANDLE_VALUE)); }
};

HANDLE CreateHandle(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                    DWORD flags) noexcept {
    return ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// A pipe whose every instance is taken is waited for, in steps, until one is free or the stop
// request is set; a pipe that has no server at all is missing (2).
HANDLE OpenPipe(const std::wstring& path, DWORD access, const TStopRequest* stop) {
    for (;;) {
        const HANDLE handle = CreateHandle(path, access, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        if (handle != INVALID_HANDLE_VALUE) {
            return handle;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_PIPE_BUSY) {
            Fail(error);
        }
        FailIfStopped(stop);
        ::WaitNamedPipeW(path.c_str(), WaitStepMs);
    }
}

HANDLE OpenFile(const std::string& path, DWORD access, DWORD disposition,
                const TStopRequest* stop) {
    const std::wstring wide = WidePath(path);
    if (wide.empty()) {
        throw EInOutError(ERROR_PATH_NOT_FOUND);
    }
    if (IsPipePath(path)) {
        // A pipe is never read and written through one handle here: written, it is only written.
        return OpenPipe(wide, access == GENERIC_READ ? GENERIC_READ : GENERIC_WRITE, stop);
    }
    // A read-only file is refused for writing by its attribute, before the open: where the
    // system's own check is relaxed (Wine run by root), it would otherwise be written.
    const DWORD attributes = (access & GENERIC_WRITE) != 0 ? AttributesOf(wide) : 0;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        throw EInOutError(ioc::AccessDenied);
    }
    const HANDLE handle = CreateHandle(wide, access, ShareRule, disposition, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) {
        FailLast();
    }
    return handle;
}

bool IsConsole(HANDLE handle) noexcept {
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0;
}

// Waits in growing steps: a pipe that is only briefly empty costs little, and one that stays
// empty is looked at no more often than the stop request needs.
class TBackOff {
public:
    void Wait() {
        std::this_thread::sleep_for(std::chrono::milliseconds(FStepMs));
        FStepMs = std::min(FStepMs * 2, WaitStepMs);
    }

private:
    int FStepMs = 1;
};

// While it lives, writes to the pipe return at once with what fitted, so a writer whose reader
// does not read can look at the stop request between its tries. The pipe's own mode comes back
// afterwards, for whoever shares the pipe.
class TNonBlockingPipe {
public:
    // No pipe (nullptr): nothing changes.
    explicit TNonBlockingPipe(HANDLE pipe) : FPipe(pipe) {
        DWORD mode = PIPE_NOWAIT;
        FActive =
            FPipe != nullptr && ::SetNamedPipeHandleState(FPipe, &mode, nullptr, nullptr) != 0;
    }
    ~TNonBlockingPipe() {
        if (FActive) {
            DWORD mode = PIPE_WAIT;
            ::SetNamedPipeHandleState(FPipe, &mode, nullptr, nullptr);
        }
    }
    TNonBlockingPipe(const TNonBlockingPipe&) = delete;
    TNonBlockingPipe& operator=(const TNonBlockingPipe&) = delete;

    bool Active() const noexcept { return FActive; }

private:
    HANDLE FPipe;
    bool FActive = false;
};

// The file's identity through its handle. Times count in steps of 100 ns; the change time comes
// from the file's basic information, and is the time of the last write where the file system
// keeps none.
bool IdentityOfHandle(HANDLE handle, TFileIdentity& identity) noexcept {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) == 0) {
        return false;
    }
    const auto join = [](DWORD high, DWORD low) {
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    const std::uint64_t written =
        join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    FILE_BASIC_INFO basic{};
    const bool changeTime =
        ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0 &&
        basic.ChangeTime.QuadPart != 0;
    const std::int64_t changed =
        changeTime ? basic.ChangeTime.QuadPart : static_cast<std::int64_t>(written);
    identity = {info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
                join(info.nFileSizeHigh, info.nFileSizeLow),
                static_cast<std::int64_t>(written * 100), changed * 100};
    return true;
}

// Gives the file up when it is closed, or takes that back; for files of Wexlin's own that must
// not outlive a crash.
bool MarkForDeletion(HANDLE handle, bool deleteIt) noexcept {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteIt ? TRUE : FALSE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                        sizeof disposition) != 0;
}

} // namespace

// Pipes and consoles can keep a read waiting for good: with a stop request they wait in steps.
TSystemFile::TSystemFile(TFileHandle handle, bool owned, const TStopRequest* stop) noexcept
    : FHandle(handle), FOwned(owned), FStop(stop) {
    if (handle != NoFileHandle && stop != nullptr) {
        const DWORD type = ::GetFileType(Native(handle));
        FWaitable = type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
    }
}

TSystemFile::~TSystemFile() {
    if (FOwned && FHandle != NoFileHandle) {
        ::CloseHandle(Native(FHandle));
    }
}

// A folder cannot be opened as a file: the system refuses it with 5.
TSystemFile TSystemFile::OpenRead(const std::string& path, const TStopRequest* stop) {
    TSystemFile file(OpenFile(path, GENERIC_READ, OPEN_EXISTING, stop), true, stop);
    if (::GetFileType(Native(file.FHandle)) == FILE_TYPE_DISK) {
        IdentityOfHandle(Native(file.FHandle), file.FOpenedAs);
    }
    return file;
}

// Appending reads the file's tail too, so it asks for both.
TSystemFile TSystemFile::OpenWrite(const std::string& path, bool create, const TStopRequest* stop) {
    const DWORD access = create ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
    return TSystemFile(OpenFile(path, access, create ? OPEN_ALWAYS : OPEN_EXISTING, stop), true,
                       stop);
}

// Windows makes no file without a name: this one is hidden, and the system deletes it when its
// handle closes, which happens however the process ends.
TSystemFile TSystemFile::CreateTemporary(const std::string& folder) {
    for (;;) {
        const std::string name = HiddenNameBeside(folder + "\\run");
        const HANDLE handle = CreateHandle(
            WidePath(name), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW,
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
        if (handle != INVALID_HANDLE_VALUE) {
            return TSystemFile(handle, true, nullptr);
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            Fail(error);
        }
    }
}

// An ordinary file given as standard input is known by its identity too, like a file opened
// by name, so a run can tell the list it is to replace among its inputs.
TSystemFile TSystemFile::StandardInput(const TStopRequest* stop) {
    TSystemFile file(Kept(::GetStdHandle(STD_INPUT_HANDLE)), false, stop);
    if (file.IsOpen() && ::GetFileType(Native(file.FHandle)) == FILE_TYPE_DISK) {
        IdentityOfHandle(Native(file.FHandle), file.FOpenedAs);
    }
    return file;
}

TSystemFile TSystemFile::StandardOutput(const TStopRequest* stop) {
    return TSystemFile(Kept(::GetStdHandle(STD_OUTPUT_HANDLE)), false, stop);
}

TSystemFile::TKind TSystemFile::Kind() const {
    if (FHandle == NoFileHandle) {
        return TKind::Unknown;
    }
    switch (::GetFileType(Native(FHandle))) {
    case FILE_TYPE_DISK:
        return TKind::DiskFile;
    case FILE_TYPE_PIPE:
        return TKind::Pipe;
    case FILE_TYPE_CHAR:
        return TKind::CharDevice;
    default:
        return TKind::Unknown;
    }
}

bool TSystemFile::IsRegularFile() const {
    return FHandle != NoFileHandle && ::GetFileType(Native(FHandle)) == FILE_TYPE_DISK;
}

TFileIdentity TSystemFile::Identity() const {
    TFileIdentity identity;
    if (!IdentityOfHandle(Native(FHandle), identity)) {
        FailLast();
    }
    return identity;
}

// A pipe is looked at until it holds bytes or its writer is gone; a console until a key comes.
// Writes need no wait of their own: a pipe's writes try again in steps (see Write).
void TSystemFile::WaitUntilReady(bool forWriting) const {
    if (!FWaitable || forWriting) {
        return;
    }
    const HANDLE handle = Native(FHandle);
    const bool pipe = ::GetFileType(handle) == FILE_TYPE_PIPE;
    if (!pipe && !IsConsole(handle)) {
        return; // a device such as NUL answers at once
    }
    TBackOff backOff;
    for (;;) {
        FailIfStopped(FStop);
        if (!pipe) {
            if (::WaitForSingleObject(handle, WaitStepMs) != WAIT_TIMEOUT) {
                return;
            }
            continue;
        }
        DWORD available = 0;
        // Bytes there, the writer gone or a failure: the read itself tells which.
        if (::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) == 0 ||
            available > 0) {
            return;
        }
        backOff.Wait();
    }
}

std::size_t TSystemFile::Read(std::uint8_t* buffer, std::size_t size) {
    // Once the run is aborted nothing more of its input is needed, however much there is.
    FailIfStopped(FStop);
    WaitUntilReady(false);
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    if (::ReadFile(Native(FHandle), buffer, asked, &got, nullptr) == 0) {
        const DWORD error = ::GetLastError();
        if (IsHungUp(error) || error == ERROR_HANDLE_EOF) {
            return 0;
        }
        Fail(error);
    }
    return got;
}

// The place goes with the call: on a handle opened for ordinary transfers the system then reads
// there, and each call of each thread names its own place.
std::size_t TSystemFile::ReadFrom(std::uint64_t offset, std::uint8_t* buffer,
                                  std::size_t size) const {
    FailIfStopped(FStop);
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(offset);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    if (::ReadFile(Native(FHandle), buffer, asked, &got, &place) == 0) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) {
            return 0;
        }
        Fail(error);
    }
    return got;
}

void TSystemFile::Write(const std::uint8_t* bytes, std::size_t size) {
    const HANDLE handle = Native(FHandle);
    const bool waitable = FWaitable && ::GetFileType(handle) == FILE_TYPE_PIPE;
    const TNonBlockingPipe nonBlocking(waitable ? handle : nullptr);
    TBackOff backOff;
    while (size > 0) {
        DWORD put = 0;
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
        if (::WriteFile(handle, bytes, asked, &put, nullptr) == 0) {
            FailLast();
        }
        if (put == 0) {
            if (!nonBlocking.Active()) {
                throw EInOutError(ioc::DiskFull);
            }
            // The pipe is full and its reader does not read.
            FailIfStopped(FStop);
            backOff.Wait();
            continue;
        }
        backOff = TBackOff();
        bytes += put;
        size -= put;
    }
}

std::uint64_t TSystemFile::Size() const {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(Native(FHandle), &size) == 0) {
        FailLast();
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

void TSystemFile::Seek(std::uint64_t position) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(position);
    if (::SetFilePointerEx(Native(FHandle), to, nullptr, FILE_BEGIN) == 0) {
        FailLast();
    }
}

std::uint64_t TSystemFile::Position() const noexcept {
    LARGE_INTEGER here{};
    if (::SetFilePointerEx(Native(FHandle), LARGE_INTEGER{}, &here, FILE_CURRENT) == 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(here.QuadPart);
}

// Windows' cache reads ahead of a file read from front to back on its own; there is no call to
// ask for a given range.
void TSystemFile::ReadSoon(std::uint64_t, std::size_t) const noexcept {}

// Windows has no call that starts the write-out of a file without waiting for it; its cache
// writes back on its own.
void TSystemFile::WriteOutSoon() const noexcept {}

// Windows counts no use of a handle that a thread could be spared.
TSoleFileTable::TSoleFileTable(const TSystemFile&) noexcept {}
TSoleFileTable::TSoleFileTable() noexcept {}
TSoleFileTable::~TSoleFileTable() = default;

void TSystemFile::Truncate() {
    if (::SetEndOfFile(Native(FHandle)) == 0) {
        FailLast();
    }
}

void TSystemFile::FlushToDisk() {
    if (::FlushFileBuffers(Native(FHandle)) == 0) {
        const DWORD error = ::GetLastError();
        // Pipes and devices have nothing to make durable.
        if (error != ERROR_INVALID_HANDLE && error != ERROR_INVALID_FUNCTION) {
            Fail(error);
        }
    }
}

void TSystemFile::Close() {
    const TFileHandle handle = std::exchange(FHandle, NoFileHandle);
    if (std::exchange(FOwned, false) && handle != NoFileHandle &&
        ::CloseHandle(Native(handle)) == 0) {
        FailLast();
    }
}

// The attributes answer first; where they cannot be had for another reason than a missing
// name, the folder's listing is asked for the entry.
bool IsExistingFile(const std::string& path) noexcept {
    if (path.empty() || IsDevicePath(path)) {
        return false;
    }
    std::wstring wide;
    try {
        wide = WidePath(path);
    } catch (const EInOutError&) {
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME) {
        return false;
    }
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(wide.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A folder whose path leaves no room for a name beside the file counts as one that refuses new
// files.
bool RefusesNewFiles(std::int32_t code) noexcept {
    return code == ioc::AccessDenied || code == ioc::NameTooLong;
}

// The system's numbers that say more than Wexlin's code, in the words the other systems use.
std::string SystemFailureText(std::int32_t systemError) {
    return systemError == ERROR_FILE_TOO_LARGE ? std::string(std::strerror(EFBIG)) : std::string();
}

void RemoveFileNow(const char* name) noexcept {
    try {
        ::DeleteFileW(WidePath(name).c_str());
    } catch (...) {
        // A name made here always converts.
    }
}

// Windows has no links in the way of ordinary users' files: the path's identity is its file's.
TSystemFile TReplacement::Open(const std::string& path, const TStopRequest* stop,
                               const std::optional<TFileIdentity>& asRead,
                               const std::optional<TPathIdentity>& namedAs) {
    Discard();
    const std::wstring wide = WidePath(path);
    const auto inPlace = [&] {
        TSystemFile file = TSystemFile::OpenWrite(path, true, stop);
        if (namedAs) {
            CheckOpenedAsNamed(file, path, *namedAs, true);
        }
        if (file.IsRegularFile()) {
            file.Truncate();
        }
        return file;
    };
    if (IsDevicePath(path)) {
        return inPlace(); // a pipe or a device
    }
    const DWORD attributes = AttributesOf(wide);
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    const DWORD lookUp = exists ? ERROR_SUCCESS : ::GetLastError();
    if ((exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) ||
        (!exists && lookUp != ERROR_FILE_NOT_FOUND)) {
        return inPlace(); // a folder or a bad path: the open tells
    }
    // A hidden or system file is not given new content by an overwrite.
    if (exists && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
        throw EInOutError(ioc::AccessDenied);
    }
    if (exists) {
        // Opened for writing though nothing is written to it: that asks for the right to write
        // it, and keeps every other writer away until the new content takes its place.
        FOriginal =
            TSystemFile(OpenFile(path, GENERIC_WRITE, OPEN_EXISTING, nullptr), true, nullptr);
        if (!FOriginal.IsRegularFile()) {
            TSystemFile device = std::move(FOriginal); // a device under an ordinary name
            Discard();
            return device;
        }
        // Another program may have put a file of its own at the path since the run began.
        if (namedAs && (!namedAs->File || !FOriginal.Identity().SameFile(*namedAs->File))) {
            Discard(); // that file is not held: it is not ours
            throw EInOutError(ioc::FileReplaced);
        }
        FAsRead = asRead;
    }
    FNamedAs = namedAs;
    return BeginBeside(path, exists, stop);
}

// The new file is hidden while it is written and marked for deletion, so that a crash leaves
// nothing of it; Commit takes the mark back just before it takes the old file's place.
TSystemFile TReplacement::CreateBeside(const std::string& target, const TStopRequest* stop) {
    for (;;) {
        const std::string name = HiddenNameBeside(target);
        NoteUnfinishedFile(name);
        const HANDLE handle = CreateHandle(WidePath(name), GENERIC_WRITE | DELETE, ShareRule,
                                           CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            ForgetUnfinishedFile(name);
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            Fail(error);
        }
        FTempPath = name;
        THandleGuard guard{handle};
        if (!MarkForDeletion(handle, true)) {
            FailLast();
        }
        return TSystemFile(guard.Release(), true, stop);
    }
}

// The new file takes the old one's attributes (an archive mark, say); a file that did not exist
// gets the usual ones. Either way it is hidden no more.
void TReplacement::CopyOwnership(TFileHandle handle) const noexcept {
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    BY_HANDLE_FILE_INFORMATION old{};
    if (FOriginal.IsOpen() && ::GetFileInformationByHandle(Native(FOriginal.FHandle), &old) != 0) {
        attributes = old.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    }
    FILE_BASIC_INFO basic{}; // times of 0 stay as they are
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    ::SetFileInformationByHandle(Native(handle), FileBasicInfo, &basic, sizeof basic);
}

// Windows replaces no file that is open, nor moves one: the new file and the old one are both
// closed just before the move. The abort request and the old file are looked at last, right
// before the move, which is the one step that cannot be taken back.
void TReplacement::Commit(TSystemFile& written) {
    if (!FActive) {
        return;
    }
    try {
        CheckStillNamed();
        CheckUnchanged();
        FailIfStopped(written.FStop);
        CopyOwnership(written.FHandle);
        if (!MarkForDeletion(Native(written.FHandle), false)) {
            FailLast();
        }
        written.Close();
        const bool replacing = FOriginal.IsOpen();
        FOriginal.Close();
        const std::wstring from = WidePath(FTempPath);
        const std::wstring to = WidePath(FTarget);
        // A name that was free at the open is taken only if it is still free.
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (replacing ? MOVEFILE_REPLACE_EXISTING : 0);
        if (::MoveFileExW(from.c_str(), to.c_str(), flags) == 0) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
                throw EInOutError(ioc::FileReplaced);
            }
            Fail(error);
        }
        ForgetUnfinishedFile(FTempPath);
        FTempPath.clear();
    } catch (...) {
        Discard();
        throw;
    }
    Discard();
}

// Another program may have put a file of its own at the path since the open: that one is not
// ours to replace.
void TReplacement::CheckStillNamed() const {
    if (FOriginal.IsOpen()) {
        const auto now = IdentityOf(FTarget);
        if (!now || !now->SameFile(FOriginal.Identity())) {
            throw EInOutError(ioc::FileReplaced);
        }
    }
}

// The new file is deleted by name: once Commit has taken its mark back and closed it, closing
// no longer deletes it.
void TReplacement::Discard() noexcept {
    if (!FTempPath.empty()) {
        try {
            ::DeleteFileW(WidePath(FTempPath).c_str());
        } catch (...) {
            // The name was made here and converts; nothing else can be done for it.
        }
        ForgetUnfinishedFile(FTempPath);
        FTempPath.clear();
    }
    FActive = false;
    FAsRead.reset();
    FNamedAs.reset();
    FTarget.clear();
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
        if (TSystemFile::StandardOutput().Kind() == TSystemFile::TKind::Unknown) {
            throw EInOutError(ioc::UnknownObjectKind);
        }
        return;
    }
    if (IsDevicePath(path)) {
        return; // the open tells
    }
    const std::wstring wide = WidePath(path);
    const DWORD attributes = AttributesOf(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
            throw EInOutError(ioc::AccessDenied);
        }
        return;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) {
        Fail(error);
    }
    if (!IsFolder(ParentFolder(path))) {
        throw EInOutError(ioc::PathNotFound);
    }
}

void CheckReplaceable(const std::string& path) {
    if (path.empty() || IsDevicePath(path)) {
        return;
    }
    const auto identity = IdentityOf(path);
    const DWORD attributes = AttributesOf(WidePath(path));
    // A hidden or system file is refused by the write phase's open for what it is.
    constexpr DWORD other =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (!identity || attributes == INVALID_FILE_ATTRIBUTES || (attributes & other) != 0) {
        return;
    }
    try {
        // A new file made and given up at once, as the write phase would make it.
        TReplacement probe;
        const TSystemFile made = probe.Open(path, nullptr, identity);
    } catch (const EInOutError& error) {
        if (error.Code == ioc::AccessDenied) {
            throw;
        }
    }
}

// The file is opened without asking for any access, so no sharing rule stands in the way.
// Devices and named pipes have paths of their own (\\.\NAME); everything else that is neither a
// folder nor a device is an ordinary file.
std::optional<std::uint64_t> OrdinaryFileSize(const std::string& path) noexcept {
    if (path.empty() || IsDevicePath(path)) {
        return std::nullopt;
    }
    try {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (::GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) == 0 ||
            (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
            return std::nullopt;
        }
        return std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<TFileIdentity> IdentityOf(const std::string& path) noexcept {
    if (path.empty() || IsDevicePath(path)) {
        return std::nullopt;
    }
    try {
        const HANDLE handle =
            CreateHandle(WidePath(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        if (handle == INVALID_HANDLE_VALUE) {
            return std::nullopt;
        }
        const THandleGuard guard{handle};
        TFileIdentity identity;
        if (!IdentityOfHandle(handle, identity)) {
            return std::nullopt;
        }
        return identity;
    } catch (...) {
        return std::nullopt;
    }
}

TPathIdentity PathIdentityOf(const std::string& path) noexcept {
    TPathIdentity identity;
    identity.Name = identity.File = IdentityOf(path);
    return identity;
}

std::optional<TFileIdentity> IdentityOfStandardInput() noexcept {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    TFileIdentity identity;
    if (input == nullptr || input == INVALID_HANDLE_VALUE ||
        ::GetFileType(input) != FILE_TYPE_DISK || !IdentityOfHandle(input, identity)) {
        return std::nullopt;
    }
    return identity;
}

bool StandardInputAtStart() noexcept {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    LARGE_INTEGER here{};
    if (input == nullptr || input == INVALID_HANDLE_VALUE ||
        ::GetFileType(input) != FILE_TYPE_DISK ||
        ::SetFilePointerEx(input, LARGE_INTEGER{}, &here, FILE_CURRENT) == 0) {
        return true;
    }
    return here.QuadPart == 0;
}

// The system's temporary folder (from TMP, TEMP or the user's profile, as the system looks them
// up), without the separator it ends in unless that is all of the root.
std::string DefaultTemporaryFolder() {
    wchar_t wide[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, wide);
    if (length == 0 || length > MAX_PATH) {
        return ".";
    }
    std::string folder = Utf8Of(std::wstring_view(wide, length));
    if (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) {
        folder.pop_back();
    }
    return folder;
}

const char* DefaultTemporaryFolderText() noexcept {
    return "%TMP%, else %TEMP%";
}

bool IsOwnedByThisUser(const std::string& path) noexcept {
    try {
        return ::GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    } catch (...) {
        return false;
    }
}
