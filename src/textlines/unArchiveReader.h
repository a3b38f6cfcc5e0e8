#pragma once

#include "../system/unSystemFile.h"
#include "unInputPrefetch.h"
#include "unPackedContent.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Why a compressed stream or an archive, or one member of it, could not be read (damaged,
// truncated, encrypted, of a kind this build cannot read), in the words of the library that
// read it. WholeArchive: nothing more of the archive can be read after it.
class EArchiveError : public std::runtime_error {
public:
    EArchiveError(const std::string& reason, bool wholeArchive)
        : std::runtime_error(reason), WholeArchive(wholeArchive) {}

    bool WholeArchive;
};

// A compressed file or archive as the text line layer found it: the file itself, positioned
// after the first bytes that told its kind, and those bytes; or its whole content, read ahead.
struct TPackedInput {
    TSystemFile File;
    std::vector<std::uint8_t> Head;
    std::optional<TFileText> Text;

    // The first bytes of the content, as many as were looked at.
    std::span<const std::uint8_t> FirstBytes() const noexcept;
};

// Bytes handed to a decoder in blocks.
class TByteStream {
public:
    virtual ~TByteStream() = default;
    // The next bytes, valid until the next call; empty at the end.
    virtual std::span<const std::uint8_t> Next() = 0;
    // True when Seek may be used.
    virtual bool Seekable() const noexcept { return false; }
    // Moves to offset from the start (whence 0), the present place (1) or the end (2); returns
    // the new place.
    virtual std::uint64_t Seek(std::int64_t offset, int whence);
};

// The compressed bytes of a packed input for its decoder, read through the system's files in
// transfers of TransferSize like every read of a user's file: ahead of the decoder for a stream
// on an ordinary file (by several readers where more than one is given, as one reader's
// transfers keep a fast decoder waiting), directly where the decoder seeks (zip, 7z) or on a
// pipe.
class TPackedBytes final : public TByteStream {
public:
    // Readers of one stream at most: more read faster than any decoder here takes the bytes.
    static constexpr unsigned MaxReaders = 4;

    // seeking: the decoder seeks; a pipe is then first copied whole into a file of the run's
    // own in spoolFolder, since a stream that only goes forward cannot be read so. readers: the
    // threads that read an ordinary file's stream ahead.
    TPackedBytes(TPackedInput input, bool seeking, const std::atomic<bool>& quit,
                 std::size_t readAhead, const std::string& spoolFolder = {}, unsigned readers = 1);
    ~TPackedBytes();
    TPackedBytes(const TPackedBytes&) = delete;
    TPackedBytes& operator=(const TPackedBytes&) = delete;

    // Seekable: an ordinary file or a content read ahead, asked for seeking.
    bool Seekable() const noexcept override { return FSeekable; }
    // The file the bytes are read from where the decoder seeks in it (an ordinary file, or the
    // copy of a pipe), which other decoders may then read from their own places; none else.
    const TSystemFile* SeekableFile() const noexcept;
    // The whole content where it was read ahead without a failure; none else.
    const std::vector<std::uint8_t>* Content() const noexcept;
    // Raises EInOutError.
    std::span<const std::uint8_t> Next() override;
    // Raises EInOutError.
    std::uint64_t Seek(std::int64_t offset, int whence) override;

private:
    std::span<const std::uint8_t> ReadDirect();
    void Spool(const std::string& folder);

    TPackedInput FInput;
    const std::atomic<bool>& FQuit;
    const std::size_t FReadAhead;
    const unsigned FReaders;
    bool FSeekable = false;
    bool FHeadGiven = false;
    bool FExhausted = false;
    std::uint64_t FPlace = 0;
    std::unique_ptr<std::uint8_t[]> FBuffer;
    std::unique_ptr<class TReadAhead> FReader;
    std::unique_ptr<class TParallelReadAhead> FParallelReader;
};

// One member of an archive. A compressed stream that is no archive has one member, Bare, which
// takes the name of the file.
struct TArchiveMember {
    std::string Name;
    bool Regular = true;
    bool Bare = false;
};

// Reads the members of an archive, or the one stream of a compressed file, in their order; the
// decoding runs on a thread of its own, beside the caller that scans the lines.
class TArchiveDecoder {
public:
    virtual ~TArchiveDecoder() = default;
    // The next member; false at the archive's end. Raises EArchiveError.
    virtual bool NextMember(TArchiveMember& member) = 0;
    // Up to size bytes of the member; 0 at its end. Raises EArchiveError.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t size) = 0;
};

// Made by the decoding library this build has (libarchive, or zlib for gzip alone); raises
// EArchiveError for a kind it cannot read, or an archive that does not open.
std::unique_ptr<TArchiveDecoder> MakeArchiveDecoder(TPackedKind kind, TByteStream& bytes);
// Whether a decoder of the kind seeks in its input.
bool DecoderSeeks(TPackedKind kind) noexcept;
// A decoder that decodes the parts of one block side by side on up to `threads` threads of its
// own, holding up to aheadBytes of what the parts after the present one gave, where this build
// has one for the input (a solid 7z archive packed with LZMA2, read by seeking); none otherwise,
// also where the input's directory does not read: MakeArchiveDecoder reads it then.
std::unique_ptr<TArchiveDecoder> MakeSideBySideDecoder(TPackedKind kind, const TPackedBytes& bytes,
                                                       const std::atomic<bool>& quit,
                                                       unsigned threads, std::size_t aheadBytes);

// The members of a packed input, decoded ahead of the caller on a thread of their own. A 7z
// archive whose members are packed apart (not solid) in an ordinary file has its members
// decoded side by side, each decoder with a handle of its own on the file; they are handed out
// in the archive's order all the same. A solid block of LZMA2 has the parts that its encoder
// wrote apart decoded side by side (MakeSideBySideDecoder); other solid blocks are decoded in
// turn.
class TArchiveReader {
public:
    static constexpr std::size_t BlockSize = std::size_t{64} << 10;
    static constexpr std::size_t MaxQueuedBlocks = 16;

    // Starts decoding. Stops when stop is set. An archive that is read by seeking (zip, 7z) and
    // comes through a pipe is kept in a file of the run's own in spoolFolder while it is read.
    // readers: the threads that may read the compressed bytes ahead, or decode the blocks of a
    // 7z archive side by side; membersAhead: the text of members after the present one that
    // these may hold. Raises EArchiveError when no thread can be had.
    TArchiveReader(TPackedInput input, TPackedKind kind, const TStopRequest* stop,
                   std::size_t readAhead, std::string spoolFolder, unsigned readers = 1,
                   std::size_t membersAhead = 0);
    ~TArchiveReader();
    TArchiveReader(const TArchiveReader&) = delete;
    TArchiveReader& operator=(const TArchiveReader&) = delete;

    // The next regular member, after what is left of the present one; none at the end. Raises
    // EArchiveError when the archive fails between members.
    std::optional<TArchiveMember> NextMember();
    // The next bytes of the present member, valid until the next call; empty at its end. Raises
    // EArchiveError when the member cannot be read on.
    std::span<const std::uint8_t> NextBlock();
    // True once the decoder gave a member: the input was taken for what its head said.
    bool AnyMember() const noexcept { return FAnyMember; }

private:
    enum class TItemKind : std::uint8_t { ikMember, ikData, ikMemberEnd, ikFailure, ikEnd };
    struct TItem {
        TItemKind Kind = TItemKind::ikEnd;
        TArchiveMember Member;
        std::unique_ptr<std::uint8_t[]> Bytes;
        std::size_t Size = 0;
        std::string Reason;
        bool WholeArchive = false;

        static TItem Of(TItemKind kind) {
            TItem item;
            item.Kind = kind;
            return item;
        }
        static TItem Failure(std::string reason, bool wholeArchive) {
            TItem item = Of(TItemKind::ikFailure);
            item.Reason = std::move(reason);
            item.WholeArchive = wholeArchive;
            return item;
        }
    };

    // The entries of one block of a 7z archive, from First to Last in the archive's order: one
    // decoder reads them in turn.
    struct TBlockGroup {
        std::size_t First = 0;
        std::size_t Last = 0;
    };
    // What the decoder of a group gave and the caller has not yet been handed.
    struct TGroupOutput {
        std::deque<TItem> Items;
        std::size_t Blocks = 0;
        std::size_t Bytes = 0;
        bool Done = false;
    };
    static constexpr std::size_t NoGroup = SIZE_MAX;

    static std::optional<std::vector<TBlockGroup>> GroupsOf(const TSystemFile& file,
                                                            const std::atomic<bool>& quit);

    void Run(TPackedInput input, TPackedKind kind, std::size_t readAhead,
             const std::string& spoolFolder, unsigned readers) noexcept;
    void DecodeMember(TArchiveDecoder& decoder, std::size_t group = NoGroup);
    bool DecodeGroups(const TPackedBytes& bytes, unsigned decoders);
    void DecodeGroupsOn(const TSystemFile& file) noexcept;
    void DecodeGroup(const TSystemFile& file, std::size_t group);
    bool PushToGroup(std::size_t group, TItem item);
    bool ForwardGroup(std::size_t group);
    bool WaitForQueueRoom();
    void StopGroups() noexcept;
    void Push(TItem item);
    static TItem DataItem(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size);
    std::unique_ptr<std::uint8_t[]> TakeRoom();
    TItem Pop();
    void Recycle(std::unique_ptr<std::uint8_t[]> bytes);
    void Stop() noexcept;

    const TStopRequest* const FStop;
    std::atomic<bool> FQuit{false};
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TItem> FItems;
    std::vector<std::unique_ptr<std::uint8_t[]>> FSpare;
    std::size_t FQueuedBlocks = 0;
    TItem FCurrent;         // the caller's: the block last handed out
    bool FInMember = false; // the caller's: a member was handed out and has not ended
    bool FEnded = false;    // the caller's: the end, or a failure of the whole archive, was met
    bool FAnyMember = false;

    // The groups decoded side by side, and what each gave, handed on in their order by the
    // reader's own thread.
    const std::size_t FMembersAhead;
    std::vector<TBlockGroup> FGroups;
    std::mutex FGroupLock;
    std::condition_variable FGroupChanged;
    std::vector<TGroupOutput> FGroupOutputs;
    std::size_t FNextGroup = 0;  // the next for a decoder
    std::size_t FForwarding = 0; // the one being handed on
    std::size_t FAheadBytes = 0; // held by the groups after it
    bool FGroupsStopping = false;

    std::thread FThread;
};
