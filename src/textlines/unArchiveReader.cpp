#include "unArchiveReader.h"

#include "../system/unInOutError.h"
#include "unBlockPump.h"
#include "unParallelReadAhead.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace {

// The compressed bytes handed to a decoder at a time where they are read directly.
constexpr std::size_t DirectBytes = 512 * TransferSize;

const std::string AbortedReason = "aborted";

} // namespace

std::uint64_t TByteStream::Seek(std::int64_t /*offset*/, int /*whence*/) {
    throw EInOutError(ioc::SystemErrorBase + 29); // ESPIPE: the stream only goes forward
}

std::span<const std::uint8_t> TPackedInput::FirstBytes() const noexcept {
    if (Text) {
        return std::span<const std::uint8_t>(Text->Bytes)
            .first(std::min(Text->Bytes.size(), PackedHeadSize));
    }
    return Head;
}

TPackedBytes::TPackedBytes(TPackedInput input, bool seeking, const std::atomic<bool>& quit,
                           std::size_t readAhead, const std::string& spoolFolder, unsigned readers)
    : FInput(std::move(input)), FQuit(quit), FReadAhead(readAhead),
      FReaders(std::min(readers, MaxReaders)) {
    if (seeking && !FInput.Text && !FInput.File.IsRegularFile() && !spoolFolder.empty()) {
        Spool(spoolFolder);
        FSeekable = true;
        return;
    }
    FSeekable = seeking && (FInput.Text || FInput.File.IsRegularFile());
    if (FSeekable && !FInput.Text) {
        // The decoder reads from the start itself; the head is read again.
        FInput.File.Seek(0);
        FHeadGiven = true;
    }
}

TPackedBytes::~TPackedBytes() = default;

// The pipe's bytes, read in transfers of TransferSize like every read of a user's file, go to a
// file that has no name and is gone when closed; the decoder then reads that from its start.
void TPackedBytes::Spool(const std::string& folder) {
    TSystemFile spool = TSystemFile::CreateTemporary(folder);
    spool.Write(FInput.Head.data(), FInput.Head.size());
    FInput.Head.clear();
    for (;;) {
        const auto bytes = ReadDirect();
        spool.Write(bytes.data(), bytes.size());
        if (FExhausted) {
            break;
        }
        if (FQuit.load(std::memory_order_relaxed)) {
            throw EInOutError(ioc::OperationAborted);
        }
    }
    spool.Seek(0);
    FInput.File = std::move(spool);
    FExhausted = false;
    FHeadGiven = true;
    FPlace = 0;
}

std::span<const std::uint8_t> TPackedBytes::Next() {
    if (FQuit.load(std::memory_order_relaxed)) {
        throw EInOutError(ioc::OperationAborted);
    }
    if (FInput.Text) {
        const std::vector<std::uint8_t>& bytes = FInput.Text->Bytes;
        const std::size_t from =
            static_cast<std::size_t>(std::min<std::uint64_t>(FPlace, bytes.size()));
        const std::size_t part = std::min(DirectBytes, bytes.size() - from);
        if (part == 0 && FInput.Text->Failure) {
            std::rethrow_exception(FInput.Text->Failure);
        }
        FPlace += part;
        return std::span<const std::uint8_t>(bytes).subspan(from, part);
    }
    if (!FHeadGiven) {
        FHeadGiven = true;
        FPlace = FInput.Head.size();
        if (!FInput.Head.empty()) {
            return FInput.Head;
        }
    }
    if (FExhausted) {
        return {};
    }
    if (!FSeekable && FInput.File.IsRegularFile() && FReaders > 1) {
        if (!FParallelReader) {
            FParallelReader =
                std::make_unique<TParallelReadAhead>(FInput.File, FPlace, FReadAhead, FReaders);
        }
        const auto block = FParallelReader->Next();
        FPlace += block.size();
        return block;
    }
    if (!FSeekable && FInput.File.IsRegularFile()) {
        if (!FReader) {
            FReader = std::make_unique<TReadAhead>(FInput.File, FReadAhead, true);
        }
        const auto block = FReader->Next();
        FPlace += block.size();
        return block;
    }
    return ReadDirect();
}

// A short transfer from an ordinary file is its end; a pipe gives what it has, so only an empty
// one ends it.
std::span<const std::uint8_t> TPackedBytes::ReadDirect() {
    if (!FBuffer) {
        FBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(DirectBytes);
    }
    std::size_t filled = 0;
    while (filled < DirectBytes) {
        const std::size_t got = FInput.File.Read(FBuffer.get() + filled, TransferSize);
        filled += got;
        if (got == 0) {
            FExhausted = true;
            break;
        }
        if (got < TransferSize && FInput.File.IsRegularFile()) {
            break;
        }
    }
    FPlace += filled;
    return {FBuffer.get(), filled};
}

std::uint64_t TPackedBytes::Seek(std::int64_t offset, int whence) {
    const std::uint64_t size =
        FInput.Text ? FInput.Text->Bytes.size() : (whence == 2 ? FInput.File.Size() : 0);
    const std::int64_t base = whence == 0   ? 0
                              : whence == 1 ? static_cast<std::int64_t>(FPlace)
                                            : static_cast<std::int64_t>(size);
    const std::int64_t target = base + offset;
    if (target < 0) {
        throw EInOutError(ioc::SystemErrorBase + 22); // EINVAL: before the file's start
    }
    FPlace = static_cast<std::uint64_t>(target);
    FExhausted = false;
    if (!FInput.Text) {
        FInput.File.Seek(FPlace);
    }
    return FPlace;
}

TArchiveReader::TArchiveReader(TPackedInput input, TPackedKind kind, const TStopRequest* stop,
                               std::size_t readAhead, std::string spoolFolder, unsigned readers)
    : FStop(stop) {
    try {
        FThread = std::thread(
            [this, input = std::move(input), kind, readAhead, spool = std::move(spoolFolder),
             readers]() mutable { Run(std::move(input), kind, readAhead, spool, readers); });
    } catch (const std::system_error&) {
        throw EArchiveError("no thread to decompress it on", true);
    }
}

TArchiveReader::~TArchiveReader() {
    Stop();
}

void TArchiveReader::Stop() noexcept {
    FQuit.store(true);
    {
        const std::lock_guard lock(FLock);
        FItems.clear();
        FQueuedBlocks = 0;
    }
    FChanged.notify_all();
    if (FThread.joinable()) {
        FThread.join();
    }
}

// The decoder thread: every member in order, each one's bytes in blocks, and how it ended. A
// member that fails is followed by the next one where the archive lets it be read on.
void TArchiveReader::Run(TPackedInput input, TPackedKind kind, std::size_t readAhead,
                         const std::string& spoolFolder, unsigned readers) noexcept {
    try {
        TPackedBytes bytes(std::move(input), DecoderSeeks(kind), FQuit, readAhead, spoolFolder,
                           readers);
        const std::unique_ptr<TArchiveDecoder> decoder = MakeArchiveDecoder(kind, bytes);
        TArchiveMember member;
        for (;;) {
            try {
                if (!decoder->NextMember(member)) {
                    break;
                }
            } catch (const EArchiveError& error) {
                if (error.WholeArchive) {
                    throw;
                }
                continue; // a member whose header is damaged is no member of the run's
            }
            if (!member.Regular) {
                continue;
            }
            TItem item = TItem::Of(TItemKind::ikMember);
            item.Member = member;
            Push(std::move(item));
            try {
                DecodeMember(*decoder);
            } catch (const EArchiveError& error) {
                Push(TItem::Failure(error.what(), error.WholeArchive));
                if (error.WholeArchive) {
                    return;
                }
            }
        }
        Push(TItem::Of(TItemKind::ikEnd));
    } catch (const EArchiveError& error) {
        Push(TItem::Failure(error.what(), true));
    } catch (const EInOutError& error) {
        Push(TItem::Failure(FailureReason(error.Code, error.SystemError), true));
    } catch (const std::bad_alloc&) {
        Push(TItem::Failure("out of memory", true));
    } catch (...) {
        Push(TItem::Failure("unexpected failure", true));
    }
}

// The bytes the decoder gave before it failed were given as good: they go on, and the failure
// after them.
void TArchiveReader::DecodeMember(TArchiveDecoder& decoder) {
    for (;;) {
        std::unique_ptr<std::uint8_t[]> room = TakeRoom();
        if (!room) {
            throw EArchiveError(AbortedReason, true);
        }
        std::size_t filled = 0;
        bool ended = false;
        try {
            while (filled < BlockSize) {
                const std::size_t got = decoder.Read(room.get() + filled, BlockSize - filled);
                if (got == 0) {
                    ended = true;
                    break;
                }
                filled += got;
            }
        } catch (const EArchiveError&) {
            if (filled > 0) {
                PushData(std::move(room), filled);
            }
            throw;
        }
        if (filled > 0) {
            PushData(std::move(room), filled);
        } else {
            Recycle(std::move(room));
        }
        if (ended) {
            Push(TItem::Of(TItemKind::ikMemberEnd));
            return;
        }
    }
}

// Room for the next block once fewer than MaxQueuedBlocks wait; none once the reader stops.
std::unique_ptr<std::uint8_t[]> TArchiveReader::TakeRoom() {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] {
        return FQuit.load(std::memory_order_relaxed) || FQueuedBlocks < MaxQueuedBlocks;
    });
    if (FQuit.load(std::memory_order_relaxed)) {
        return nullptr;
    }
    ++FQueuedBlocks;
    if (!FSpare.empty()) {
        std::unique_ptr<std::uint8_t[]> room = std::move(FSpare.back());
        FSpare.pop_back();
        return room;
    }
    lock.unlock();
    try {
        return std::make_unique_for_overwrite<std::uint8_t[]>(BlockSize);
    } catch (...) {
        const std::lock_guard relock(FLock);
        --FQueuedBlocks;
        throw;
    }
}

void TArchiveReader::Recycle(std::unique_ptr<std::uint8_t[]> bytes) {
    if (!bytes) {
        return;
    }
    {
        const std::lock_guard lock(FLock);
        if (FQueuedBlocks > 0) { // none are counted any more once the reader stops
            --FQueuedBlocks;
        }
        if (FSpare.size() < 2) {
            FSpare.push_back(std::move(bytes));
        }
    }
    FChanged.notify_all();
}

void TArchiveReader::PushData(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size) {
    TItem item = TItem::Of(TItemKind::ikData);
    item.Bytes = std::move(bytes);
    item.Size = size;
    Push(std::move(item));
}

void TArchiveReader::Push(TItem item) {
    {
        const std::lock_guard lock(FLock);
        if (FQuit.load(std::memory_order_relaxed)) {
            return;
        }
        FItems.push_back(std::move(item));
    }
    FChanged.notify_all();
}

TArchiveReader::TItem TArchiveReader::Pop() {
    Recycle(std::move(FCurrent.Bytes));
    FCurrent = TItem();
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return !FItems.empty(); });
    TItem item = std::move(FItems.front());
    FItems.pop_front();
    return item;
}

std::optional<TArchiveMember> TArchiveReader::NextMember() {
    while (FInMember) {
        try {
            NextBlock();
        } catch (const EArchiveError&) {
            // The rest of a member the caller gave up on: its failure was not asked for.
        }
    }
    if (FEnded) {
        return std::nullopt;
    }
    if (FStop != nullptr && FStop->load(std::memory_order_relaxed)) {
        FEnded = true;
        throw EArchiveError(AbortedReason, true);
    }
    TItem item = Pop();
    switch (item.Kind) {
    case TItemKind::ikMember:
        FInMember = true;
        FAnyMember = true;
        return std::move(item.Member);
    case TItemKind::ikFailure:
        FEnded = true;
        throw EArchiveError(item.Reason, true);
    default:
        FEnded = true;
        return std::nullopt;
    }
}

std::span<const std::uint8_t> TArchiveReader::NextBlock() {
    if (!FInMember) {
        return {};
    }
    if (FStop != nullptr && FStop->load(std::memory_order_relaxed)) {
        FInMember = false;
        FEnded = true;
        throw EArchiveError(AbortedReason, true);
    }
    TItem item = Pop();
    switch (item.Kind) {
    case TItemKind::ikData:
        FCurrent = std::move(item);
        return {FCurrent.Bytes.get(), FCurrent.Size};
    case TItemKind::ikFailure:
        FInMember = false;
        FEnded = item.WholeArchive;
        throw EArchiveError(item.Reason, item.WholeArchive);
    default:
        FInMember = false;
        return {};
    }
}
