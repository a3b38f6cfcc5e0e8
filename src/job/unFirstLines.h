#pragma once

#include "unLineTable.h"

#include <array>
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
//
// The inputs' batches are taken whole, repeats and all, and looked up a part at a time on
// several threads: the slots fall into regions by the highest bits of the hash, a line's slot
// and every slot it may move on to lie in its region, and each thread looks up the lines of its
// own regions in the order loaded, so each group's first line is still the one met first. The
// repeats then leave the table, which holds the groups in their order again.
class TFirstLines {
public:
    // counted: each input group counts its lines. maxRecords: the line table's largest size.
    // threads: those that look up the lines taken whole; partRecords: how many such lines wait
    // at most before they are looked up.
    TFirstLines(bool caseSensitive, bool counted, std::size_t maxRecords, unsigned threads = 1,
                std::size_t partRecords = DefaultPartRecords);
    TFirstLines(const TFirstLines&) = delete;
    TFirstLines& operator=(const TFirstLines&) = delete;

    // The next line loaded, of an exclude file or of an input; an empty line belongs to no
    // group. The exclude files' lines all come before the first input line. On failure
    // (memory) nothing has changed.
    void Add(std::string_view line, bool exclude) {
        Settle();
        if (!line.empty()) {
            AddHashed(line, HashOf(line), exclude);
        }
    }
    // The lines of a batch, all of them of inputs or all of exclude files: their slots are
    // asked for ahead of their turn, as each lies anywhere in the hash table.
    void AddAll(std::span<const TLineRecord> lines, bool exclude);
    // The lines of a batch of inputs, taken whole (batch is left empty) and looked up with the
    // lines taken before them once enough of them wait, where they all live in their records. A
    // batch with text of its own goes as AddAll takes it: its text chunks would stay, and count,
    // after its repeats had gone. On failure (memory, the table full) nothing has changed.
    void TakeAll(TLineTable& batch);
    // Looks up the lines taken whole that wait, on the threads given.
    void Settle();

    // The input groups' first lines, in the order met, and the exclude files' lines.
    std::span<const TLineRecord> Inputs() {
        Settle();
        return FLines.Records().subspan(FExcludeLines);
    }
    // The input groups known so far, without looking up the lines that wait: each is a first
    // line for good, and the groups that follow it are met after it.
    std::span<const TLineRecord> SettledInputs() const noexcept {
        return FLines.Records().first(FSettled).subspan(std::min(FExcludeLines, FSettled));
    }
    std::span<const TLineRecord> Excludes() {
        Settle();
        return FLines.Records().first(FExcludeLines);
    }
    // The input lines of the input group of this index; 1 each where the run counts none.
    std::uint64_t Count(std::size_t input) const noexcept {
        if (!FCounted) {
            return 1;
        }
        const std::uint32_t count = FCounts[input];
        return count != CountOverflow ? count : LargeCount(input);
    }
    // True when an input line is the same as the exclude line of this index.
    bool Hit(std::size_t exclude) const noexcept { return FExcludeHits[exclude] != 0; }

    // Makes room in the hash table for about this many groups, as far as its slots take no more
    // than memory: the groups go in without moving their slots on the way.
    void Reserve(std::uint64_t groups, std::uint64_t memory);

    // The memory the lines take, with the hash table, the counts and the marks, and the keys
    // that sorting them for a run on the disk takes (24 bytes a record).
    std::uint64_t MemoryUsed() const noexcept;
    // Empties the table, keeping the room of its hash table.
    void Clear() noexcept;
    // True when the line table can take this many more records.
    bool Fits(std::size_t records) const noexcept {
        return FLines.Size() + records <= FLines.MaxCapacity();
    }

    static std::uint64_t HashOf(std::string_view line, bool caseSensitive) noexcept;

    static constexpr std::size_t DefaultPartRecords = std::size_t{1} << 17;

private:
    // A count this high goes on in FLargeCounts: few groups ever get there.
    static constexpr std::uint32_t CountOverflow = 0xFFFFFFFF;
    // The slots fall into regions by the hash's highest bits: at most this many, so that the
    // threads, each taking the next region left, end at about the same time; a small table has
    // fewer, of 2^RegionSlotBits slots each at the least.
    static constexpr unsigned MostRegionBits = 9;
    static constexpr std::size_t MostRegions = std::size_t{1} << MostRegionBits;
    static constexpr unsigned RegionSlotBits = 7;
    static constexpr unsigned FirstSlotBits = RegionSlotBits;
    // The lines taken whole are looked up on threads only where there are this many.
    static constexpr std::size_t FewToShare = 4096;

    std::uint64_t HashOf(std::string_view line) const noexcept {
        return HashOf(line, FCaseSensitive);
    }
    void AddHashed(std::string_view line, std::uint64_t hash, bool exclude);
    // The slot of the line in its region: where it is, or the free one where it would go. true
    // when found.
    bool Find(std::string_view line, std::uint64_t hash, std::size_t& slot) const noexcept;
    void Found(std::size_t index, bool exclude, std::size_t region);
    void CountRepeat(std::size_t input, std::size_t region);
    std::uint64_t LargeCount(std::size_t input) const;
    void Insert(std::string_view line, std::size_t slot, std::uint32_t value, bool exclude);
    bool Same(const TLineRecord& record, std::string_view line) const noexcept;
    std::size_t HomeSlot(std::uint64_t hash) const noexcept {
        return static_cast<std::size_t>(hash >> (64 - FSlotBits));
    }
    unsigned RegionBits() const noexcept {
        return std::min(MostRegionBits, FSlotBits - RegionSlotBits);
    }
    std::size_t Regions() const noexcept { return std::size_t{1} << RegionBits(); }
    std::size_t RegionOf(std::uint64_t hash) const noexcept {
        return RegionBits() == 0 ? 0 : static_cast<std::size_t>(hash >> (64 - RegionBits()));
    }
    // The finest regions, whatever the table's size: each region is a run of them.
    static std::size_t FineRegionOf(std::uint64_t hash) noexcept {
        return static_cast<std::size_t>(hash >> (64 - MostRegionBits));
    }
    // The slot after this one in its region, the region's first after its last.
    std::size_t NextSlot(std::size_t slot) const noexcept {
        const std::size_t inRegion = (std::size_t{1} << (FSlotBits - RegionBits())) - 1;
        return (slot & ~inRegion) | ((slot + 1) & inRegion);
    }
    // The groups a region may hold: a free slot always ends a look-up.
    std::size_t RegionLimit() const noexcept {
        return (std::size_t{7} << (FSlotBits - RegionBits())) / 8;
    }
    bool HasRoom(std::size_t groups, std::size_t records) const noexcept {
        return (FGroups + groups) * 4 <= (std::uint64_t{3} << FSlotBits) &&
               records < (std::uint64_t{1} << FSlotBits);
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
    // The steps of Settle: each line's hash and where its region stands; room made for them;
    // each region's lines looked up; the repeats taken out; the new groups' slots pointed to
    // where their records went.
    void HashWaiting(unsigned share, unsigned shares, std::span<std::size_t> regionLines) noexcept;
    void MakeRoomForWaiting(std::span<const std::size_t> fineLines);
    void ListByRegion(unsigned share, unsigned shares, std::span<std::size_t> places) noexcept;
    void LookUpWaiting(std::size_t region);
    std::size_t DropRepeats() noexcept;
    void RepointWaiting(std::size_t region) noexcept;

    bool FCaseSensitive;
    bool FCounted;
    unsigned FThreads;
    std::size_t FPartRecords;
    TLineTable FLines;
    std::size_t FExcludeLines = 0;
    // The records before this are groups; those from here on were taken whole and wait.
    std::size_t FSettled = 0;
    std::size_t FGroups = 0;
    // The slots, a power of two of them, at most three quarters in use: 0 is a free slot.
    std::unique_ptr<std::uint32_t[]> FSlots;
    unsigned FSlotBits = FirstSlotBits;
    std::array<std::size_t, MostRegions> FRegionGroups{};
    std::vector<std::uint32_t> FCounts;
    // By fine region, so that each thread counts in its own.
    std::array<std::unordered_map<std::size_t, std::uint64_t>, MostRegions> FLargeCounts;
    std::vector<std::uint8_t> FExcludeHits;
    std::vector<std::uint64_t> FHashes; // of the batch being added, or of the lines waiting
    // Of each line waiting: 0 where it repeats a group (or is empty), else where it goes + 1.
    std::vector<std::uint32_t> FPlaces;
    // The lines waiting by region, each region's in their order, from FRegionStart[region].
    std::vector<std::uint32_t> FByRegion;
    std::array<std::size_t, MostRegions + 1> FRegionStart{};
};
