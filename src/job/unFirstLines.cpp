#include "unFirstLines.h"

#include "../textlines/unCodePage.h"
#include "unLineOrder.h"
#include "unLineWords.h"
#include "unWorkShares.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr std::uint64_t Spread = 0x9E3779B97F4A7C15;
constexpr std::uint64_t Spread2 = 0xC2B2AE3D27D4EB4F;

std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) noexcept {
    return std::rotl(hash ^ (word * Spread2), 31) * Spread;
}

// The last step: every bit of the result depends on every bit of the words mixed in, so the
// slot taken from the highest bits and the tag from those below them are both spread well.
std::uint64_t Finish(std::uint64_t hash) noexcept {
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCD;
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53;
    return hash ^ (hash >> 33);
}

// What sorting a record for a run on the disk takes: its key and its index, and half of that
// again while the sorted stripes are merged.
constexpr std::uint64_t SortKeyBytes = 24;
// How far ahead of its turn a line's slot is asked for.
constexpr std::size_t SlotsAhead = 16;

} // namespace

TFirstLines::TFirstLines(bool caseSensitive, bool counted, std::size_t maxRecords, unsigned threads,
                         std::size_t partRecords)
    : FCaseSensitive(caseSensitive), FCounted(counted), FThreads(std::max(threads, 1u)),
      FPartRecords(std::max<std::size_t>(partRecords, 1)), FLines(maxRecords),
      FSlots(std::make_unique<std::uint32_t[]>(std::size_t{1} << FirstSlotBits)) {}

// A short line is hashed as its record holds it (its 16 bytes, the length in the last), so the
// records and the lines read are hashed alike in two steps; a longer one by its words and its
// length. Lines the same under the run's rule hash alike: ignoring case, a-z are folded first.
std::uint64_t TFirstLines::HashOf(std::string_view line, bool caseSensitive) noexcept {
    const auto fold = [caseSensitive](std::uint64_t word) {
        return caseSensitive ? word : FoldAsciiCaseWord(word);
    };
    if (line.size() <= TLineRecord::InlineCapacity) {
        const TLineRecord record = TLineRecord::Short(line);
        return Finish(
            Mix(Mix(Spread, fold(LoadWord(record.Head()))), fold(LoadWord(record.Head() + 8))));
    }
    std::uint64_t hash = Spread ^ line.size();
    std::size_t at = 0;
    for (; at + 8 <= line.size(); at += 8) {
        hash = Mix(hash, fold(LoadWord(line.data() + at)));
    }
    if (at < line.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, line.data() + at, line.size() - at);
        hash = Mix(hash, fold(word));
    }
    return Finish(hash);
}

// Two steps ahead of its turn: a line's slot is asked for, and half-way there, the record that
// the slot names, which the line is compared with where it repeats one.
void TFirstLines::AddAll(std::span<const TLineRecord> lines, bool exclude) {
    Settle();
    FHashes.resize(lines.size());
    const std::span<std::uint64_t> hashes(FHashes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        hashes[i] = HashOf(lines[i].View());
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i + SlotsAhead < lines.size()) {
            FetchSoon(&FSlots[HomeSlot(hashes[i + SlotsAhead])]);
        }
        if (i + SlotsAhead / 2 < lines.size()) {
            const std::uint32_t value = FSlots[HomeSlot(hashes[i + SlotsAhead / 2])];
            if (value != 0) {
                FetchSoon(&FLines.Records()[IndexIn(value)]);
            }
        }
        const std::string_view line = lines[i].View();
        if (!line.empty()) {
            AddHashed(line, hashes[i], exclude);
        }
    }
}

bool TFirstLines::Same(const TLineRecord& record, std::string_view line) const noexcept {
    if (record.Size() != line.size()) {
        return false;
    }
    if (record.IsInline()) {
        const TLineRecord other = TLineRecord::Short(line);
        if (FCaseSensitive) {
            return record.SameRecord(other);
        }
        return FoldAsciiCaseWord(LoadWord(record.Head())) ==
                   FoldAsciiCaseWord(LoadWord(other.Head())) &&
               FoldAsciiCaseWord(LoadWord(record.Head() + 8)) ==
                   FoldAsciiCaseWord(LoadWord(other.Head() + 8));
    }
    return SameLineBytes(record.View(), line, FCaseSensitive);
}

bool TFirstLines::Find(std::string_view line, std::uint64_t hash,
                       std::size_t& slot) const noexcept {
    const std::uint32_t tag = TagOf(hash);
    const std::span<const TLineRecord> records = FLines.Records();
    for (slot = HomeSlot(hash);; slot = NextSlot(slot)) {
        const std::uint32_t value = FSlots[slot];
        if (value == 0) {
            return false;
        }
        if ((FSlotBits >= 32 || (value >> FSlotBits) == tag) &&
            Same(records[IndexIn(value)], line)) {
            return true;
        }
    }
}

void TFirstLines::AddHashed(std::string_view line, std::uint64_t hash, bool exclude) {
    std::size_t slot = 0;
    if (Find(line, hash, slot)) {
        Found(IndexIn(FSlots[slot]), exclude, FineRegionOf(hash));
    } else {
        Insert(line, slot, TagOf(hash), exclude);
    }
}

// An exclude line that repeats one before it, or an input line that repeats an exclude line or
// a line of the inputs before it, takes no room: it counts, or marks the exclude line.
void TFirstLines::Found(std::size_t index, bool exclude, std::size_t region) {
    if (exclude) {
        return;
    }
    if (index < FExcludeLines) {
        FExcludeHits[index] = 1;
        return;
    }
    if (FCounted) {
        CountRepeat(index - FExcludeLines, region);
    }
}

// The count of a group goes on in its region's map from CountOverflow on. A group still waiting
// to be settled has fewer lines than a part holds, so only settled groups, whose indices stay,
// ever get there.
void TFirstLines::CountRepeat(std::size_t input, std::size_t region) {
    std::uint32_t& count = FCounts[input];
    if (count == CountOverflow) {
        ++FLargeCounts[region][input];
    } else if (count + 1 == CountOverflow) {
        FLargeCounts[region][input] = CountOverflow;
        count = CountOverflow;
    } else {
        ++count;
    }
}

std::uint64_t TFirstLines::LargeCount(std::size_t input) const {
    const TLineRecord& record = FLines.Records()[FExcludeLines + input];
    return FLargeCounts[FineRegionOf(HashOf(record.View()))].at(input);
}

// The slot is taken last, once the line is stored: a failure leaves everything as it was.
void TFirstLines::Insert(std::string_view line, std::size_t slot, std::uint32_t tag, bool exclude) {
    const std::size_t index = FLines.Size();
    const std::size_t region = slot >> (FSlotBits - RegionBits());
    if (!HasRoom(1, index + 1) || FRegionGroups[region] + 1 > RegionLimit()) {
        Grow();
        AddHashed(line, HashOf(line), exclude);
        return;
    }
    if (exclude) {
        FExcludeHits.push_back(0);
    } else if (FCounted) {
        FCounts.push_back(1);
    }
    try {
        FLines.Add(line);
    } catch (...) {
        if (exclude) {
            FExcludeHits.pop_back();
        } else if (FCounted) {
            FCounts.pop_back();
        }
        throw;
    }
    FExcludeLines += exclude ? 1 : 0;
    FSettled = FLines.Size();
    ++FGroups;
    ++FRegionGroups[region];
    FSlots[slot] = SlotValue(tag, index);
}

// Slots enough for the groups expected, without growing on the way there, within the memory
// given for them.
void TFirstLines::Reserve(std::uint64_t groups, std::uint64_t memory) {
    unsigned bits = FSlotBits;
    while (bits < 32 && (std::uint64_t{3} << bits) < groups * 4 &&
           (std::uint64_t{sizeof(std::uint32_t)} << (bits + 1)) <= memory) {
        ++bits;
    }
    while (FSlotBits < bits) {
        Grow();
    }
}

// Twice the slots, each group put anew by its record's hash: the records lie in order, so this
// reads them once from front to back. Only settled records are groups.
void TFirstLines::Grow() {
    const unsigned bits = FSlotBits + 1;
    if (bits > 32) {
        throw std::bad_alloc();
    }
    auto slots = std::make_unique<std::uint32_t[]>(std::size_t{1} << bits);
    FSlotBits = bits;
    FRegionGroups.fill(0);
    const std::span<const TLineRecord> records = FLines.Records().first(FSettled);
    // Each slot is asked for a few records ahead, as the slots are written anywhere.
    std::array<std::uint64_t, SlotsAhead> ahead{};
    for (std::size_t index = 0; index < records.size() && index < SlotsAhead; ++index) {
        ahead[index] = HashOf(records[index].View());
        FetchSoon(&slots[HomeSlot(ahead[index])]);
    }
    for (std::size_t index = 0; index < records.size(); ++index) {
        const std::uint64_t hash = ahead[index % SlotsAhead];
        if (index + SlotsAhead < records.size()) {
            ahead[index % SlotsAhead] = HashOf(records[index + SlotsAhead].View());
            FetchSoon(&slots[HomeSlot(ahead[index % SlotsAhead])]);
        }
        std::size_t slot = HomeSlot(hash);
        while (slots[slot] != 0) {
            slot = NextSlot(slot);
        }
        slots[slot] = SlotValue(TagOf(hash), index);
        ++FRegionGroups[RegionOf(hash)];
    }
    FSlots = std::move(slots);
}

void TFirstLines::TakeAll(TLineTable& batch) {
    if (batch.MemoryUsed() > batch.Size() * sizeof(TLineRecord)) {
        AddAll(batch.Records(), false);
        return;
    }
    FLines.TakeAll(batch);
    if (FLines.Size() - FSettled >= FPartRecords) {
        Settle();
    }
}

// Each step is shared among the threads: the hashes and the lines' lists by region by stripes
// of the lines waiting, the look-ups and the new slots by whole regions, so that no two threads
// ever write the same place. The repeats are taken out on this thread between them.
void TFirstLines::Settle() {
    const std::size_t waiting = FLines.Size() - FSettled;
    if (waiting == 0) {
        return;
    }
    const unsigned shares = waiting < FewToShare ? 1u : FThreads;
    FHashes.resize(waiting);
    FPlaces.resize(waiting);
    FByRegion.resize(waiting);
    // Each stripe's lines in each fine region; the regions are known once the table has room.
    std::vector<std::size_t> stripeLines(std::size_t{shares} * MostRegions);
    WorkInShares(shares, [&](unsigned share) {
        HashWaiting(share, shares,
                    std::span(stripeLines).subspan(share * MostRegions, MostRegions));
    });
    std::array<std::size_t, MostRegions> fineLines{};
    for (unsigned share = 0; share < shares; ++share) {
        for (std::size_t fine = 0; fine < MostRegions; ++fine) {
            fineLines[fine] += stripeLines[share * MostRegions + fine];
        }
    }
    MakeRoomForWaiting(fineLines);
    // Where each stripe's lines of each region go in FByRegion.
    const std::size_t regions = Regions();
    const std::size_t finePerRegion = MostRegions / regions;
    std::vector<std::size_t> places(std::size_t{shares} * regions);
    std::size_t at = 0;
    for (std::size_t region = 0; region < regions; ++region) {
        FRegionStart[region] = at;
        for (unsigned share = 0; share < shares; ++share) {
            places[share * regions + region] = at;
            for (std::size_t fine = region * finePerRegion; fine < (region + 1) * finePerRegion;
                 ++fine) {
                at += stripeLines[share * MostRegions + fine];
            }
        }
    }
    FRegionStart[regions] = at;
    WorkInShares(shares, [&](unsigned share) {
        ListByRegion(share, shares, std::span(places).subspan(share * regions, regions));
    });
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    WorkInShares(shares, [&](unsigned) {
        try {
            for (std::size_t region = next++; region < regions; region = next++) {
                LookUpWaiting(region);
            }
        } catch (const std::bad_alloc&) {
            failed.store(true);
        }
    });
    if (failed.load()) {
        // A count beyond CountOverflow found no memory: the groups are no longer whole.
        throw std::bad_alloc();
    }
    const std::size_t groups = DropRepeats();
    next = 0;
    WorkInShares(shares, [&](unsigned) {
        for (std::size_t region = next++; region < regions; region = next++) {
            RepointWaiting(region);
        }
    });
    FGroups += groups;
    FSettled = FLines.Size();
    // Their room goes back: under a small budget it would crowd out the groups of every part.
    FHashes = {};
    FPlaces = {};
    FByRegion = {};
}

void TFirstLines::HashWaiting(unsigned share, unsigned shares,
                              std::span<std::size_t> regionLines) noexcept {
    const std::span<const TLineRecord> records = FLines.Records().subspan(FSettled);
    const std::size_t from = records.size() * share / shares;
    const std::size_t to = records.size() * (share + 1) / shares;
    for (std::size_t i = from; i < to; ++i) {
        const std::string_view line = records[i].View();
        FHashes[i] = HashOf(line);
        FPlaces[i] = line.empty() ? 0u : 1u;
        regionLines[FineRegionOf(FHashes[i])] += line.empty() ? 0u : 1u;
    }
}

// The stripe's lines go to their regions' lists from the places given, in their order: the
// stripes follow one another in each list, so each list is in the order loaded.
void TFirstLines::ListByRegion(unsigned share, unsigned shares,
                               std::span<std::size_t> places) noexcept {
    const std::size_t from = FHashes.size() * share / shares;
    const std::size_t to = FHashes.size() * (share + 1) / shares;
    for (std::size_t i = from; i < to; ++i) {
        if (FPlaces[i] != 0) {
            FByRegion[places[RegionOf(FHashes[i])]++] = static_cast<std::uint32_t>(i);
        }
    }
}

// Room for the lines waiting as if each began a group of its own: in all the slots, in its
// region's, and for its index.
void TFirstLines::MakeRoomForWaiting(std::span<const std::size_t> fineLines) {
    std::size_t lines = 0;
    for (const std::size_t count : fineLines) {
        lines += count;
    }
    const auto regionsFit = [&] {
        const std::size_t finePerRegion = MostRegions / Regions();
        for (std::size_t region = 0; region < Regions(); ++region) {
            std::size_t regionLines = FRegionGroups[region];
            for (std::size_t fine = region * finePerRegion; fine < (region + 1) * finePerRegion;
                 ++fine) {
                regionLines += fineLines[fine];
            }
            if (regionLines > RegionLimit()) {
                return false;
            }
        }
        return true;
    };
    while (!HasRoom(lines, FLines.Size()) || !regionsFit()) {
        Grow();
    }
    if (FCounted) {
        FCounts.resize(FLines.Size() - FExcludeLines, 1);
    }
}

// The region's lines in their order: one found among the groups counts or marks an exclude
// line; any other is a new group, its slot naming its record where it waits. Each line's slot,
// and half-way there the record the slot names, is asked for ahead of its turn.
void TFirstLines::LookUpWaiting(std::size_t region) {
    const std::span<const TLineRecord> records = FLines.Records();
    const std::span<const std::uint32_t> lines(FByRegion.data() + FRegionStart[region],
                                               FRegionStart[region + 1] - FRegionStart[region]);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k + SlotsAhead < lines.size()) {
            FetchSoon(&FSlots[HomeSlot(FHashes[lines[k + SlotsAhead]])]);
        }
        if (k + SlotsAhead / 2 < lines.size()) {
            const std::uint32_t value = FSlots[HomeSlot(FHashes[lines[k + SlotsAhead / 2]])];
            if (value != 0) {
                FetchSoon(&records[IndexIn(value)]);
            }
        }
        const std::size_t i = lines[k];
        const std::uint64_t hash = FHashes[i];
        std::size_t slot = 0;
        if (Find(records[FSettled + i].View(), hash, slot)) {
            FPlaces[i] = 0;
            const std::size_t index = IndexIn(FSlots[slot]);
            if (index < FExcludeLines) {
                FExcludeHits[index] = 1;
            } else if (FCounted) {
                CountRepeat(index - FExcludeLines, FineRegionOf(hash));
            }
        } else {
            FSlots[slot] = SlotValue(TagOf(hash), FSettled + i);
            ++FRegionGroups[region];
        }
    }
}

// The new groups move to the front of the lines waiting, in their order, with their counts;
// each one's place is kept for its slot. Returns how many there are.
std::size_t TFirstLines::DropRepeats() noexcept {
    const std::span<TLineRecord> records = FLines.Records();
    std::size_t to = FSettled;
    for (std::size_t i = 0; i < FPlaces.size(); ++i) {
        if (FPlaces[i] == 0) {
            continue;
        }
        const std::size_t from = FSettled + i;
        records[to] = records[from];
        if (FCounted) {
            FCounts[to - FExcludeLines] = FCounts[from - FExcludeLines];
        }
        FPlaces[i] = static_cast<std::uint32_t>(to + 1);
        ++to;
    }
    const std::size_t groups = to - FSettled;
    FLines.KeepFirst(to);
    if (FCounted) {
        FCounts.resize(to - FExcludeLines);
    }
    return groups;
}

// Each new group's slot names its record where it was; in the order of the lines, within a
// region, no slot repointed before names the record of one still to come, as the records only
// moved to the front.
void TFirstLines::RepointWaiting(std::size_t region) noexcept {
    const std::uint32_t indexMask = SlotIndexMask();
    const std::span<const std::uint32_t> lines(FByRegion.data() + FRegionStart[region],
                                               FRegionStart[region + 1] - FRegionStart[region]);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k + SlotsAhead < lines.size()) {
            FetchSoon(&FSlots[HomeSlot(FHashes[lines[k + SlotsAhead]])]);
        }
        const std::size_t i = lines[k];
        const std::uint32_t place = FPlaces[i];
        if (place == 0 || place == FSettled + i + 1) {
            continue;
        }
        const auto was = static_cast<std::uint32_t>(FSettled + i + 1);
        std::size_t slot = HomeSlot(FHashes[i]);
        while ((FSlots[slot] & indexMask) != was) {
            slot = NextSlot(slot);
        }
        FSlots[slot] = (FSlots[slot] & ~indexMask) | place;
    }
}

std::uint64_t TFirstLines::MemoryUsed() const noexcept {
    return FLines.MemoryUsed() + FLines.Size() * SortKeyBytes +
           (std::uint64_t{sizeof(std::uint32_t)} << FSlotBits) +
           FCounts.capacity() * sizeof(std::uint32_t) + FExcludeHits.capacity() +
           FHashes.capacity() * sizeof(std::uint64_t) +
           (FPlaces.capacity() + FByRegion.capacity()) * sizeof(std::uint32_t);
}

void TFirstLines::Clear() noexcept {
    FLines.Clear();
    FExcludeLines = 0;
    FSettled = 0;
    FGroups = 0;
    std::fill_n(FSlots.get(), std::size_t{1} << FSlotBits, 0u);
    FRegionGroups.fill(0);
    FCounts.clear();
    for (auto& counts : FLargeCounts) {
        counts.clear();
    }
    FExcludeHits.clear();
}
