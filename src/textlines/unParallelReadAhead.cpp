/*
 * Reader threads claim consecutive stretch indexes, read each stretch from its own place without
 * holding the lock, and store the results in a deque whose front is stretch FCurrent; Next hands
 * them out from there in order. FLock guards the deque, the counters and the spare buffers. A
 * short or failed stretch lowers FLast, so that nothing past it is claimed, and Next ends there.
 * Buffers circulate: the one handed out returns on the following call to Next, for a reader to
 * fill again.
 */
#include "unParallelReadAhead.h"

#include "unBlockPump.h"

#include <algorithm>
#include <utility>

static_assert(TParallelReadAhead::StretchBytes % TransferSize == 0,
              "a stretch is read in whole transfers, as a reading from front to back is");

TParallelReadAhead::TParallelReadAhead(const TSystemFile& file, std::uint64_t from,
                                       std::size_t aheadBytes, unsigned readers)
    : FFile(file), FFrom(from),
      FWindow(
          std::max<std::size_t>(aheadBytes / StretchBytes, 2 * std::max<std::size_t>(readers, 1))) {
    try {
        for (unsigned i = 0; i < std::max(readers, 1u); ++i) {
            FThreads.emplace_back([this] { Run(); });
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws, and destroying a joinable
        // thread would end the process.
        StopReaders();
        throw;
    }
}

TParallelReadAhead::~TParallelReadAhead() {
    StopReaders();
}

void TParallelReadAhead::StopReaders() noexcept {
    {
        const std::lock_guard lock(FLock);
        FStopping = true;
    }
    FForReaders.notify_all();
    for (std::thread& thread : FThreads) {
        thread.join();
    }
    FThreads.clear();
}

// The next stretch within the window, none once stopping or past the file's end.
std::optional<std::uint64_t> TParallelReadAhead::TakeStretch() {
    std::unique_lock lock(FLock);
    const auto nothingToTake = [this] { return FStopping || FNextStretch > FLast; };
    // With FCurrent 5 and FWindow 6, stretches 5 to 10 can be taken; 11 waits until Next moves
    // FCurrent to 6.
    if (!nothingToTake() && FNextStretch >= FCurrent + FWindow) {
        ++FReadersWaiting;
        FForReaders.wait(lock,
                         [&] { return nothingToTake() || FNextStretch < FCurrent + FWindow; });
        --FReadersWaiting;
    }
    if (nothingToTake()) {
        return std::nullopt;
    }
    // The empty slot and the index are taken under one lock, so StretchAt finds the slot of each
    // taken stretch at index - FCurrent.
    FStretches.emplace_back();
    return FNextStretch++;
}

std::unique_ptr<std::uint8_t[]> TParallelReadAhead::TakeRoom() {
    {
        const std::lock_guard lock(FLock);
        if (!FSpare.empty()) {
            std::unique_ptr<std::uint8_t[]> room = std::move(FSpare.back());
            FSpare.pop_back();
            return room;
        }
    }
    return std::make_unique_for_overwrite<std::uint8_t[]>(StretchBytes);
}

// Each reader holds the file alone in a table of its own (see TSoleFileTable), as the readers
// of a text's slices do.
void TParallelReadAhead::Run() noexcept {
    const TSoleFileTable table(FFile);
    while (const std::optional<std::uint64_t> index = TakeStretch()) {
        TStretch stretch;
        try {
            stretch.Bytes = TakeRoom();
            const std::uint64_t at = FFrom + *index * StretchBytes;
            // Size grows by whole transfers until a short one ends the loop, so a full transfer
            // never runs past the buffer.
            while (stretch.Size < StretchBytes) {
                const std::size_t got = FFile.ReadFrom(
                    at + stretch.Size, stretch.Bytes.get() + stretch.Size, TransferSize);
                stretch.Size += got;
                if (got < TransferSize) {
                    break; // the file's end, as a short transfer from an ordinary file is
                }
            }
        } catch (...) {
            // Run is noexcept, so the failure travels with the stretch and Next raises it on the
            // consumer's thread.
            stretch.Failure = std::current_exception();
        }
        Publish(*index, std::move(stretch));
    }
}

void TParallelReadAhead::Publish(std::uint64_t index, TStretch stretch) {
    bool wake = false;
    {
        const std::lock_guard lock(FLock);
        if (FStopping || index < FCurrent) {
            return;
        }
        if (stretch.Failure || stretch.Size < StretchBytes) {
            // Stretches finish out of order: if 7 comes back short before 5 does, FLast goes to 7
            // and then to 5.
            FLast = std::min(FLast, index);
        }
        stretch.Done = true;
        StretchAt(index) = std::move(stretch);
        wake = FConsumerWaiting && index == FCurrent;
    }
    if (wake) {
        FForConsumer.notify_one();
    }
}

std::span<const std::uint8_t> TParallelReadAhead::Next() {
    std::unique_lock lock(FLock);
    if (FHandedOut) {
        FSpare.push_back(std::move(FHandedOut));
    }
    if (FEnded) {
        return {};
    }
    FConsumerWaiting = true;
    FForConsumer.wait(lock, [this] { return !FStretches.empty() && FStretches.front().Done; });
    FConsumerWaiting = false;
    TStretch stretch = std::move(FStretches.front());
    FStretches.pop_front();
    ++FCurrent;
    // A file with exactly 131072 bytes left gives two full stretches, then one of size 0 whose
    // empty span is the end.
    FEnded = stretch.Failure || stretch.Size < StretchBytes;
    if (stretch.Failure) {
        FStopping = true;
    }
    const bool wake = FReadersWaiting > 0 || FStopping;
    lock.unlock();
    if (wake) {
        FForReaders.notify_all();
    }
    if (stretch.Failure) {
        std::rethrow_exception(stretch.Failure);
    }
    FHandedOut = std::move(stretch.Bytes);
    return {FHandedOut.get(), stretch.Size};
}

std::size_t TParallelReadAhead::Waiting() {
    const std::lock_guard lock(FLock);
    // Finished stretches behind an unfinished one do not count: done, done, unfinished, done gives
    // 2.
    const auto notDone = std::find_if(FStretches.begin(), FStretches.end(),
                                      [](const TStretch& stretch) { return !stretch.Done; });
    return static_cast<std::size_t>(notDone - FStretches.begin());
}
