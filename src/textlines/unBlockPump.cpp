#include "unBlockPump.h"

#include "unLineScanner.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

TBlockPump::TBlockPump() {
    for (std::size_t i = 0; i < BlockCount; ++i) {
        FEmpty.emplace_back().reserve(BlockSize);
    }
}

TBlockPump::~TBlockPump() {
    Stop();
}

void TBlockPump::Start(std::function<void()> body) {
    FThread = std::thread(std::move(body));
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

TReadAhead::TReadAhead(TSystemFile& file, std::size_t aheadBytes)
    : FFile(file), FBlocksToMake(std::max(aheadBytes / BlockSize, BlockCount) - BlockCount) {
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
        if (!FEmpty.empty() || FBlocksToMake == 0 || FStopping) {
            FChanged.wait(lock, [this] { return FStopping || !FEmpty.empty(); });
            if (FStopping) {
                return {};
            }
            TBlock block = std::move(FEmpty.front());
            FEmpty.pop_front();
            return block;
        }
    }
    try {
        TBlock block;
        block.reserve(BlockSize);
        --FBlocksToMake;
        return block;
    } catch (const std::bad_alloc&) {
        // No memory to read further ahead: the blocks there are will do.
        FBlocksToMake = 0;
        return TakeEmptyBlock();
    }
}

std::size_t TReadAhead::Waiting() {
    const std::lock_guard lock(FLock);
    return FFull.size();
}

void TReadAhead::Run() {
    for (;;) {
        TBlock block = TakeEmptyBlock();
        if (block.capacity() == 0) {
            return;
        }
        bool exhausted = false;
        std::exception_ptr failure;
        block.resize(BlockSize);
        std::size_t filled = 0;
        try {
            while (filled < BlockSize) {
                // A pipe or socket can deliver less than asked, so the last transfer of a
                // block is cut to the room left in it.
                const std::size_t got =
                    FFile.Read(block.data() + filled, std::min(TransferSize, BlockSize - filled));
                if (got == 0) {
                    exhausted = true;
                    break;
                }
                filled += got;
                // Nothing after the end-of-text marker is ever read as a line.
                if (std::memchr(block.data() + filled - got, TLineScanner::Marker, got) !=
                    nullptr) {
                    exhausted = true;
                    break;
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        block.resize(filled);
        {
            const std::lock_guard lock(FLock);
            if (!block.empty()) {
                FFull.push_back(std::move(block));
            }
            FFailure = failure;
            FDone = exhausted || failure;
        }
        FChanged.notify_all();
        if (exhausted || failure) {
            return;
        }
    }
}

std::span<const std::uint8_t> TReadAhead::Next() {
    std::unique_lock lock(FLock);
    if (FCurrent.capacity() != 0) {
        FCurrent.clear();
        FEmpty.push_back(std::move(FCurrent));
        FCurrent = TBlock();
        FChanged.notify_all();
    }
    FChanged.wait(lock, [this] { return !FFull.empty() || FDone; });
    if (FFull.empty()) {
        if (FFailure) {
            std::rethrow_exception(std::exchange(FFailure, nullptr));
        }
        return {};
    }
    FCurrent = std::move(FFull.front());
    FFull.pop_front();
    return FCurrent;
}

TWriteBehind::TWriteBehind(TSystemFile& file, std::string_view lineBreak) : FFile(file) {
    SetLineBreak(lineBreak);
    FCurrent = std::move(FEmpty.front());
    FEmpty.pop_front();
    FCurrent.resize(BlockSize);
    Start([this] { Run(); });
}

TWriteBehind::~TWriteBehind() {
    Stop();
}

void TWriteBehind::Run() {
    for (;;) {
        TBlock block;
        {
            std::unique_lock lock(FLock);
            FChanged.wait(lock, [this] { return FStopping || !FFull.empty(); });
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
                for (std::size_t done = 0; done < block.size(); done += TransferSize) {
                    FFile.Write(block.data() + done, std::min(TransferSize, block.size() - done));
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
        block.clear();
        {
            const std::lock_guard lock(FLock);
            if (failure) {
                FFailure = failure;
            }
            FWriting = false;
            FEmpty.push_back(std::move(block));
        }
        FChanged.notify_all();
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
    FCurrent.resize(FFill);
    FFull.push_back(std::move(FCurrent));
    FChanged.notify_all();
    FChanged.wait(lock, [this] { return !FEmpty.empty(); });
    FCurrent = std::move(FEmpty.front());
    FEmpty.pop_front();
    FCurrent.resize(BlockSize);
    FFill = 0;
}

void TWriteBehind::Put(const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const std::size_t part = std::min(BlockSize - FFill, size);
        std::copy_n(bytes, part, FCurrent.data() + FFill);
        FFill += part;
        bytes += part;
        size -= part;
        if (FFill == BlockSize) {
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
    if (BlockSize - FFill > size + FLineBreak.size()) {
        std::uint8_t* to = FCurrent.data() + FFill;
        if (size > 0) {
            std::memcpy(to, bytes, size);
        }
        to[size] = FLineBreak[0];
        to[size + 1] = FLineBreak[1];
        FFill += size + FLineBreakSize;
        return;
    }
    Put(bytes, size);
    Put(FLineBreak.data(), FLineBreakSize);
}

void TWriteBehind::Flush() {
    if (FFill > 0) {
        HandOver();
    }
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return FFull.empty() && !FWriting; });
    RaiseFailure();
}

void TWriteBehind::Abandon() noexcept {
    {
        const std::lock_guard lock(FLock);
        FFull.clear();
    }
    Stop();
}
