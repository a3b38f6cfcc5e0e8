#include "unSystemFileCommon.h"

#include "unInOutError.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>

namespace {

// The length of the root that a path begins with when it names a drive ("C:"); 0 otherwise.
std::size_t DriveLength(const std::string& path, const TPathSyntax& syntax) noexcept {
    return syntax.Drives && path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// A name cut to at most bytes, never inside a character of several bytes, so the cut name is
// still valid UTF-8.
std::string CutName(const std::string& name, std::size_t bytes) {
    if (name.size() <= bytes) {
        return name;
    }
    while (bytes > 0 && (static_cast<unsigned char>(name[bytes]) & 0xC0) == 0x80) {
        --bytes;
    }
    return name.substr(0, bytes);
}

} // namespace

std::string ParentFolder(const std::string& path, const TPathSyntax& syntax) {
    const std::size_t root = DriveLength(path, syntax);
    const auto slash = path.find_last_of(syntax.Separators);
    if (slash == std::string::npos || slash < root) {
        return root > 0 ? path.substr(0, root) : ".";
    }
    return slash == root ? path.substr(0, slash + 1) : path.substr(0, slash);
}

std::string BaseName(const std::string& path, const TPathSyntax& syntax) {
    const auto slash = path.find_last_of(syntax.Separators);
    if (slash != std::string::npos) {
        return path.substr(slash + 1);
    }
    return path.substr(DriveLength(path, syntax));
}

std::string HiddenNameBeside(const std::string& target, const TPathSyntax& syntax,
                             std::uint64_t processId) {
    static std::atomic<unsigned> counter{0};
    thread_local std::minstd_rand random(static_cast<unsigned>(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        processId));
    constexpr std::size_t KeptNameBytes = 180;
    std::string name = ParentFolder(target, syntax);
    // A folder that ends in its separator (the root) or in a drive needs no separator joined.
    if (name.back() != ':' && syntax.Separators.find(name.back()) == std::string_view::npos) {
        name += syntax.Separator;
    }
    return name + "." + CutName(BaseName(target, syntax), KeptNameBytes) + ".wexlin-" +
           std::to_string(processId) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random() % 1000000);
}

// The old content must still be the one the run read when the new one takes its place: another
// program may have added to the list meanwhile, and its lines would be lost.
void TReplacement::CheckUnchanged() const {
    if (FAsRead && FOriginal.IsOpen() && !FOriginal.Identity().Unchanged(*FAsRead)) {
        throw EInOutError(ioc::SharingViolation);
    }
}

void CheckOpenedAsNamed(const TSystemFile& file, const std::string& path,
                        const TPathIdentity& namedAs, bool created) {
    const TPathIdentity now = PathIdentityOf(path);
    // A device that the system gives no identity at all (Windows' NUL or CON) is known by its
    // name alone, then as now.
    if (!namedAs.Name && !now.Name && !file.IsRegularFile()) {
        return;
    }
    const TFileIdentity opened = file.Identity();
    const bool same = namedAs.File
                          ? opened.SameFile(*namedAs.File) && now.SameAs(namedAs)
                          : created && now.Link == namedAs.Link && now.File &&
                                now.File->SameFile(opened) &&
                                (!namedAs.Name || (now.Name && now.Name->SameFile(*namedAs.Name)));
    if (!same) {
        throw EInOutError(ioc::FileReplaced);
    }
}

namespace {

// The hidden name of the new file that a replacement writes, where a handler for the second
// interrupt may take it. The handler takes only what is noted whole: the state goes from 0
// (nothing) to 1 (noted) once the name is in place, and the handler takes a noted name by
// moving the state to 2, after which nobody writes the name again (the process is ending).
// Threads that note or forget a name hold the lock among themselves.
char UnfinishedName[UnfinishedNameRoom];
std::atomic<int> UnfinishedState{0};
std::mutex UnfinishedLock;
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int unNone = 0;
constexpr int unNoted = 1;
constexpr int unTaken = 2;

} // namespace

void NoteUnfinishedFile(const std::string& name) noexcept {
    const std::lock_guard lock(UnfinishedLock);
    int state = unNoted;
    if (!UnfinishedState.compare_exchange_strong(state, unNone) && state == unTaken) {
        return;
    }
    if (name.size() >= UnfinishedNameRoom) {
        return;
    }
    std::memcpy(UnfinishedName, name.c_str(), name.size() + 1);
    UnfinishedState.store(unNoted, std::memory_order_release);
}

void ForgetUnfinishedFile(const std::string& name) noexcept {
    const std::lock_guard lock(UnfinishedLock);
    if (UnfinishedState.load(std::memory_order_acquire) == unNoted && name == UnfinishedName) {
        int state = unNoted;
        UnfinishedState.compare_exchange_strong(state, unNone);
    }
}

void RemoveUnfinishedFile() noexcept {
    int state = unNoted;
    if (UnfinishedState.compare_exchange_strong(state, unTaken, std::memory_order_acquire)) {
        RemoveFileNow(UnfinishedName);
    }
}

bool StopRequested(const TStopRequest* stop) noexcept {
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

void FailIfStopped(const TStopRequest* stop) {
    if (StopRequested(stop)) {
        throw EInOutError(ioc::OperationAborted);
    }
}

// Moving a file or a replacement is the same on every system: the handle and the state go
// along, and the moved-from object holds nothing.
TSystemFile::TSystemFile(TSystemFile&& other) noexcept
    : FHandle(std::exchange(other.FHandle, NoFileHandle)),
      FOwned(std::exchange(other.FOwned, false)), FWaitable(std::exchange(other.FWaitable, false)),
      FStop(std::exchange(other.FStop, nullptr)),
      FPositional(std::exchange(other.FPositional, false)),
      FOffset(std::exchange(other.FOffset, 0)), FRegular(std::exchange(other.FRegular, false)),
      FOpenedAs(std::exchange(other.FOpenedAs, {})) {}

TSystemFile& TSystemFile::operator=(TSystemFile&& other) noexcept {
    if (this != &other) {
        TSystemFile old(std::move(*this));
        FHandle = std::exchange(other.FHandle, NoFileHandle);
        FOwned = std::exchange(other.FOwned, false);
        FWaitable = std::exchange(other.FWaitable, false);
        FStop = std::exchange(other.FStop, nullptr);
        FPositional = std::exchange(other.FPositional, false);
        FOffset = std::exchange(other.FOffset, 0);
        FRegular = std::exchange(other.FRegular, false);
        FOpenedAs = std::exchange(other.FOpenedAs, {});
    }
    return *this;
}

TReplacement::~TReplacement() {
    Discard();
}

TReplacement::TReplacement(TReplacement&& other) noexcept
    : FActive(std::exchange(other.FActive, false)), FOriginal(std::move(other.FOriginal)),
      FAsRead(std::exchange(other.FAsRead, std::nullopt)), FTarget(std::move(other.FTarget)),
      FTempPath(std::exchange(other.FTempPath, {})),
      FFolder(std::exchange(other.FFolder, NoFileHandle)), FName(std::exchange(other.FName, {})),
      FPathFolder(std::exchange(other.FPathFolder, NoFileHandle)),
      FPathName(std::exchange(other.FPathName, {})),
      FNamedAs(std::exchange(other.FNamedAs, std::nullopt)) {}

TReplacement& TReplacement::operator=(TReplacement&& other) noexcept {
    if (this != &other) {
        Discard();
        FActive = std::exchange(other.FActive, false);
        FOriginal = std::move(other.FOriginal);
        FAsRead = std::exchange(other.FAsRead, std::nullopt);
        FTarget = std::move(other.FTarget);
        FTempPath = std::exchange(other.FTempPath, {});
        FFolder = std::exchange(other.FFolder, NoFileHandle);
        FName = std::exchange(other.FName, {});
        FPathFolder = std::exchange(other.FPathFolder, NoFileHandle);
        FPathName = std::exchange(other.FPathName, {});
        FNamedAs = std::exchange(other.FNamedAs, std::nullopt);
    }
    return *this;
}

// Only a folder that refuses new files sends the output back to being written in place; any
// other failure (the disk full, too many files) ends the open, and the old file stays.
TSystemFile TReplacement::BeginBeside(const std::string& target, bool exists,
                                      const TStopRequest* stop) {
    FTarget = target;
    try {
        TSystemFile created = CreateBeside(target, stop);
        FActive = true;
        return created;
    } catch (const EInOutError& error) {
        // A list that the run has read is never emptied to be written again: an abort, a kill
        // or a failure half-way would leave a part of it.
        if (!exists || !RefusesNewFiles(error.Code) || FAsRead) {
            Discard();
            throw;
        }
    }
    // The folder takes no new file, but the file itself may be written: written in place, as
    // the only way left, under the writer's hold already taken.
    TSystemFile original = std::move(FOriginal);
    Discard();
    original.Truncate();
    return original;
}
