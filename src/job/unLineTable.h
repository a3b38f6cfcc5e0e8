#pragma once

#include "../system/unPageMemory.h"
#include "unLineWords.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// One entry of the line table: a line in its 8-bit form, in 16 bytes. A line of up to 15 bytes
// (almost every word of a word list) lives entirely in its record, so sorting and writing never
// leave the table for it. A longer line keeps its first 7 bytes in the record, enough to decide
// most comparisons, and points to its text in the table's text store. Up to 64 KiB the record
// also holds the line's length and the text is stored as it is, so such a line costs its text
// plus the 16 bytes of its record; a longer line's text carries its length in front.
class TLineRecord {
public:
    static constexpr std::size_t InlineCapacity = 15;
    static constexpr std::size_t LongPrefix = 7;
    // The longest line whose length fits in its record.
    static constexpr std::size_t MaxPackedSize = 0xFFFF;

    std::size_t Size() const noexcept {
        const std::uint8_t tag = FBytes[TagIndex];
        if (tag <= InlineCapacity) {
            return tag;
        }
        return tag == PackedTag ? PackedSize() : HeadedText()->Size;
    }
    const std::uint8_t* Data() const noexcept {
        const std::uint8_t tag = FBytes[TagIndex];
        if (tag <= InlineCapacity) {
            return FBytes.data();
        }
        return tag == PackedTag ? PackedText() : HeadedText()->Bytes();
    }
    std::string_view View() const noexcept {
        return {reinterpret_cast<const char*>(Data()), Size()};
    }
    // True when the line lives in the record: then Data() points to the record's 16 bytes, all
    // of which may be read, the bytes past the line's end being 0 up to the last one.
    bool IsInline() const noexcept { return FBytes[TagIndex] <= InlineCapacity; }
    // True when both records are the same 16 bytes, and so the same line: a short line's bytes
    // past its end are 0, and a long line the same as the one before it shares its text.
    bool SameRecord(const TLineRecord& other) const noexcept {
        return ((HeadWord(0) ^ other.HeadWord(0)) | (HeadWord(1) ^ other.HeadWord(1))) == 0;
    }
    // How many bytes two lines that both live in their records share at their beginning: the
    // first byte in which the records differ, or the end of the shorter line.
    std::size_t InlineSharedBeginning(const TLineRecord& other) const noexcept {
        const std::size_t shorter = std::min(Size(), other.Size());
        if (const std::uint64_t low = HeadWord(0) ^ other.HeadWord(0); low != 0) {
            return std::min(FirstDifferingByte(low), shorter);
        }
        const std::uint64_t high = HeadWord(1) ^ other.HeadWord(1);
        return high != 0 ? std::min(8 + FirstDifferingByte(high), shorter) : shorter;
    }
    // The line's first bytes as the record holds them: all of a short line, the first
    // LongPrefix bytes of a long one.
    const std::uint8_t* Head() const noexcept { return FBytes.data(); }

    // The byte at index, for index < Size(); the first bytes without leaving the record.
    std::uint8_t ByteAt(std::size_t index) const noexcept {
        if (IsInline() || index < LongPrefix) {
            return FBytes[index];
        }
        return Data()[index];
    }
    // The byte at index, or -1 past the end of the line.
    int ByteOrEnd(std::size_t index) const noexcept {
        const std::uint8_t tag = FBytes[TagIndex];
        if (tag <= InlineCapacity) {
            return index < tag ? FBytes[index] : -1;
        }
        if (index < LongPrefix) {
            return FBytes[index];
        }
        return index < Size() ? Data()[index] : -1;
    }

    // The text of a line too long for the length field of its record, with its length in front.
    struct TLongText {
        std::uint64_t Size;
        const std::uint8_t* Bytes() const noexcept {
            return reinterpret_cast<const std::uint8_t*>(this + 1);
        }
    };

    // A line of up to InlineCapacity bytes.
    static TLineRecord Short(std::string_view line) noexcept {
        TLineRecord record{};
        CopyFewBytes(record.FBytes.data(), line.data(), line.size());
        record.FBytes[TagIndex] = static_cast<std::uint8_t>(line.size());
        return record;
    }
    // The line whose bytes are at text, with its length in the record: only for a line of 16 to
    // MaxPackedSize bytes whose text lies where CanPack says it may.
    static TLineRecord Packed(std::string_view line, const std::uint8_t* text) noexcept;
    static bool CanPack(const std::uint8_t* text) noexcept {
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(text));
        return (address >> (8 * AddressBytes)) == 0;
    }
    // Any line of 16 bytes or more.
    static TLineRecord Long(std::string_view line, const TLongText* text) noexcept;

private:
    // Bytes 7 to 12 of a packed record hold the text's address (user-space addresses fit in 48
    // bits on today's 64-bit systems; a text anywhere else takes the headed form), bytes 13 and
    // 14 the line's length, least significant byte first.
    static constexpr std::size_t AddressBytes = 6;
    static constexpr std::size_t SizeIndex = LongPrefix + AddressBytes;
    static constexpr std::size_t TagIndex = 15;
    static constexpr std::uint8_t PackedTag = 0xFF;
    static constexpr std::uint8_t HeadedTag = 0xFE;

    // The record's bytes 0-7 (index 0) or 8-15 (index 1) as one word, in memory order.
    std::uint64_t HeadWord(std::size_t index) const noexcept {
        return LoadWord(FBytes.data() + 8 * index);
    }

    std::size_t PackedSize() const noexcept {
        return FBytes[SizeIndex] | std::size_t{FBytes[SizeIndex + 1]} << 8;
    }
    // Every pass over long lines finds their text here: on little-endian machines one load of
    // the record's bytes 7 to 14 and a mask, instead of a loop over six bytes.
    const std::uint8_t* PackedText() const noexcept {
        std::uint64_t address = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&address, FBytes.data() + LongPrefix, sizeof address);
            address &= (std::uint64_t{1} << (8 * AddressBytes)) - 1;
        } else {
            for (std::size_t i = AddressBytes; i-- > 0;) {
                address = address << 8 | FBytes[LongPrefix + i];
            }
        }
        return reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(address));
    }
    const TLongText* HeadedText() const noexcept {
        const TLongText* text = nullptr;
        std::memcpy(&text, FBytes.data() + LongPrefix, sizeof text);
        return text;
    }

    std::array<std::uint8_t, 16> FBytes;
};
static_assert(sizeof(TLineRecord) == 16);

// Passes over records that read the text of long lines (the sort, the write phase) ask for the
// text of a line this many records ahead: the texts lie anywhere in memory, and asking early lets
// the processor fetch many of them at once instead of waiting for each in turn.
constexpr std::size_t FetchAhead = 16;

// A hint to the processor that the bytes at address will be read soon; nothing else happens.
inline void FetchSoon(const void* address) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    static_cast<void>(address);
#endif
}

// Asks for the text of the record ahead of r at depth, when there is one.
inline void FetchAheadOf(const TLineRecord* r, const TLineRecord* last,
                         std::size_t depth) noexcept {
    if (last - r > static_cast<std::ptrdiff_t>(FetchAhead)) {
        FetchSoon(r[FetchAhead].Data() + depth);
    }
}

// Asks for the whole text of the record ahead of r (its first WholeFetchLimit bytes), for a pass
// that copies each line: a line of a few cache lines would otherwise wait for each of them.
inline void FetchWholeAheadOf(const TLineRecord* r, const TLineRecord* last) noexcept {
    constexpr std::size_t WholeFetchLimit = 256;
    constexpr std::uintptr_t CacheLine = 64;
    if (last - r > static_cast<std::ptrdiff_t>(FetchAhead) && !r[FetchAhead].IsInline()) {
        const std::string_view line = r[FetchAhead].View();
        const auto from = reinterpret_cast<std::uintptr_t>(line.data()) & ~(CacheLine - 1);
        const auto to =
            reinterpret_cast<std::uintptr_t>(line.data()) + std::min(line.size(), WholeFetchLimit);
        for (std::uintptr_t at = from; at < to; at += CacheLine) {
            FetchSoon(reinterpret_cast<const void*>(at));
        }
    }
}

// Asks for the text of the first records at depth, before a pass that goes on with
// FetchAheadOf.
inline void FetchFirst(const TLineRecord* first, const TLineRecord* last,
                       std::size_t depth) noexcept {
    const TLineRecord* const stop =
        last - first > static_cast<std::ptrdiff_t>(FetchAhead) ? first + FetchAhead : last;
    for (const TLineRecord* r = first; r < stop; ++r) {
        FetchSoon(r->Data() + depth);
    }
}

// The job's line table. It grows in steps of GrowthStep records inside address space reserved
// for its largest size, so records never move and loading n lines costs O(n) whatever n is;
// Seal then cuts it to its exact length, and the sort and the write phase work on it in place.
class TLineTable {
public:
    static constexpr std::size_t GrowthStep = 20000;
    // The run's counts are 32-bit.
    static constexpr std::size_t MaxSize = 0x7FFFFFFF;

    TLineTable() : TLineTable(MaxSize) {}
    // A table that never holds more than maxSize records (at most MaxSize): address space is
    // reserved for that many only.
    explicit TLineTable(std::size_t maxSize) : TLineTable(maxSize, TextChunkBytes) {}
    // A table whose packed text takes chunks of textChunkBytes (at least MaxPackedSize): a small
    // table of a few lines, filled to be taken whole by another (TakeAll), keeps little unused.
    TLineTable(std::size_t maxSize, std::size_t textChunkBytes)
        : FRecords(std::min(maxSize, MaxSize)),
          FChunkBytes(std::max(textChunkBytes, TLineRecord::MaxPackedSize)) {}
    TLineTable(const TLineTable&) = delete;
    TLineTable& operator=(const TLineTable&) = delete;

    // Appends a line; on failure (memory) the table is unchanged.
    void Add(std::string_view line) {
        if (!TryAddShort(line)) {
            AddAnyLine(line);
        }
    }
    // Add for the line that almost every line of a word list is: short, where the table has
    // room without growing, and sharing no beginning with all lines before it. It takes a few
    // steps in line; false, with nothing done, for any other line.
    bool TryAddShort(std::string_view line) noexcept {
        if (line.size() > TLineRecord::InlineCapacity || FSize == Capacity() ||
            FSharedPrefix != 0 || FSize == 0) {
            return false;
        }
        FRecords[FSize++] = TLineRecord::Short(line);
        return true;
    }
    // Appends all lines of other, in their order, and leaves other empty: their records are
    // copied, their texts change hands. Raises std::length_error beyond the table's largest
    // size, std::bad_alloc when the system gives no memory for them; both tables are then as
    // they were.
    void TakeAll(TLineTable& other);
    // TakeAll in two steps, so that the records can be copied on another thread: TakeTexts
    // makes room for other's records at the table's end and takes their texts, and returns where
    // the records go; CopyRecordsTo then copies them there. Until then the table's records from
    // that place on are undefined: nothing may read them, nor Add, Seal or Clear the table. other
    // keeps its records, and nothing else, until its Clear. Raises as TakeAll does.
    TLineRecord* TakeTexts(TLineTable& other);
    void CopyRecordsTo(TLineRecord* place) const noexcept {
        if (FSize > 0) {
            std::memcpy(place, FRecords.Data(), FSize * sizeof(TLineRecord));
        }
    }
    std::size_t Size() const noexcept { return FSize; }
    // Records usable without growing: whole steps of GrowthStep until sealed.
    std::size_t Capacity() const noexcept { return FRecords.Capacity(); }

    // The largest number of records the table can hold.
    std::size_t MaxCapacity() const noexcept { return std::min(FRecords.MaxCapacity(), MaxSize); }
    // The memory the lines take: their records and the text of the long ones. The free end of
    // the current text chunk does not count: a budget smaller than a chunk would otherwise be
    // spent by the first long line, and every later line would go to a run of its own.
    std::size_t MemoryUsed() const noexcept {
        return FSize * sizeof(TLineRecord) + FTextBytes - FTextFree;
    }

    // How many bytes at their start all the lines held share, byte for byte: the sort starts
    // past them, so a prefix all lines share costs it nothing. Kept while the lines are added,
    // each compared with the first while it is at hand.
    std::size_t SharedPrefix() const noexcept { return FSharedPrefix; }

    // Keeps only the first size records (at most Size()), which their owner has put there: the
    // texts of long lines stay where they are until Clear.
    void KeepFirst(std::size_t size) noexcept { FSize = std::min(size, FSize); }
    // Records first to last (not included) are done with: the memory of the whole pages they lie
    // in goes back to the system, and those records are all 0 bytes after it (short, empty
    // lines). For a pass that goes through the records once and needs no record behind it.
    void ForgetRecords(std::size_t first, std::size_t last) noexcept {
        FRecords.Discard(first, std::min(last, FSize));
    }
    // Cuts the table to exactly Size() records; adding is over after it, until Clear.
    void Seal() noexcept { FRecords.Shrink(FSize); }
    // Empties the table; adding starts again from the first record.
    void Clear() noexcept;
    // Clear, and the records' memory goes back to the system too: the records of a table that
    // fills again then take memory only as far as it fills.
    void ClearAndRelease() noexcept {
        Clear();
        FRecords.Discard(0, Capacity());
    }
    std::span<TLineRecord> Records() noexcept { return {FRecords.Data(), FSize}; }
    std::span<const TLineRecord> Records() const noexcept { return {FRecords.Data(), FSize}; }

    // Packed text is stored in chunks of this size (by default); a line that does not fit in what
    // is left of the last chunk starts a new one, which leaves less than MaxPackedSize unused. A
    // line too long to be packed gets a block of its own.
    static constexpr std::size_t TextChunkBytes = std::size_t{1} << 20;

private:
    void AddAnyLine(std::string_view line);
    TLineRecord LongRecord(std::string_view line);
    const std::uint8_t* StorePacked(std::string_view line);
    const TLineRecord::TLongText* StoreHeaded(std::string_view line);

    TGrowingArray<TLineRecord> FRecords;
    std::size_t FSize = 0;
    std::size_t FSharedPrefix = 0;
    // The first record, kept apart for the shared prefix: the table's own may not be copied in
    // yet (TakeTexts).
    TLineRecord FFirst{};
    std::size_t FChunkBytes;

    // Text of long lines, one after the other in chunks that never move.
    std::vector<std::unique_ptr<std::uint8_t[]>> FTextChunks;
    std::size_t FTextFree = 0;  // bytes free at the end of the last chunk
    std::size_t FTextBytes = 0; // the size of all text kept, chunks and headed texts
    // Text of lines too long for their records' length field, each with its length in front.
    std::vector<std::unique_ptr<std::uint64_t[]>> FHeadedTexts;
};
