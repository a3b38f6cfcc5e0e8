#pragma once

#include "../rtl/unPageMemory.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

// One entry of the line table: a line in its 8-bit form, in 16 bytes. A line of up to 15 bytes
// (almost every word of a word list) lives entirely in its record, so sorting and writing never
// leave the table for it. A longer line keeps its first 7 bytes in the record, enough to decide
// most comparisons, and points to its text in the table's text store.
class TLineRecord {
public:
    static constexpr std::size_t InlineCapacity = 15;
    static constexpr std::size_t LongPrefix = 7;

    std::size_t Size() const noexcept { return IsLong() ? LongText()->Size : FBytes[TagIndex]; }
    // True when the line lives in the record: then Data() points to the record's 16 bytes, all
    // of which may be read, the bytes past the line's end being 0 up to the last one.
    bool IsInline() const noexcept { return !IsLong(); }
    const std::uint8_t* Data() const noexcept {
        return IsLong() ? LongText()->Bytes() : FBytes.data();
    }
    std::string_view View() const noexcept {
        return {reinterpret_cast<const char*>(Data()), Size()};
    }

    // The byte at index, for index < Size(); the first bytes without leaving the record.
    std::uint8_t ByteAt(std::size_t index) const noexcept {
        if (!IsLong() || index < LongPrefix) {
            return FBytes[index];
        }
        return LongText()->Bytes()[index];
    }
    // The byte at index, or -1 past the end of the line.
    int ByteOrEnd(std::size_t index) const noexcept {
        const std::uint8_t tag = FBytes[TagIndex];
        if (tag != LongTag) {
            return index < tag ? FBytes[index] : -1;
        }
        if (index < LongPrefix) {
            return FBytes[index];
        }
        const TLongText* text = LongText();
        return index < text->Size ? text->Bytes()[index] : -1;
    }

    struct TLongText {
        std::uint64_t Size;
        const std::uint8_t* Bytes() const noexcept {
            return reinterpret_cast<const std::uint8_t*>(this + 1);
        }
    };

    static TLineRecord Short(std::string_view line) noexcept;
    static TLineRecord Long(std::string_view line, const TLongText* text) noexcept;

private:
    static constexpr std::size_t TagIndex = 15;
    static constexpr std::uint8_t LongTag = 0xFF;

    bool IsLong() const noexcept { return FBytes[TagIndex] == LongTag; }
    const TLongText* LongText() const noexcept {
        const TLongText* text = nullptr;
        std::memcpy(&text, FBytes.data() + LongPrefix, sizeof text);
        return text;
    }

    std::array<std::uint8_t, 16> FBytes;
};
static_assert(sizeof(TLineRecord) == 16);

// The job's line table. It grows in steps of GrowthStep records inside address space reserved
// for its largest size, so records never move and loading n lines costs O(n) whatever n is;
// Seal then cuts it to its exact length, and the sort and the write phase work on it in place.
class TLineTable {
public:
    static constexpr std::size_t GrowthStep = 20000;
    // The run's counts are 32-bit.
    static constexpr std::size_t MaxSize = 0x7FFFFFFF;

    TLineTable() : FRecords(MaxSize) {}
    TLineTable(const TLineTable&) = delete;
    TLineTable& operator=(const TLineTable&) = delete;

    // Appends a line; on failure (memory) the table is unchanged.
    void Add(std::string_view line);
    std::size_t Size() const noexcept { return FSize; }
    // Records usable without growing: whole steps of GrowthStep until sealed.
    std::size_t Capacity() const noexcept { return FRecords.Capacity(); }

    // Cuts the table to exactly Size() records; adding is over after it.
    void Seal() noexcept { FRecords.Shrink(FSize); }
    std::span<TLineRecord> Records() noexcept { return {FRecords.Data(), FSize}; }

private:
    const TLineRecord::TLongText* StoreText(std::string_view line);

    TGrowingArray<TLineRecord> FRecords;
    std::size_t FSize = 0;

    // Text of long lines, in chunks that never move.
    std::vector<std::unique_ptr<std::uint64_t[]>> FTextChunks;
    std::size_t FTextFree = 0; // words free at the end of the last chunk
};
