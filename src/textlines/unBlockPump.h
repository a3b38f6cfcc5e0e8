#pragma once

#include "../system/unSystemFile.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>

// Every system read and write of a text file moves at most TransferSize bytes. On large files
// those small transfers cost more than the work on the lines, so the bulk paths move them to a
// thread of their own: TReadAhead reads ahead of the line scanner, TWriteBehind writes behind
// the line producer. Both hand over blocks of whole transfers, so the sequence of system calls
// is exactly the one the direct path makes.
inline constexpr std::size_t TransferSize = 128;

// The bytes of a write that starts at place and ends where the next transfer starts: a whole
// transfer at the start of one. A write of 128 bytes that straddles two of the system's pages
// costs it a twentieth more than one within a page, so a text written from a place in the middle
// of a transfer (appended to a file) is written with a shorter first transfer, and every later
// one starts at a multiple of TransferSize, as it does in a text written from the file's start.
inline std::size_t ToTransferStart(std::uint64_t place) noexcept {
    return TransferSize - static_cast<std::size_t>(place % TransferSize);
}

class TBlockPump {
public:
    static constexpr std::size_t BlockSize = 512 * TransferSize;
    static constexpr std::size_t BlockCount = 4;
    // A side that waits is woken once this many blocks are ready for it, not at every block.
    static constexpr std::size_t MaxBatch = 16;

protected:
    // A block's room of BlockSize bytes, of which the first Size are taken. The room is never
    // cleared: every byte handed on was written first.
    struct TBlock {
        std::unique_ptr<std::uint8_t[]> Bytes;
        std::size_t Size = 0;

        static TBlock Make() {
            return {std::make_unique_for_overwrite<std::uint8_t[]>(BlockSize), 0};
        }
        bool Made() const noexcept { return Bytes != nullptr; }
    };

    explicit TBlockPump(std::size_t blocks = BlockCount);
    ~TBlockPump();
    TBlockPump(const TBlockPump&) = delete;
    TBlockPump& operator=(const TBlockPump&) = delete;

    void Start(std::function<void()> body);
    void Stop() noexcept;
    // How many blocks a side that found none waits for, among the given number there are:
    // half of them, so that the other side always has blocks to go on with.
    static std::size_t Batch(std::size_t blocks) noexcept;
    // Sleeps until ready holds, with waiting set meanwhile: the other side wakes a side only
    // while it waits, and only once what it waits for is there.
    template <class TReady>
    void Sleep(std::unique_lock<std::mutex>& lock, bool& waiting, TReady ready) {
        waiting = true;
        FChanged.wait(lock, ready);
        waiting = false;
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TBlock> FFull;
    std::deque<TBlock> FEmpty;
    std::exception_ptr FFailure;
    bool FStopping = false;
    bool FDone = false;

private:
    std::thread FThread;
};

// Reads ahead by BlockCount blocks at least, and by up to the given number of bytes while the
// scanner is held up: a job that stops to sort and write out what it holds finds the next part
// of the input already read, instead of leaving the reads to wait for it. Blocks beyond the
// first ones are taken only as the reader gets that far ahead, so a scanner that keeps up costs
// no more than the blocks it waits for at a time (MaxBatch).
class TReadAhead : private TBlockPump {
public:
    static constexpr std::size_t MinAheadBytes = BlockCount * BlockSize;
    static constexpr std::size_t MaxAheadBytes = std::size_t{32} << 20;

    // Starts reading the file from its present position. A text is read only as far as its
    // first end-of-text marker; compressed bytes (wholeFile) to the file's end.
    explicit TReadAhead(TSystemFile& file, std::size_t aheadBytes = MaxAheadBytes,
                        bool wholeFile = false);
    ~TReadAhead();

    // The next block of the file, valid until the next call; empty when the input is exhausted.
    // A failed read is raised here after every block read before it has been handed out.
    std::span<const std::uint8_t> Next();
    // The blocks read and not yet handed out.
    std::size_t Waiting();

private:
    void Run();
    TBlock TakeEmptyBlock();

    TSystemFile& FFile;
    TBlock FCurrent;
    std::size_t FMade = BlockCount; // blocks there are
    std::size_t FMaxBlocks;         // blocks there may be
    bool FReaderWaiting = false;
    bool FScannerWaiting = false;
    bool FDry = false; // a pipe gave what it had: the scanner takes it without waiting for more
    const bool FWholeFile;
};

class TWriteBehind : private TBlockPump {
public:
    // The blocks between the producer and the writer.
    static constexpr std::size_t WriteBlocks = 2 * MaxBatch;

    // The written bytes are handed to the disk in steps of this size when the file is to be
    // made durable at its end.
    static constexpr std::uint64_t WriteOutStep = std::uint64_t{8} << 20;

    // lineBreak: the one or two bytes that PutLine writes after each line. durable: the file is
    // flushed to the disk when it is complete, so its bytes go there as they are written and the
    // flush at the end waits for the last part only. The bytes go to the file from its present
    // position on.
    TWriteBehind(TSystemFile& file, std::string_view lineBreak, bool durable = false);
    ~TWriteBehind();

    // Queues the bytes for writing. Raises the failure of an earlier write, after which nothing
    // more is written.
    void Put(const std::uint8_t* bytes, std::size_t size);
    // Queues the bytes and the line break after them.
    void PutLine(const std::uint8_t* bytes, std::size_t size);
    // The line break of the lines queued from now on.
    void SetLineBreak(std::string_view lineBreak) noexcept;
    // Writes out everything queued and returns when it is in the file; raises a failed write.
    void Flush();
    // Drops what is queued and stops the writer once its present transfer is done; for output
    // that is given up anyway.
    void Abandon() noexcept;

private:
    void Run();
    void HandOver();
    void RaiseFailure();

    TSystemFile& FFile;
    TBlock FCurrent; // its Size bytes are taken
    // The bytes FCurrent takes before it is handed over: the first block ends where a transfer
    // starts in the file, and every later one holds whole transfers.
    std::size_t FRoom = BlockSize;
    std::uint64_t FPlace = 0; // where the next transfer goes; the writer's own once it runs
    std::array<std::uint8_t, 2> FLineBreak{};
    std::size_t FLineBreakSize = 0;
    bool FWriting = false;
    bool FWriterWaiting = false;
    bool FProducerWaiting = false;
    bool FFlushing = false;
    const bool FDurable;
    std::uint64_t FUnwrittenOut = 0; // written since the last write-out; the writer's own
};
