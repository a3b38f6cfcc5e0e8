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

// The archives whose blocks are looked for, at most: each member is looked at with a decoder of
// its own, which reads the archive's directory again.
constexpr std::size_t MaxGroupedEntries = 256;

// An ordinary file's bytes for one decoder of several, read from its own place in transfers of
// TransferSize (the file's own position is left alone, so the decoders never wait for each
// other). Probing: the next read is not made; its place is kept instead, and the decoder fails.
class TFileBytes final : public TByteStream {
public:
    TFileBytes(const TSystemFile& file, const std::atomic<bool>& quit) : FFile(file), FQuit(quit) {}

    bool Seekable() const noexcept override { return true; }

    std::span<const std::uint8_t> Next() override {
        if (FQuit.load(std::memory_order_relaxed)) {
            throw EInOutError(ioc::OperationAborted);
        }
        if (FProbing) {
            FProbedPlace = FPlace;
            throw EArchiveError("probed", true);
        }
        if (!FBuffer) {
            FBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(DirectBytes);
        }
        std::size_t filled = 0;
        while (filled < DirectBytes) {
            const std::size_t got =
                FFile.ReadFrom(FPlace + filled, FBuffer.get() + filled, TransferSize);
            filled += got;
            if (got < TransferSize) {
                break;
            }
        }
        FPlace += filled;
        return {FBuffer.get(), filled};
    }

    std::uint64_t Seek(std::int64_t offset, int whence) override {
        const std::int64_t base = whence == 0   ? 0
                                  : whence == 1 ? static_cast<std::int64_t>(FPlace)
                                                : static_cast<std::int64_t>(FFile.Size());
        if (base + offset < 0) {
            throw EInOutError(ioc::SystemErrorBase + 22); // EINVAL: before the file's start
        }
        FPlace = static_cast<std::uint64_t>(base + offset);
        return FPlace;
    }

    void Probe() noexcept { FProbing = true; }
    std::optional<std::uint64_t> ProbedPlace() const noexcept { return FProbedPlace; }

private:
    const TSystemFile& FFile;
    const std::atomic<bool>& FQuit;
    std::uint64_t FPlace = 0;
    std::unique_ptr<std::uint8_t[]> FBuffer;
    bool FProbing = false;
    std::optional<std::uint64_t> FProbedPlace;
};

// Where the decoder of a 7z archive begins to read the compressed bytes for the entry: the start
// of the block that holds it. None for an entry with no bytes, or one the library cannot read
// (it fails as soon as it is read); raises EArchiveError where the library gave the first byte
// from what it held already, which tells no place.
std::optional<std::uint64_t> BlockPlaceOf(const TSystemFile& file, const std::atomic<bool>& quit,
                                          std::size_t entry) {
    TFileBytes bytes(file, quit);
    const std::unique_ptr<TArchiveDecoder> decoder = MakeArchiveDecoder(TPackedKind::pk7z, bytes);
    TArchiveMember member;
    for (std::size_t i = 0; i <= entry; ++i) {
        if (!decoder->NextMember(member)) {
            throw EArchiveError("the archive changed", true);
        }
    }
    bytes.Probe();
    std::uint8_t first = 0;
    bool given = false;
    try {
        given = decoder->Read(&first, 1) > 0;
    } catch (const EArchiveError&) {
        // the probe itself, or a member that cannot be read: either way no byte came
    }
    if (given) {
        throw EArchiveError("no place", true);
    }
    return bytes.ProbedPlace();
}

} // namespace

// The entries of a 7z archive in groups of those that one block holds, where there are several
// blocks; none where the archive is one solid block, or its blocks cannot be told. The library
// tells no blocks: the entries whose reading begins at the same place of the file are one's.
// An entry that has no place of its own (empty, or not a regular file) goes with the one before.
std::optional<std::vector<TArchiveReader::TBlockGroup>>
TArchiveReader::GroupsOf(const TSystemFile& file, const std::atomic<bool>& quit) {
    try {
        std::vector<bool> regular;
        {
            TFileBytes bytes(file, quit);
            const std::unique_ptr<TArchiveDecoder> decoder =
                MakeArchiveDecoder(TPackedKind::pk7z, bytes);
            TArchiveMember member;
            while (decoder->NextMember(member)) {
                regular.push_back(member.Regular);
                if (regular.size() > MaxGroupedEntries) {
                    return std::nullopt;
                }
            }
        }
        std::vector<TBlockGroup> groups;
        std::optional<std::uint64_t> groupPlace;
        for (std::size_t entry = 0; entry < regular.size(); ++entry) {
            const std::optional<std::uint64_t> place =
                regular[entry] ? BlockPlaceOf(file, quit, entry) : std::nullopt;
            if (groups.empty() || (place && groupPlace && *place != *groupPlace)) {
                groups.push_back({entry, entry});
                groupPlace = place;
                continue;
            }
            groups.back().Last = entry;
            groupPlace = groupPlace ? groupPlace : place;
        }
        if (groups.size() < 2) {
            return std::nullopt;
        }
        return groups;
    } catch (const EArchiveError&) {
    } catch (const EInOutError&) {
    } catch (const std::bad_alloc&) {
    }
    return std::nullopt; // read in turn, which names what fails as it meets it
}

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

const TSystemFile* TPackedBytes::SeekableFile() const noexcept {
    return FSeekable && !FInput.Text ? &FInput.File : nullptr;
}

const std::vector<std::uint8_t>* TPackedBytes::Content() const noexcept {
    return FInput.Text && !FInput.Text->Failure ? &FInput.Text->Bytes : nullptr;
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
                               std::size_t readAhead, std::string spoolFolder, unsigned readers,
                               std::size_t membersAhead)
    : FStop(stop), FMembersAhead(membersAhead) {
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
    {
        const std::lock_guard lock(FGroupLock); // a decoder that waits sees the stop
    }
    FGroupChanged.notify_all();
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
        std::unique_ptr<TArchiveDecoder> decoder =
            MakeSideBySideDecoder(kind, bytes, FQuit, readers, FMembersAhead);
        if (!decoder && kind == TPackedKind::pk7z && readers > 1 && DecodeGroups(bytes, readers)) {
            return;
        }
        if (!decoder) {
            decoder = MakeArchiveDecoder(kind, bytes);
        }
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
// after them. A group's decoder puts them with its group's, in rooms of its own.
void TArchiveReader::DecodeMember(TArchiveDecoder& decoder, std::size_t group) {
    const auto deliver = [this, group](TItem item) {
        if (group == NoGroup) {
            Push(std::move(item));
        } else if (!PushToGroup(group, std::move(item))) {
            throw EArchiveError(AbortedReason, true);
        }
    };
    for (;;) {
        std::unique_ptr<std::uint8_t[]> room =
            group == NoGroup ? TakeRoom()
                             : std::make_unique_for_overwrite<std::uint8_t[]>(BlockSize);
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
                deliver(DataItem(std::move(room), filled));
            }
            throw;
        }
        if (filled > 0) {
            deliver(DataItem(std::move(room), filled));
        } else if (group == NoGroup) {
            Recycle(std::move(room));
        }
        if (ended) {
            deliver(TItem::Of(TItemKind::ikMemberEnd));
            return;
        }
    }
}

// Each block's entries on a decoder of their own, started where the block begins, while this
// thread hands on what they give in the archive's order: a decoder keeps to its group and
// holds what it decoded until the group's turn comes, within FMembersAhead for all groups after
// the present one. False, having handed on nothing, where the archive is not in several blocks
// or no decoder can be started: it is then read in turn.
bool TArchiveReader::DecodeGroups(const TPackedBytes& bytes, unsigned decoders) {
    const TSystemFile* const file = bytes.SeekableFile();
    if (file == nullptr) {
        return false;
    }
    std::optional<std::vector<TBlockGroup>> groups = GroupsOf(*file, FQuit);
    if (!groups) {
        return false;
    }
    FGroups = std::move(*groups);
    FGroupOutputs = std::vector<TGroupOutput>(FGroups.size());
    std::vector<std::thread> threads;
    const auto stop = [this, &threads]() noexcept {
        StopGroups();
        for (std::thread& thread : threads) {
            thread.join();
        }
    };
    try {
        for (std::size_t i = 0; i < std::min<std::size_t>(decoders, FGroups.size()); ++i) {
            threads.emplace_back([this, file] { DecodeGroupsOn(*file); });
        }
    } catch (const std::system_error&) {
        if (threads.empty()) {
            return false;
        }
    }
    try {
        bool whole = true;
        for (std::size_t group = 0; whole && group < FGroups.size(); ++group) {
            whole = ForwardGroup(group);
        }
        stop();
        if (whole) {
            Push(TItem::Of(TItemKind::ikEnd));
        }
    } catch (...) {
        stop();
        throw;
    }
    return true;
}

void TArchiveReader::StopGroups() noexcept {
    {
        const std::lock_guard lock(FGroupLock);
        FGroupsStopping = true;
    }
    FGroupChanged.notify_all();
}

// A decoder's thread: the next group not yet taken, until none is left.
void TArchiveReader::DecodeGroupsOn(const TSystemFile& file) noexcept {
    for (;;) {
        std::size_t group = 0;
        {
            const std::lock_guard lock(FGroupLock);
            if (FGroupsStopping || FNextGroup == FGroups.size()) {
                return;
            }
            group = FNextGroup++;
        }
        try {
            DecodeGroup(file, group);
        } catch (const EArchiveError& error) {
            PushToGroup(group, TItem::Failure(error.what(), true));
        } catch (const EInOutError& error) {
            PushToGroup(group, TItem::Failure(FailureReason(error.Code, error.SystemError), true));
        } catch (const std::bad_alloc&) {
            PushToGroup(group, TItem::Failure("out of memory", true));
        } catch (...) {
            PushToGroup(group, TItem::Failure("unexpected failure", true));
        }
        {
            const std::lock_guard lock(FGroupLock);
            FGroupOutputs[group].Done = true;
        }
        FGroupChanged.notify_all();
    }
}

// The group's entries as Run reads every entry: a member whose header is damaged is passed by,
// and one that fails is followed by the next where the archive lets it be read on.
void TArchiveReader::DecodeGroup(const TSystemFile& file, std::size_t group) {
    TFileBytes bytes(file, FQuit);
    const std::unique_ptr<TArchiveDecoder> decoder = MakeArchiveDecoder(TPackedKind::pk7z, bytes);
    TArchiveMember member;
    for (std::size_t entry = 0; entry <= FGroups[group].Last; ++entry) {
        try {
            if (!decoder->NextMember(member)) {
                return;
            }
        } catch (const EArchiveError& error) {
            if (error.WholeArchive) {
                throw;
            }
            continue;
        }
        if (entry < FGroups[group].First || !member.Regular) {
            continue;
        }
        TItem item = TItem::Of(TItemKind::ikMember);
        item.Member = member;
        if (!PushToGroup(group, std::move(item))) {
            return;
        }
        try {
            DecodeMember(*decoder, group);
        } catch (const EArchiveError& error) {
            if (!PushToGroup(group, TItem::Failure(error.what(), error.WholeArchive)) ||
                error.WholeArchive) {
                return;
            }
        }
    }
}

// False once stopping. The group being handed on holds a few blocks at most, as the reader's
// own queue does; the groups after it hold up to FMembersAhead together.
bool TArchiveReader::PushToGroup(std::size_t group, TItem item) {
    const bool data = item.Kind == TItemKind::ikData;
    {
        std::unique_lock lock(FGroupLock);
        TGroupOutput& output = FGroupOutputs[group];
        FGroupChanged.wait(lock, [&] {
            return FGroupsStopping || FQuit.load(std::memory_order_relaxed) || !data ||
                   (group == FForwarding ? output.Blocks < MaxQueuedBlocks
                                         : FAheadBytes + item.Size <= FMembersAhead);
        });
        if (FGroupsStopping || FQuit.load(std::memory_order_relaxed)) {
            return false;
        }
        if (data) {
            ++output.Blocks;
            output.Bytes += item.Size;
            FAheadBytes += group == FForwarding ? 0 : item.Size;
        }
        output.Items.push_back(std::move(item));
    }
    FGroupChanged.notify_all();
    return true;
}

// Hands on the group's items as its decoder gives them; false where the archive ends in it
// (a failure of the whole archive, or the stop).
bool TArchiveReader::ForwardGroup(std::size_t group) {
    for (;;) {
        TItem item;
        {
            std::unique_lock lock(FGroupLock);
            TGroupOutput& output = FGroupOutputs[group];
            FGroupChanged.wait(lock, [&] {
                return FGroupsStopping || FQuit.load(std::memory_order_relaxed) ||
                       !output.Items.empty() || output.Done;
            });
            if (FGroupsStopping || FQuit.load(std::memory_order_relaxed)) {
                return false;
            }
            if (output.Items.empty()) {
                FForwarding = group + 1;
                if (FForwarding < FGroupOutputs.size()) {
                    FAheadBytes -= FGroupOutputs[FForwarding].Bytes;
                }
                lock.unlock();
                FGroupChanged.notify_all();
                return true;
            }
            item = std::move(output.Items.front());
            output.Items.pop_front();
            if (item.Kind == TItemKind::ikData) {
                --output.Blocks;
                output.Bytes -= item.Size;
            }
        }
        FGroupChanged.notify_all();
        if (item.Kind == TItemKind::ikData && !WaitForQueueRoom()) {
            return false;
        }
        const bool ends = item.Kind == TItemKind::ikFailure && item.WholeArchive;
        Push(std::move(item));
        if (ends) {
            return false;
        }
    }
}

// A place in the caller's queue for a block decoded elsewhere, counted as TakeRoom counts one;
// false once the reader stops.
bool TArchiveReader::WaitForQueueRoom() {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] {
        return FQuit.load(std::memory_order_relaxed) || FQueuedBlocks < MaxQueuedBlocks;
    });
    if (FQuit.load(std::memory_order_relaxed)) {
        return false;
    }
    ++FQueuedBlocks;
    return true;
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

TArchiveReader::TItem TArchiveReader::DataItem(std::unique_ptr<std::uint8_t[]> bytes,
                                               std::size_t size) {
    TItem item = TItem::Of(TItemKind::ikData);
    item.Bytes = std::move(bytes);
    item.Size = size;
    return item;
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
