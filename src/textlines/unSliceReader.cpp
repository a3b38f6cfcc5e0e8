#include "unSliceReader.h"

#include "unBlockPump.h"
#include "unLineCutter.h"

#include <algorithm>
#include <limits>
#include <span>
#include <system_error>
#include <utility>

namespace {

// The last slice has no end of its own: it is read as far as the file goes, also where the file
// grew since its size was taken, as reading from front to back would.
constexpr std::uint64_t NoEnd = std::numeric_limits<std::uint64_t>::max();

// Raised on a reader's thread to leave its slice once the readers are told to stop.
struct TStopped {};

// Fills the buffer from the file's place `at` with up to `limit` bytes, one transfer of at most
// TransferSize bytes at a time; fewer at the file's end.
std::size_t ReadBlock(const TSystemFile& file, std::uint64_t at, std::uint8_t* buffer,
                      std::size_t limit) {
    std::size_t filled = 0;
    while (filled < limit) {
        const std::size_t got =
            file.ReadFrom(at + filled, buffer + filled, std::min(TransferSize, limit - filled));
        if (got == 0) {
            break;
        }
        filled += got;
    }
    return filled;
}

std::size_t BlockRoom(std::uint64_t at, std::uint64_t end, std::size_t room) noexcept {
    return static_cast<std::size_t>(std::min<std::uint64_t>(room, end - at));
}

// Cuts the lines that begin in [sliceStart, sliceEnd) and hands each to onLine; returns the
// place of the end-of-text marker when one ended the text there. The slice's first line begins
// right after the first LF at or after the byte before the slice (the file's first line at its
// first byte); a slice in which no line begins gives none. Its last line is read on past its end
// until it ends. Within the slice the buffer takes whole blocks; past it, the line in which the
// slice ends is read a transfer at a time, as the next slice reads those bytes too.
template <class TOnLine>
std::optional<std::uint64_t> CutSlice(const TSystemFile& file, std::uint64_t sliceStart,
                                      std::uint64_t sliceEnd, std::span<std::uint8_t> buffer,
                                      TOnLine& onLine) {
    std::uint8_t* const base = buffer.data();
    std::uint64_t at = sliceStart;  // the place of the next byte to read
    std::uint64_t blockAt = at;     // the place of base[0]
    const std::uint8_t* p = base;   // the next byte to cut
    const std::uint8_t* end = base; // the end of the bytes read
    if (sliceStart > 0) {
        // A line that begins in the slice begins after an LF at sliceEnd - 2 at the latest.
        for (at = sliceStart - 1;;) {
            if (at + 1 >= sliceEnd) {
                return std::nullopt;
            }
            const std::size_t got =
                ReadBlock(file, at, base, BlockRoom(at, sliceEnd - 1, buffer.size()));
            if (got == 0) {
                return std::nullopt;
            }
            const std::uint8_t* const hit = std::find_if(base, base + got, [](std::uint8_t byte) {
                return byte == TLineScanner::LF || byte == TLineScanner::Marker;
            });
            blockAt = at;
            at += got;
            if (hit == base + got) {
                continue;
            }
            if (*hit == TLineScanner::Marker) {
                return blockAt + static_cast<std::uint64_t>(hit - base);
            }
            p = hit + 1;
            end = base + got;
            break;
        }
    }
    TLineCutter cutter;
    const auto pastSlice = [&](const std::uint8_t* q) {
        return blockAt + static_cast<std::uint64_t>(q - base) >= sliceEnd;
    };
    for (;;) {
        if (p != end) {
            const auto stop = cutter.Cut(p, end, onLine, pastSlice);
            if (stop == TLineCutter::TStop::Limit) {
                return std::nullopt;
            }
            if (stop == TLineCutter::TStop::Marker) {
                return blockAt + static_cast<std::uint64_t>(p - base);
            }
        }
        const std::size_t room =
            at < sliceEnd ? BlockRoom(at, sliceEnd, buffer.size()) : TransferSize;
        const std::size_t got = ReadBlock(file, at, base, room);
        if (got == 0) {
            cutter.Finish(onLine);
            return std::nullopt;
        }
        blockAt = at;
        at += got;
        p = base;
        end = base + got;
    }
}

// The slices the readers may hold ahead: a few each, but on a file of not many slices no more
// than a sixteenth of them beyond one each and two, so that what is held ahead stays a small share
// of the input and the peak beside the table with it.
std::size_t WindowOf(std::size_t readers, std::size_t slices) noexcept {
    const std::size_t most = TSliceReader::WindowPerReader * readers + 2;
    const std::size_t least = readers + 2;
    return std::clamp(slices / 16, least, most);
}

} // namespace

std::unique_ptr<TLineBatch> TBatchPool::Take() {
    std::unique_ptr<TLineBatch> batch;
    {
        const std::lock_guard lock(FLock);
        if (!FGivenBack.empty()) {
            batch = std::move(FGivenBack.back());
            FGivenBack.pop_back();
            ++FClearing;
        } else if (!FFree.empty()) {
            batch = std::move(FFree.back());
            FFree.pop_back();
            return batch;
        }
    }
    if (!batch) {
        return FMakeBatch();
    }
    batch->Clear();
    bool cleared = false;
    {
        const std::lock_guard lock(FLock);
        cleared = --FClearing == 0;
    }
    if (cleared) {
        FForCleared.notify_all();
    }
    return batch;
}

void TBatchPool::GiveBack(std::unique_ptr<TLineBatch> batch) {
    {
        const std::lock_guard lock(FLock);
        try {
            FGivenBack.push_back(std::move(batch));
            return;
        } catch (...) {
            // No room to keep it: it is cleared now, and goes.
        }
    }
    batch->Clear();
}

void TBatchPool::ClearGivenBack() {
    std::vector<std::unique_ptr<TLineBatch>> batches;
    {
        const std::lock_guard lock(FLock);
        batches.swap(FGivenBack);
    }
    for (const std::unique_ptr<TLineBatch>& batch : batches) {
        batch->Clear();
    }
    std::unique_lock lock(FLock);
    for (std::unique_ptr<TLineBatch>& batch : batches) {
        try {
            FFree.push_back(std::move(batch));
        } catch (...) {
            break; // no room to keep the rest, cleared as they are: they go
        }
    }
    FForCleared.wait(lock, [this] { return FClearing == 0; });
}

void TBatchPool::DropCleared() noexcept {
    std::vector<std::unique_ptr<TLineBatch>> batches;
    {
        const std::lock_guard lock(FLock);
        batches.swap(FFree);
    }
}

TSliceReader::TSliceReader(const TSystemFile& file, std::uint64_t size,
                           const TSliceReading& reading)
    : FFile(file), FSliceBytes(std::max<std::size_t>(reading.SliceBytes, 1)),
      FSliceCount(static_cast<std::size_t>((size + FSliceBytes - 1) / FSliceBytes)),
      FWindow(WindowOf(std::max<std::size_t>(reading.Readers, 1), FSliceCount)),
      FOwnBatches(reading.Pool != nullptr ? nullptr
                                          : std::make_unique<TBatchPool>(reading.MakeBatch)),
      FBatches(reading.Pool != nullptr ? *reading.Pool : *FOwnBatches) {
    const std::size_t readers =
        std::clamp<std::size_t>(reading.Readers, 1, std::max<std::size_t>(FSliceCount, 1));
    for (std::size_t i = 0; i < readers; ++i) {
        try {
            FThreads.emplace_back([this] { Run(); });
        } catch (const std::system_error&) {
            if (FThreads.empty()) {
                throw;
            }
            break; // the readers there are share the slices
        }
    }
}

// The readers are gone before the batches given back are cleared here, so that none is cleared
// twice; what their Clear was left to do is done before the reading's end.
TSliceReader::~TSliceReader() {
    StopReaders();
    ClearGivenBack();
}

void TSliceReader::StopReaders() noexcept {
    {
        const std::lock_guard lock(FLock);
        FStopping = true;
    }
    FForReaders.notify_all();
    for (std::thread& thread : FThreads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

// Each reader holds its file alone in a table of its own (see TSoleFileTable) and takes slice
// after slice in the file's order. A reader that met a marker or a failure ends its slice there,
// and no reader takes a slice after it.
void TSliceReader::Run() noexcept {
    const TSoleFileTable table(FFile);
    std::unique_ptr<std::uint8_t[]> buffer;
    try {
        buffer = std::make_unique_for_overwrite<std::uint8_t[]>(BlockBytes);
    } catch (...) {
        // No room for this reader: each slice it takes fails, as a read would, so that the file
        // is never waited for in vain.
    }
    for (;;) {
        const std::optional<std::size_t> slice = TakeSlice();
        if (!slice) {
            return;
        }
        std::unique_ptr<TLineBatch> batch;
        const auto onLine = [&](std::string_view line) {
            if (!batch) {
                batch = TakeBatch();
            }
            if (!batch->Add(line)) {
                Publish(*slice, std::move(batch));
            }
        };
        std::optional<std::uint64_t> marker;
        std::exception_ptr failure;
        try {
            if (!buffer) {
                throw std::bad_alloc();
            }
            const std::uint64_t start = static_cast<std::uint64_t>(*slice) * FSliceBytes;
            const std::uint64_t end = *slice + 1 == FSliceCount ? NoEnd : start + FSliceBytes;
            marker = CutSlice(FFile, start, end, {buffer.get(), BlockBytes}, onLine);
            if (batch) {
                Publish(*slice, std::move(batch));
            }
        } catch (const TStopped&) {
            return;
        } catch (...) {
            failure = std::current_exception();
        }
        EndSlice(*slice, marker, failure);
    }
}

std::optional<std::size_t> TSliceReader::TakeSlice() {
    std::unique_lock lock(FLock);
    FForReaders.wait(lock, [this] {
        return FStopping || FNextSlice == FSliceCount || FNextSlice < FCurrent + FWindow;
    });
    if (FStopping || FNextSlice == FSliceCount) {
        return std::nullopt;
    }
    try {
        FSlices.emplace_back();
    } catch (...) {
        return std::nullopt; // no room to track it: the readers that have one go on
    }
    const std::size_t slice = FNextSlice++;
    const bool wake = FTakerWaiting && slice == FCurrent;
    lock.unlock();
    if (wake) {
        FForTaker.notify_one();
    }
    return slice;
}

// A batch given back, cleared here, or a new one.
std::unique_ptr<TLineBatch> TSliceReader::TakeBatch() {
    {
        const std::lock_guard lock(FLock);
        if (FStopping) {
            throw TStopped();
        }
    }
    return FBatches.Take();
}

void TSliceReader::Publish(std::size_t slice, std::unique_ptr<TLineBatch> batch) {
    bool wake = false;
    {
        const std::lock_guard lock(FLock);
        SliceAt(slice).Batches.push_back(std::move(batch));
        wake = FTakerWaiting && slice == FCurrent;
    }
    if (wake) {
        FForTaker.notify_one();
    }
}

void TSliceReader::EndSlice(std::size_t slice, std::optional<std::uint64_t> marker,
                            std::exception_ptr failure) {
    bool wake = false;
    {
        const std::lock_guard lock(FLock);
        TSlice& ended = SliceAt(slice);
        ended.Done = true;
        ended.Marker = marker;
        ended.Failure = std::move(failure);
        wake = FTakerWaiting && slice == FCurrent;
    }
    if (wake) {
        FForTaker.notify_one();
    }
}

std::unique_ptr<TLineBatch> TSliceReader::Next() {
    std::unique_lock lock(FLock);
    while (!FEnded && FCurrent < FSliceCount) {
        const auto ready = [this] {
            return !FSlices.empty() && (!FSlices.front().Batches.empty() || FSlices.front().Done);
        };
        if (!ready()) {
            FTakerWaiting = true;
            FForTaker.wait(lock, ready);
            FTakerWaiting = false;
        }
        TSlice& slice = FSlices.front();
        if (!slice.Batches.empty()) {
            std::unique_ptr<TLineBatch> batch = std::move(slice.Batches.front());
            slice.Batches.pop_front();
            FInLastSlices = FSliceCount - FCurrent <= LastSlices;
            return batch;
        }
        if (slice.Marker || slice.Failure) {
            FEnded = true;
            FMarkerOffset = slice.Marker;
            const std::exception_ptr failure = slice.Failure;
            lock.unlock();
            StopReaders();
            if (failure) {
                std::rethrow_exception(failure);
            }
            return nullptr;
        }
        FSlices.pop_front();
        ++FCurrent;
        lock.unlock();
        FForReaders.notify_all();
        lock.lock();
    }
    FEnded = true;
    return nullptr;
}

void TSliceReader::GiveBack(std::unique_ptr<TLineBatch> batch) {
    FBatches.GiveBack(std::move(batch));
}

void TSliceReader::ClearGivenBack() {
    FBatches.ClearGivenBack();
}
