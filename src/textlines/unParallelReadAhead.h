#pragma once

#include "../system/unSystemFile.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

// Reads an ordinary file from a place to its end with several readers, for a consumer that takes
// the bytes in their order (a decoder of compressed bytes). One thread reading in transfers of
// 128 bytes gives a fast decoder less than it takes: here each reader fills stretches of its own,
// read from their place (so the readers never wait for each other), and the stretches are handed
// out in the file's order. The file ends at the first transfer that comes back short, as a
// reading from front to back would find it; nothing after that is handed out.
class TParallelReadAhead {
public:
    // The bytes of one stretch: many transfers, taken by the consumer in one go.
    static constexpr std::size_t StretchBytes = std::size_t{64} << 10;

    // Starts reading the file from the given place with `readers` threads (at least one), ahead
    // of the consumer by up to aheadBytes (at least two stretches a reader). Raises
    // std::system_error when no thread can be started.
    TParallelReadAhead(const TSystemFile& file, std::uint64_t from, std::size_t aheadBytes,
                       unsigned readers);
    ~TParallelReadAhead();
    TParallelReadAhead(const TParallelReadAhead&) = delete;
    TParallelReadAhead& operator=(const TParallelReadAhead&) = delete;

    // The next bytes of the file, valid until the next call; empty at its end. A failed read is
    // raised here after every byte before it has been handed out; the readers stop then.
    std::span<const std::uint8_t> Next();
    // The stretches read and not yet handed out, in a row from the next one.
    std::size_t Waiting();

private:
    struct TStretch {
        std::unique_ptr<std::uint8_t[]> Bytes;
        std::size_t Size = 0;
        bool Done = false;
        std::exception_ptr Failure;
    };

    void Run() noexcept;
    std::optional<std::uint64_t> TakeStretch();
    std::unique_ptr<std::uint8_t[]> TakeRoom();
    void Publish(std::uint64_t index, TStretch stretch);
    TStretch& StretchAt(std::uint64_t index) noexcept { return FStretches[index - FCurrent]; }
    void StopReaders() noexcept;

    const TSystemFile& FFile;
    const std::uint64_t FFrom;
    // Stretches taken by readers at most, from the one the consumer takes next on.
    const std::size_t FWindow;

    std::mutex FLock;
    std::condition_variable FForConsumer; // the next stretch is done
    std::condition_variable FForReaders;  // room for a stretch, or the stop
    std::deque<TStretch> FStretches;      // from FCurrent on, those taken by readers
    std::uint64_t FCurrent = 0;           // the stretch the consumer takes next
    std::uint64_t FNextStretch = 0;       // the next stretch for a reader
    std::uint64_t FLast = UINT64_MAX;     // the first stretch found short: the file ends in it
    std::vector<std::unique_ptr<std::uint8_t[]>> FSpare;
    std::unique_ptr<std::uint8_t[]> FHandedOut; // the consumer's present stretch
    bool FConsumerWaiting = false;
    std::size_t FReadersWaiting = 0;
    bool FStopping = false;
    bool FEnded = false; // the consumer's: the end or a failure was handed out
    std::vector<std::thread> FThreads;
};
