#include "unInputPrefetch.h"

#include "unBlockPump.h"
#include "unLineScanner.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Reads the file whole in transfers of TransferSize, as far as its first end-of-text marker;
// none when the path no longer names an ordinary file. Memory running out is raised.
std::optional<TFileText> ReadWhole(const std::string& path, std::uint64_t size,
                                   const TStopRequest* stop) {
    TFileText text;
    try {
        TSystemFile file = TSystemFile::OpenRead(path, stop);
        if (!file.IsRegularFile()) {
            return std::nullopt;
        }
        text.Opened = true;
        text.Bytes.resize(static_cast<std::size_t>(size) + TransferSize);
        std::size_t filled = 0;
        for (;;) {
            if (text.Bytes.size() - filled < TransferSize) {
                text.Bytes.resize(text.Bytes.size() * 2); // the file grew since it was looked at
            }
            const std::size_t got = file.Read(text.Bytes.data() + filled, TransferSize);
            filled += got;
            if (got == 0 || std::memchr(text.Bytes.data() + filled - got, TLineScanner::Marker,
                                        got) != nullptr) {
                break;
            }
        }
        text.Bytes.resize(filled);
        text.Identity = file.Identity();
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
                               std::size_t aheadBytes, std::size_t readers)
    : FPaths(std::move(paths)), FStop(stop), FAheadBytes(aheadBytes),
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
    FChanged.notify_all();
    for (std::thread& reader : FReaders) {
        reader.join();
    }
    FReaders.clear();
}

std::optional<TFileText> TInputPrefetch::Take(std::size_t index) {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [&] { return FStates[index] != TState::psWaiting; });
    if (FStates[index] != TState::psRead) {
        return std::nullopt;
    }
    std::optional<TFileText> text = std::exchange(FTexts[index], std::nullopt);
    FStates[index] = TState::psLeft;
    FHeldBytes -= text->Bytes.size();
    --FHeldFiles;
    FChanged.notify_all();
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
    FChanged.notify_all();
}

std::optional<std::size_t> TInputPrefetch::NextToRead() {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] {
        return FStopping || FNextToRead == FPaths.size() || FHeldFiles == 0 ||
               FHeldBytes < FAheadBytes;
    });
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
    {
        const std::lock_guard lock(FLock);
        if (text) {
            FHeldBytes += text->Bytes.size();
        } else {
            --FHeldFiles;
        }
        FTexts[index] = std::move(text);
        FStates[index] = state;
    }
    FChanged.notify_all();
}

// Memory running out for a file's text leaves that file to the caller.
void TInputPrefetch::Run() noexcept {
    while (const std::optional<std::size_t> index = NextToRead()) {
        const std::string& path = FPaths[*index];
        const std::optional<std::uint64_t> size = OrdinaryFileSize(path);
        std::optional<TFileText> text;
        if (size && *size <= MaxFileBytes) {
            try {
                text = ReadWhole(path, *size, FStop);
            } catch (...) {
                text.reset();
            }
        }
        const TState state = text ? TState::psRead : TState::psLeft;
        Publish(*index, state, std::move(text));
    }
}
