#include "unInputPrefetch.h"

#include "unBlockPump.h"
#include "unLineScanner.h"
#include "unPackedContent.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Reads the file whole in transfers of TransferSize, as far as its first end-of-text marker;
// none when the path no longer names an ordinary file. A transfer that comes back short at or
// past the size the file had when opened is its end: asking once more only to be told so costs a
// system call a file. Memory running out is raised.
std::optional<TFileText> ReadWhole(const std::string& path, const TStopRequest* stop) {
    TFileText text;
    try {
        TSystemFile file = TSystemFile::OpenRead(path, stop);
        if (!file.IsRegularFile()) {
            return std::nullopt;
        }
        text.Opened = true;
        text.Identity = file.OpenedAs();
        const std::uint64_t opened = text.Identity.Size;
        text.Bytes.resize(static_cast<std::size_t>(opened) + TransferSize);
        std::size_t filled = 0;
        for (;;) {
            if (text.Bytes.size() - filled < TransferSize) {
                text.Bytes.resize(text.Bytes.size() * 2); // the file grew since it was opened
            }
            const std::size_t got = file.Read(text.Bytes.data() + filled, TransferSize);
            filled += got;
            // A compressed file or an archive is read whole: its marker bytes are no text.
            const bool marker =
                std::memchr(text.Bytes.data() + filled - got, TLineScanner::Marker, got) !=
                    nullptr &&
                PackedKindOf(std::span<const std::uint8_t>(text.Bytes)
                                 .first(std::min(filled, PackedHeadSize))) == TPackedKind::pkNone;
            if (got == 0 || marker || (got < TransferSize && filled >= opened)) {
                break;
            }
        }
        text.Bytes.resize(filled);
        file.Close();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        text.Failure = std::current_exception();
    }
    return text;
}

} // namespace

TInputPrefetch::TInputPrefetch(std::vector<std::string> paths, const TStopRequest* stop,
                               std::size_t aheadBytes, std::size_t readers,
                               std::uint64_t maxFileBytes)
    : FPaths(std::move(paths)), FStop(stop), FAheadBytes(aheadBytes), FMaxFileBytes(maxFileBytes),
      FStates(FPaths.size(), TState::psWaiting), FTexts(FPaths.size()) {
    try {
        const std::size_t count = std::clamp<std::size_t>(readers, 1, MaxReaders);
        for (std::size_t i = 0; i < std::min(count, FPaths.size()); ++i) {
            FReaders.emplace_back([this] { Run(); });
        }
    } catch (...) {
        StopReaders();
        throw;
    }
}

TInputPrefetch::~TInputPrefetch() {
    StopReaders();
}

void TInputPrefetch::StopReaders() noexcept {
    {
        const std::lock_guard lock(FLock);
        FStopping = true;
    }
    FRoomMade.notify_all();
    for (std::thread& reader : FReaders) {
        reader.join();
    }
    FReaders.clear();
}

std::optional<TFileText> TInputPrefetch::Take(std::size_t index) {
    std::unique_lock lock(FLock);
    FPublished.wait(lock, [&] { return FStates[index] != TState::psWaiting; });
    if (FStates[index] != TState::psRead) {
        return std::nullopt;
    }
    std::optional<TFileText> text = std::exchange(FTexts[index], std::nullopt);
    FStates[index] = TState::psLeft;
    FHeldBytes -= text->Bytes.size();
    --FHeldFiles;
    const bool wake = FWaitingReaders > 0 && RoomToResume();
    lock.unlock();
    if (wake) {
        FRoomMade.notify_all();
    }
    return text;
}

// Every input gets its answer in turn, the ones after a stop too, so that no Take waits for
// good.
void TInputPrefetch::LeaveRest(std::unique_lock<std::mutex>& lock) {
    const std::size_t from = std::exchange(FNextToRead, FPaths.size());
    for (std::size_t i = from; i < FPaths.size(); ++i) {
        FStates[i] = TState::psLeft;
    }
    lock.unlock();
    FPublished.notify_all();
    FRoomMade.notify_all();
}

// A reader that finds no room waits until half of it is free again, and then reads file after
// file without waiting: waiting for each file taken would cost two switches between threads a
// file, as much as reading a small file costs.
bool TInputPrefetch::RoomToResume() const noexcept {
    return FHeldFiles == 0 || FHeldBytes <= FAheadBytes / 2;
}

std::optional<std::size_t> TInputPrefetch::NextToRead() {
    std::unique_lock lock(FLock);
    const auto nothingToWaitFor = [this] { return FStopping || FNextToRead == FPaths.size(); };
    if (!nothingToWaitFor() && FHeldFiles != 0 && FHeldBytes >= FAheadBytes) {
        ++FWaitingReaders;
        FRoomMade.wait(lock, [&] { return nothingToWaitFor() || RoomToResume(); });
        --FWaitingReaders;
    }
    if (FNextToRead == FPaths.size()) {
        return std::nullopt;
    }
    if (FStopping || (FStop != nullptr && FStop->load(std::memory_order_relaxed))) {
        LeaveRest(lock);
        return std::nullopt;
    }
    ++FHeldFiles; // counted from now, so that the other reader keeps within the bound
    return FNextToRead++;
}

void TInputPrefetch::Publish(std::size_t index, TState state, std::optional<TFileText> text) {
    bool wake = false;
    {
        const std::lock_guard lock(FLock);
        if (text) {
            FHeldBytes += text->Bytes.size();
        } else {
            --FHeldFiles;
            wake = FWaitingReaders > 0 && RoomToResume();
        }
        FTexts[index] = std::move(text);
        FStates[index] = state;
    }
    FPublished.notify_all();
    if (wake) {
        FRoomMade.notify_all();
    }
}

// Memory running out for a file's text leaves that file to the caller.
void TInputPrefetch::Run() noexcept {
    const TSoleFileTable table;
    while (const std::optional<std::size_t> index = NextToRead()) {
        const std::string& path = FPaths[*index];
        const std::optional<std::uint64_t> size = OrdinaryFileSize(path);
        std::optional<TFileText> text;
        if (size && *size <= FMaxFileBytes) {
            try {
                text = ReadWhole(path, FStop);
            } catch (...) {
                text.reset();
            }
        }
        const TState state = text ? TState::psRead : TState::psLeft;
        Publish(*index, state, std::move(text));
    }
}
