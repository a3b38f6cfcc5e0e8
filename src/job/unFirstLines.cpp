#include "unFirstLines.h"

#include "../textlines/unCodePage.h"
#include "unLineOrder.h"
#include "unLineWords.h"

#include <algorithm>
#include <array>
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

// What sorting a record for a run on the disk takes: its key and its index.
constexpr std::uint64_t SortKeyBytes = 16;
// How far ahead of its turn a line's slot is asked for.
constexpr std::size_t SlotsAhead = 16;

} // namespace

TFirstLines::TFirstLines(bool caseSensitive, bool counted, std::size_t maxRecords)
    : FCaseSensitive(caseSensitive), FCounted(counted), FLines(maxRecords),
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

void TFirstLines::AddHashed(std::string_view line, std::uint64_t hash, bool exclude) {
    const std::uint32_t tag = TagOf(hash);
    const std::size_t mask = (std::size_t{1} << FSlotBits) - 1;
    const std::span<const TLineRecord> records = FLines.Records();
    for (std::size_t slot = HomeSlot(hash);; slot = (slot + 1) & mask) {
        const std::uint32_t value = FSlots[slot];
        if (value == 0) {
            Insert(line, slot, tag, exclude);
            return;
        }
        if (FSlotBits >= 32 || (value >> FSlotBits) == tag) {
            const std::size_t index = IndexIn(value);
            if (Same(records[index], line)) {
                Found(index, exclude);
                return;
            }
        }
    }
}

// An exclude line that repeats one before it, or an input line that repeats an exclude line or
// a line of the inputs before it, takes no room: it counts, or marks the exclude line.
void TFirstLines::Found(std::size_t index, bool exclude) noexcept {
    if (exclude) {
        return;
    }
    if (index < FExcludeLines) {
        FExcludeHits[index] = 1;
        return;
    }
    if (FCounted) {
        const std::size_t input = index - FExcludeLines;
        std::uint32_t& count = FCounts[input];
        if (count == CountOverflow) {
            ++FLargeCounts[input];
        } else if (++count == CountOverflow) {
            FLargeCounts[input] = CountOverflow;
        }
    }
}

// The slot is taken last, once the line is stored: a failure leaves everything as it was.
void TFirstLines::Insert(std::string_view line, std::size_t slot, std::uint32_t tag, bool exclude) {
    const std::size_t index = FLines.Size();
    if ((index + 1) * 4 > (std::size_t{3} << FSlotBits)) {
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
    FSlots[slot] = SlotValue(tag, index);
}

// Slots enough for the groups expected, without growing on the way there, within the memory
// given for them.
void TFirstLines::Reserve(std::uint64_t groups, std::uint64_t memory) {
    unsigned bits = FSlotBits;
    while (bits < 31 && (std::uint64_t{3} << bits) < groups * 4 &&
           (std::uint64_t{sizeof(std::uint32_t)} << (bits + 1)) <= memory) {
        ++bits;
    }
    while (FSlotBits < bits) {
        Grow();
    }
}

// Twice the slots, each group put anew by its record's hash: the records lie in order, so this
// reads them once from front to back.
void TFirstLines::Grow() {
    const unsigned bits = FSlotBits + 1;
    if (bits > 32) {
        throw std::bad_alloc();
    }
    auto slots = std::make_unique<std::uint32_t[]>(std::size_t{1} << bits);
    FSlotBits = bits;
    const std::size_t mask = (std::size_t{1} << bits) - 1;
    const std::span<const TLineRecord> records = FLines.Records();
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
            slot = (slot + 1) & mask;
        }
        slots[slot] = SlotValue(TagOf(hash), index);
    }
    FSlots = std::move(slots);
}

std::uint64_t TFirstLines::MemoryUsed() const noexcept {
    return FLines.MemoryUsed() + FLines.Size() * SortKeyBytes +
           (std::uint64_t{sizeof(std::uint32_t)} << FSlotBits) +
           FCounts.capacity() * sizeof(std::uint32_t) + FExcludeHits.capacity();
}

void TFirstLines::Clear() noexcept {
    FLines.Clear();
    FExcludeLines = 0;
    std::fill_n(FSlots.get(), std::size_t{1} << FSlotBits, 0u);
    FCounts.clear();
    FLargeCounts.clear();
    FExcludeHits.clear();
}
