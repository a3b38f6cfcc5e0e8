#pragma once

#include "unLineTable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

// The lines of a run that keeps the input order: each group of the same lines (by the run's
// rule) once, as its first line met, in the order met. The lines are looked up as they are
// loaded, in a table of hashes beside the line table, so a repeat takes no room at all and the
// table holds the run's output in its order: nothing is sorted. The exclude files' lines come
// first, and an input line that one of them holds only marks it; the inputs' groups follow them.
//
// The hash table holds, for each group, its record's index and a few more bits of its hash (as
// many as the index leaves of 32 bits), so most lines that only share a slot's neighbourhood
// are told apart without a look at their records.
class TFirstLines {
public:
    // counted: each input group counts its lines. maxRecords: the line table's largest size.
    TFirstLines(bool caseSensitive, bool counted, std::size_t maxRecords);
    TFirstLines(const TFirstLines&) = delete;
    TFirstLines& operator=(const TFirstLines&) = delete;

    // The next line loaded, of an exclude file or of an input; an empty line belongs to no
    // group. The exclude files' lines all come before the first input line. On failure
    // (memory) nothing has changed.
    void Add(std::string_view line, bool exclude) {
        if (!line.empty()) {
            AddHashed(line, HashOf(line), exclude);
        }
    }
    // The lines of a batch, all of them of inputs or all of exclude files: their slots are
    // asked for ahead of their turn, as each lies anywhere in the hash table.
    void AddAll(std::span<const TLineRecord> lines, bool exclude);

    // The input groups' first lines, in the order met, and the exclude files' lines.
    std::span<const TLineRecord> Inputs() noexcept {
        return FLines.Records().subspan(FExcludeLines);
    }
    std::span<const TLineRecord> Excludes() noexcept {
        return FLines.Records().first(FExcludeLines);
    }
    // The input lines of the input group of this index; 1 each where the run counts none.
    std::uint64_t Count(std::size_t input) const noexcept {
        if (!FCounted) {
            return 1;
        }
        const std::uint32_t count = FCounts[input];
        return count != CountOverflow ? count : FLargeCounts.at(input);
    }
    // True when an input line is the same as the exclude line of this index.
    bool Hit(std::size_t exclude) const noexcept { return FExcludeHits[exclude] != 0; }

    // Makes room in the hash table for about this many groups, as far as its slots take no more
    // than memory: the groups go in without moving their slots on the way.
    void Reserve(std::uint64_t groups, std::uint64_t memory);

    // The memory the lines take, with the hash table, the counts and the marks, and the keys
    // that sorting them for a run on the disk takes (16 bytes a record).
    std::uint64_t MemoryUsed() const noexcept;
    // Empties the table, keeping the room of its hash table.
    void Clear() noexcept;
    // True when the line table can take this many more records.
    bool Fits(std::size_t records) const noexcept {
        return FLines.Size() + records <= FLines.MaxCapacity();
    }

    static std::uint64_t HashOf(std::string_view line, bool caseSensitive) noexcept;

private:
    // A count this high goes on in FLargeCounts: few groups ever get there.
    static constexpr std::uint32_t CountOverflow = 0xFFFFFFFF;
    static constexpr unsigned FirstSlotBits = 6;

    std::uint64_t HashOf(std::string_view line) const noexcept {
        return HashOf(line, FCaseSensitive);
    }
    void AddHashed(std::string_view line, std::uint64_t hash, bool exclude);
    void Found(std::size_t index, bool exclude) noexcept;
    void Insert(std::string_view line, std::size_t slot, std::uint32_t value, bool exclude);
    bool Same(const TLineRecord& record, std::string_view line) const noexcept;
    std::size_t HomeSlot(std::uint64_t hash) const noexcept {
        return static_cast<std::size_t>(hash >> (64 - FSlotBits));
    }
    std::uint32_t TagOf(std::uint64_t hash) const noexcept {
        return FSlotBits >= 32 ? 0u
                               : static_cast<std::uint32_t>(hash >> 32) &
                                     ((std::uint32_t{1} << (32 - FSlotBits)) - 1);
    }
    std::uint32_t SlotValue(std::uint32_t tag, std::size_t index) const noexcept {
        return static_cast<std::uint32_t>((std::uint64_t{tag} << FSlotBits) | (index + 1));
    }
    std::size_t IndexIn(std::uint32_t value) const noexcept {
        return static_cast<std::size_t>(value & SlotIndexMask()) - 1;
    }
    std::uint32_t SlotIndexMask() const noexcept {
        return static_cast<std::uint32_t>((std::uint64_t{1} << FSlotBits) - 1);
    }
    void Grow();

    bool FCaseSensitive;
    bool FCounted;
    TLineTable FLines;
    std::size_t FExcludeLines = 0;
    // The slots, a power of two of them, at most three quarters in use: 0 is a free slot.
    std::unique_ptr<std::uint32_t[]> FSlots;
    unsigned FSlotBits = FirstSlotBits;
    std::vector<std::uint32_t> FCounts;
    std::unordered_map<std::size_t, std::uint64_t> FLargeCounts;
    std::vector<std::uint8_t> FExcludeHits;
    std::vector<std::uint64_t> FHashes; // of the batch being added
};
