#include "unBlockPump.h"

#include "unLineScanner.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

TBlockPump::TBlockPump(std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i) {
        FEmpty.push_back(TBlock::Make());
    }
}

TBlockPump::~TBlockPump() {
    Stop();
}

void TBlockPump::Start(std::function<void()> body) {
    FThread = std::thread(std::move(body));
}

// Waking a thread that sleeps costs the waker about as much as the transfers of a block: a side
// that runs dry therefore sleeps until half of the blocks are ready for it, and the other side
// wakes it once, then. Both sides never wait for more than half, so one of them can always go on.
std::size_t TBlockPump::Batch(std::size_t blocks) noexcept {
    return std::clamp<std::size_t>(blocks / 2, 1, MaxBatch);
}

void TBlockPump::Stop() noexcept {
    {
        const std::lock_guard lock(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    if (FThread.joinable()) {
        FThread.join();
    }
}

TReadAhead::TReadAhead(TSystemFile& file, std::size_t aheadBytes, bool wholeFile)
    : FFile(file), FMaxBlocks(std::max(aheadBytes / BlockSize, BlockCount)), FWholeFile(wholeFile) {
    Start([this] { Run(); });
}

TReadAhead::~TReadAhead() {
    Stop();
}

// A block handed back by the scanner, else a new one while the reader is not yet as far ahead
// as it may be; an empty block (no capacity) once stopping.
TBlockPump::TBlock TReadAhead::TakeEmptyBlock() {
    {
        std::unique_lock lock(FLock);
        if (!FEmpty.empty() || FMade == FMaxBlocks || FStopping) {
            if (FEmpty.empty() && !FStopping) {
                Sleep(lock, FReaderWaiting,
                      [this] { return FStopping || FEmpty.size() >= Batch(FMaxBlocks); });
            }
            if (FStopping) {
                return {};
            }
            TBlock block = std::move(FEmpty.front());
            FEmpty.pop_front();
            return block;
        }
    }
    try {
        TBlock block = TBlock::Make();
        const std::lock_guard lock(FLock);
        ++FMade;
        return block;
    } catch (const std::bad_alloc&) {
        // No memory to read further ahead: the blocks there are will do, and a scanner that
        // waits for more of them than that is woken to go on with fewer.
        {
            const std::lock_guard lock(FLock);
            FMaxBlocks = FMade;
        }
        FChanged.notify_all();
        return TakeEmptyBlock();
    }
}

std::size_t TReadAhead::Waiting() {
    const std::lock_guard lock(FLock);
    return FFull.size();
}

void TReadAhead::Run() {
    const TSoleFileTable table(FFile);
    const bool pipe = !FFile.IsRegularFile();
    for (;;) {
        TBlock block = TakeEmptyBlock();
        if (!block.Made()) {
            return;
        }
        bool exhausted = false;
        std::exception_ptr failure;
        std::uint8_t* const bytes = block.Bytes.get();
        std::size_t filled = 0;
        bool dry = false;
        try {
            // A pipe can deliver less than asked: its block then ends where the room left is
            // less than a transfer, so that every transfer asks for TransferSize bytes as the
            // direct reads do and ends where theirs would; and where the pipe had less than a
            // transfer to give, so that its lines are taken as they come, not only once a
            // block is full.
            while (BlockSize - filled >= TransferSize) {
                const std::size_t got = FFile.Read(bytes + filled, TransferSize);
                if (got == 0) {
                    exhausted = true;
                    break;
                }
                filled += got;
                if (pipe && got < TransferSize) {
                    dry = true;
                }
                // Nothing after the end-of-text marker is ever read as a line.
                if (!FWholeFile &&
                    std::memchr(bytes + filled - got, TLineScanner::Marker, got) != nullptr) {
                    exhausted = true;
                    break;
                }
                if (dry) {
                    break;
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        block.Size = filled;
        bool wake = false;
        {
            const std::lock_guard lock(FLock);
            if (filled > 0) {
                FFull.push_back(std::move(block));
            }
            FFailure = failure;
            FDone = exhausted || failure;
            FDry = FDry || (dry && filled > 0);
            wake = FScannerWaiting && (FDone || FDry || FFull.size() >= Batch(FMaxBlocks));
        }
        if (wake) {
            FChanged.notify_all();
        }
        if (exhausted || failure) {
            return;
        }
    }
}

std::span<const std::uint8_t> TReadAhead::Next() {
    std::unique_lock lock(FLock);
    if (FCurrent.Made()) {
        FEmpty.push_back(std::exchange(FCurrent, TBlock()));
        if (FReaderWaiting && FEmpty.size() >= Batch(FMaxBlocks)) {
            FChanged.notify_all();
        }
    }
    if (FFull.empty() && !FDone) {
        Sleep(lock, FScannerWaiting,
              [this] { return FDone || FDry || FFull.size() >= Batch(FMaxBlocks); });
    }
    if (FFull.empty()) {
        if (FFailure) {
            std::rethrow_exception(std::exchange(FFailure, nullptr));
        }
        return {};
    }
    FCurrent = std::move(FFull.front());
    FFull.pop_front();
    FDry = FDry && !FFull.empty();
    return {FCurrent.Bytes.get(), FCurrent.Size};
}

TWriteBehind::TWriteBehind(TSystemFile& file, std::string_view lineBreak, bool durable)
    : TBlockPump(WriteBlocks), FFile(file), FPlace(file.Position()), FDurable(durable) {
    FRoom = BlockSize - TransferSize + ToTransferStart(FPlace);
    SetLineBreak(lineBreak);
    FCurrent = std::move(FEmpty.front());
    FEmpty.pop_front();
    Start([this] { Run(); });
}

TWriteBehind::~TWriteBehind() {
    Stop();
}

void TWriteBehind::Run() {
    const TSoleFileTable table(FFile);
    for (;;) {
        TBlock block;
        {
            std::unique_lock lock(FLock);
            if (FFull.empty() && !FStopping) {
                Sleep(lock, FWriterWaiting, [this] {
                    return FStopping || FFull.size() >= (FFlushing ? 1 : Batch(WriteBlocks));
                });
            }
            if (FFull.empty()) {
                return;
            }
            block = std::move(FFull.front());
            FFull.pop_front();
            FWriting = !FFailure;
        }
        std::exception_ptr failure;
        if (FWriting) {
            try {
                for (std::size_t done = 0; done < block.Size;) {
                    const std::size_t part = std::min(ToTransferStart(FPlace), block.Size - done);
                    FFile.Write(block.Bytes.get() + done, part);
                    done += part;
                    FPlace += part;
                }
                FUnwrittenOut += block.Size;
                if (FDurable && FUnwrittenOut >= WriteOutStep) {
                    FFile.WriteOutSoon();
                    FUnwrittenOut = 0;
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
        block.Size = 0;
        bool wake = false;
        {
            const std::lock_guard lock(FLock);
            if (failure) {
                FFailure = failure;
            }
            FWriting = false;
            FEmpty.push_back(std::move(block));
            wake = FProducerWaiting &&
                   (FFlushing ? FFull.empty() : FEmpty.size() >= Batch(WriteBlocks));
        }
        if (wake) {
            FChanged.notify_all();
        }
    }
}

void TWriteBehind::RaiseFailure() {
    if (FFailure) {
        std::rethrow_exception(FFailure);
    }
}

void TWriteBehind::HandOver() {
    std::unique_lock lock(FLock);
    RaiseFailure();
    FFull.push_back(std::move(FCurrent));
    if (FWriterWaiting && FFull.size() >= Batch(WriteBlocks)) {
        FChanged.notify_all();
    }
    if (FEmpty.empty()) {
        Sleep(lock, FProducerWaiting, [this] { return FEmpty.size() >= Batch(WriteBlocks); });
    }
    FCurrent = std::move(FEmpty.front());
    FEmpty.pop_front();
    FRoom = BlockSize;
}

void TWriteBehind::Put(const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const std::size_t part = std::min(FRoom - FCurrent.Size, size);
        std::copy_n(bytes, part, FCurrent.Bytes.get() + FCurrent.Size);
        FCurrent.Size += part;
        bytes += part;
        size -= part;
        if (FCurrent.Size == FRoom) {
            HandOver();
        }
    }
}

void TWriteBehind::SetLineBreak(std::string_view lineBreak) noexcept {
    FLineBreakSize = std::min(lineBreak.size(), FLineBreak.size());
    std::copy_n(lineBreak.begin(), FLineBreakSize, FLineBreak.begin());
}

// Most lines fit into the block as it is: then both bytes of the break are stored whatever its
// size, and a break of one byte leaves its second to be overwritten by the next line.
void TWriteBehind::PutLine(const std::uint8_t* bytes, std::size_t size) {
    if (FRoom - FCurrent.Size > size + FLineBreak.size()) {
        std::uint8_t* to = FCurrent.Bytes.get() + FCurrent.Size;
        if (size > 0) {
            std::memcpy(to, bytes, size);
        }
        to[size] = FLineBreak[0];
        to[size + 1] = FLineBreak[1];
        FCurrent.Size += size + FLineBreakSize;
        return;
    }
    Put(bytes, size);
    Put(FLineBreak.data(), FLineBreakSize);
}

void TWriteBehind::Flush() {
    if (FCurrent.Size > 0) {
        HandOver();
    }
    std::unique_lock lock(FLock);
    FFlushing = true;
    if (FWriterWaiting && !FFull.empty()) {
        FChanged.notify_all();
    }
    Sleep(lock, FProducerWaiting, [this] { return FFull.empty() && !FWriting; });
    FFlushing = false;
    RaiseFailure();
}

void TWriteBehind::Abandon() noexcept {
    {
        const std::lock_guard lock(FLock);
        FFull.clear();
    }
    Stop();
}
