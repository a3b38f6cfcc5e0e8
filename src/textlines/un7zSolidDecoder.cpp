#include "un7zSolidDecoder.h"

#include "../system/unInOutError.h"
#include "unBlockPump.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <lzma.h>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t BlockBytes = std::size_t{64} << 10;
// The blocks of the part being handed out that wait at most: its decoder keeps just ahead.
constexpr std::size_t MaxPresentBlocks = 16;
constexpr std::size_t ChunkHeaderBytes = 6;

const std::string CorruptReason = "damaged 7z archive: compressed data is corrupt";
const std::string TruncatedReason = "unexpected end of the 7z archive: the file is truncated";
const std::string CrcReason = "damaged 7z member: its CRC does not match";

// A stretch of the block that begins with a reset of the dictionary and its properties.
struct TPart {
    std::uint64_t PackStart = 0;
    std::uint64_t PackSize = 0;
    std::uint64_t UnpackSize = 0;
    bool Last = false;
};

// The block's parts, by its LZMA2 chunk headers: a control byte (0: the end; 1 and 2: a stored
// chunk, with and without a dictionary reset; from 0x80 a packed chunk, its bits 5-6 the reset,
// 3 being a dictionary reset with new properties), the unpacked size and, for a packed chunk,
// the packed size. A part begins at each packed chunk of reset 3, which needs nothing of what
// went before. None where the chunks do not end exactly with the block, or hold another size.
std::optional<std::vector<TPart>> PartsOf(const T7zReadAt& readAt, const T7zArchive& archive,
                                          const std::atomic<bool>& quit) {
    std::vector<TPart> parts;
    const std::uint64_t end = archive.PackStart + archive.PackSize;
    std::uint64_t place = archive.PackStart;
    std::uint64_t unpacked = 0;
    std::uint8_t header[ChunkHeaderBytes] = {};
    for (;;) {
        if (place >= end || quit.load(std::memory_order_relaxed)) {
            return std::nullopt;
        }
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(ChunkHeaderBytes, end - place));
        if (readAt(place, header, want) != want) {
            return std::nullopt;
        }
        const std::uint8_t control = header[0];
        if (control == 0) {
            if (place + 1 != end || unpacked != archive.UnpackSize || parts.empty()) {
                return std::nullopt;
            }
            parts.back().PackSize = end - parts.back().PackStart;
            parts.back().Last = true;
            return parts;
        }
        std::uint64_t chunkUnpacked = 0;
        std::uint64_t chunkBytes = 0;
        if (control == 1 || control == 2) {
            if (want < 3) {
                return std::nullopt;
            }
            chunkUnpacked = ((std::uint64_t{header[1]} << 8) | header[2]) + 1;
            chunkBytes = 3 + chunkUnpacked;
        } else if (control >= 0x80) {
            const bool properties = (control >> 5) >= 6;
            if (want < (properties ? 6u : 5u)) {
                return std::nullopt;
            }
            chunkUnpacked = ((std::uint64_t{control & 0x1Fu} << 16) |
                             (std::uint64_t{header[1]} << 8) | header[2]) +
                            1;
            chunkBytes = (properties ? 6 : 5) + ((std::uint64_t{header[3]} << 8) | header[4]) + 1;
        } else {
            return std::nullopt;
        }
        if (parts.empty() || control >= 0xE0) {
            if (!parts.empty()) {
                parts.back().PackSize = place - parts.back().PackStart;
            }
            parts.push_back({place, 0, 0, false});
        }
        parts.back().UnpackSize += chunkUnpacked;
        unpacked += chunkUnpacked;
        place += chunkBytes;
    }
}

class TSolid7zDecoder final : public TArchiveDecoder {
public:
    TSolid7zDecoder(const T7zReadAt& readAt, T7zArchive archive, std::vector<TPart> parts,
                    const std::atomic<bool>& quit, std::size_t aheadBytes)
        : FReadAt(readAt), FArchive(std::move(archive)), FParts(std::move(parts)), FQuit(quit),
          FAheadBytes(aheadBytes), FOutputs(FParts.size()) {}

    ~TSolid7zDecoder() override { StopDecoders(); }
    TSolid7zDecoder(const TSolid7zDecoder&) = delete;
    TSolid7zDecoder& operator=(const TSolid7zDecoder&) = delete;

    // Starts up to `threads` decoders; false when none could be started.
    bool Start(unsigned threads) {
        try {
            for (std::size_t i = 0; i < std::min<std::size_t>(threads, FParts.size()); ++i) {
                FThreads.emplace_back([this] { DecodeParts(); });
            }
        } catch (const std::system_error&) {
            // as many as there are
        }
        return !FThreads.empty();
    }

    bool NextMember(TArchiveMember& member) override {
        while (FLeft > 0) { // the rest of a member the caller gave up on
            std::uint8_t scratch[TransferSize];
            Read(scratch, sizeof scratch);
        }
        if (FNextEntry == FArchive.Entries.size()) {
            return false;
        }
        const T7zEntry& entry = FArchive.Entries[FNextEntry++];
        member.Name = entry.Name;
        member.Regular = entry.Regular;
        member.Bare = false;
        FEntry = &entry;
        FLeft = entry.Size;
        FCrc = 0;
        FChecked = !entry.HasBytes;
        return true;
    }

    std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
        if (FEntry == nullptr) {
            return 0;
        }
        if (FLeft == 0) {
            if (!FChecked) {
                FChecked = true;
                if (FEntry->Crc && FCrc != *FEntry->Crc) {
                    throw EArchiveError(CrcReason, false);
                }
            }
            return 0;
        }
        if (FBlockAt == FBlockSize) {
            TakeBlock();
        }
        const std::size_t part =
            static_cast<std::size_t>(std::min<std::uint64_t>({size, FLeft, FBlockSize - FBlockAt}));
        std::copy_n(FBlock.get() + FBlockAt, part, buffer);
        FCrc = lzma_crc32(buffer, part, FCrc);
        FBlockAt += part;
        FLeft -= part;
        return part;
    }

private:
    struct TBlock {
        std::unique_ptr<std::uint8_t[]> Bytes;
        std::size_t Size = 0;
    };
    // What a part's decoder gave and the caller has not yet taken.
    struct TOutput {
        std::deque<TBlock> Blocks;
        std::size_t Bytes = 0;
        bool Done = false;
        std::string Failure;
    };

    // The next decoded block of the block's text, from the part being handed out; raises
    // EArchiveError for a part that failed (nothing after it is read) or once stopping.
    void TakeBlock() {
        std::unique_lock lock(FLock);
        for (;;) {
            if (FPresent == FOutputs.size()) {
                throw EArchiveError(CorruptReason, true);
            }
            TOutput& output = FOutputs[FPresent];
            FChanged.wait(lock,
                          [&] { return Stopping() || !output.Blocks.empty() || output.Done; });
            if (Stopping()) {
                throw EArchiveError("aborted", true);
            }
            if (!output.Blocks.empty()) {
                TBlock block = std::move(output.Blocks.front());
                output.Blocks.pop_front();
                output.Bytes -= block.Size;
                FBlock = std::move(block.Bytes);
                FBlockSize = block.Size;
                FBlockAt = 0;
                lock.unlock();
                FChanged.notify_all();
                return;
            }
            if (!output.Failure.empty()) {
                throw EArchiveError(output.Failure, true);
            }
            ++FPresent; // what the next part holds is no longer ahead
            if (FPresent < FOutputs.size()) {
                FAhead -= FOutputs[FPresent].Bytes;
            }
            FChanged.notify_all();
        }
    }

    // Also asked by a decoder between its steps, without the lock.
    bool Stopping() const noexcept {
        return FStopping.load(std::memory_order_relaxed) || FQuit.load(std::memory_order_relaxed);
    }

    void StopDecoders() noexcept {
        {
            const std::lock_guard lock(FLock); // a decoder that waits sees the stop
            FStopping.store(true, std::memory_order_relaxed);
        }
        FChanged.notify_all();
        for (std::thread& thread : FThreads) {
            thread.join();
        }
        FThreads.clear();
    }

    // A decoder's thread: the next part not yet taken, until none is left. The parts are taken
    // in order, so the one being handed out always has its decoder.
    void DecodeParts() noexcept {
        for (;;) {
            std::size_t part = 0;
            {
                const std::lock_guard lock(FLock);
                if (Stopping() || FNextPart == FParts.size()) {
                    return;
                }
                part = FNextPart++;
            }
            std::string failure;
            try {
                DecodePart(part);
            } catch (const EArchiveError& error) {
                failure = error.what();
            } catch (const EInOutError& error) {
                failure = FailureReason(error.Code, error.SystemError);
            } catch (const std::bad_alloc&) {
                failure = "out of memory";
            } catch (...) {
                failure = "unexpected failure";
            }
            {
                const std::lock_guard lock(FLock);
                FOutputs[part].Done = true;
                FOutputs[part].Failure = failure;
            }
            FChanged.notify_all();
        }
    }

    // The part's compressed bytes, read in transfers of TransferSize into the buffer; a part
    // that is not the last is ended with the end mark the stream has only once, at its end.
    std::size_t ReadPacked(const TPart& part, std::uint64_t& read, std::uint8_t* buffer,
                           bool& endGiven) {
        std::size_t filled = 0;
        while (filled < BlockBytes && read < part.PackSize) {
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(TransferSize, part.PackSize - read));
            const std::size_t got = FReadAt(part.PackStart + read, buffer + filled, want);
            if (got == 0) {
                throw EArchiveError(TruncatedReason, true);
            }
            filled += got;
            read += got;
        }
        if (read == part.PackSize && !part.Last && !endGiven && filled < BlockBytes) {
            buffer[filled++] = 0;
            endGiven = true;
        }
        return filled;
    }

    void DecodePart(std::size_t index) {
        const TPart& part = FParts[index];
        lzma_options_lzma options{};
        options.dict_size = std::max<std::uint32_t>(FArchive.DictionarySize, LZMA_DICT_SIZE_MIN);
        const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream stream = LZMA_STREAM_INIT;
        if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
            throw std::bad_alloc();
        }
        const std::unique_ptr<lzma_stream, decltype(&lzma_end)> owner(&stream, &lzma_end);
        const auto packed = std::make_unique_for_overwrite<std::uint8_t[]>(BlockBytes);
        std::uint64_t read = 0;
        std::uint64_t given = 0;
        bool endGiven = part.Last;
        bool inputEnded = false;
        for (;;) {
            TBlock block{std::make_unique_for_overwrite<std::uint8_t[]>(BlockBytes), 0};
            stream.next_out = block.Bytes.get();
            stream.avail_out = BlockBytes;
            lzma_ret result = LZMA_OK;
            while (stream.avail_out > 0 && result == LZMA_OK) {
                if (Stopping()) {
                    return;
                }
                if (stream.avail_in == 0 && !inputEnded) {
                    stream.next_in = packed.get();
                    stream.avail_in = ReadPacked(part, read, packed.get(), endGiven);
                    inputEnded = stream.avail_in == 0;
                }
                result = lzma_code(&stream, inputEnded ? LZMA_FINISH : LZMA_RUN);
            }
            block.Size = BlockBytes - stream.avail_out;
            given += block.Size;
            const bool ended = result == LZMA_STREAM_END;
            if (given > part.UnpackSize || (result != LZMA_OK && !ended) ||
                (ended &&
                 (given != part.UnpackSize || stream.avail_in != 0 || read != part.PackSize))) {
                // the block in which the fault showed is not handed on
                throw EArchiveError(CorruptReason, true);
            }
            if (block.Size > 0 && !Deliver(index, std::move(block))) {
                return;
            }
            if (ended) {
                return;
            }
        }
    }

    // False once stopping. The part being handed out holds a few blocks at most; the parts after
    // it hold up to FAheadBytes together.
    bool Deliver(std::size_t index, TBlock block) {
        {
            std::unique_lock lock(FLock);
            TOutput& output = FOutputs[index];
            FChanged.wait(lock, [&] {
                return Stopping() || (index == FPresent ? output.Blocks.size() < MaxPresentBlocks
                                                        : FAhead + block.Size <= FAheadBytes);
            });
            if (Stopping()) {
                return false;
            }
            output.Bytes += block.Size;
            FAhead += index == FPresent ? 0 : block.Size;
            output.Blocks.push_back(std::move(block));
        }
        FChanged.notify_all();
        return true;
    }

    const T7zReadAt FReadAt;
    const T7zArchive FArchive;
    const std::vector<TPart> FParts;
    const std::atomic<bool>& FQuit;
    const std::size_t FAheadBytes;

    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<TOutput> FOutputs;
    std::size_t FNextPart = 0; // the next for a decoder
    std::size_t FPresent = 0;  // the one being handed out
    std::size_t FAhead = 0;    // held by the parts after it
    std::atomic<bool> FStopping{false};
    std::vector<std::thread> FThreads;

    // The caller's: the member being read and the block it reads from.
    std::size_t FNextEntry = 0;
    const T7zEntry* FEntry = nullptr;
    std::uint64_t FLeft = 0;
    std::uint32_t FCrc = 0;
    bool FChecked = true;
    std::unique_ptr<std::uint8_t[]> FBlock;
    std::size_t FBlockSize = 0;
    std::size_t FBlockAt = 0;
};

} // namespace

std::unique_ptr<TArchiveDecoder> MakeSolid7zDecoder(const T7zReadAt& readAt, std::uint64_t fileSize,
                                                    const std::atomic<bool>& quit, unsigned threads,
                                                    std::size_t aheadBytes) {
    std::optional<T7zArchive> archive = Read7zArchive(readAt, fileSize);
    if (!archive) {
        return nullptr;
    }
    std::optional<std::vector<TPart>> parts = PartsOf(readAt, *archive, quit);
    if (!parts) {
        return nullptr;
    }
    auto decoder = std::make_unique<TSolid7zDecoder>(readAt, std::move(*archive), std::move(*parts),
                                                     quit, aheadBytes);
    if (!decoder->Start(std::max(threads, 1u))) {
        return nullptr;
    }
    return decoder;
}
