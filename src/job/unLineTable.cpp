/*
 * Stores lines as fixed-size records. A short line lives inside its record, while a longer one
 * keeps its first bytes there and its text in memory the table owns, either packed into shared
 * chunks or in a block of its own headed by its size. AddAnyLine picks the form for one line, and
 * TakeAll moves another table's lines behind the present ones. Both keep up to date the length of
 * the prefix that all lines share.
 */
#include "unLineTable.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace {

// How many of the first `limit` bytes of a and b agree, eight at a time.
std::size_t CommonPrefix(const std::uint8_t* a, const char* b, std::size_t limit) noexcept {
    // With limit 20 and the first difference at byte 10, the first block agrees, the second stops
    // the loop at 8, and the byte loop goes on to 10. That loop also covers a tail shorter than
    // eight bytes.
    std::size_t i = 0;
    for (; i + 8 <= limit; i += 8) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y) {
            break;
        }
    }
    while (i < limit && a[i] == static_cast<std::uint8_t>(b[i])) {
        ++i;
    }
    return i;
}

} // namespace

// The line must have at least LongPrefix bytes, since that many are copied unchecked.
TLineRecord TLineRecord::Packed(std::string_view line, const std::uint8_t* text) noexcept {
    TLineRecord record{};
    std::memcpy(record.FBytes.data(), line.data(), LongPrefix);
    auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(text));
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(record.FBytes.data() + LongPrefix, &address, AddressBytes);
    } else {
        // Writes the low byte first, so the address has the same layout as in the little-endian
        // branch.
        for (std::size_t i = 0; i < AddressBytes; ++i, address >>= 8) {
            record.FBytes[LongPrefix + i] = static_cast<std::uint8_t>(address);
        }
    }
    // Only 16 bits of the size are kept, low byte first: 300 is stored as 44 and 1.
    record.FBytes[SizeIndex] = static_cast<std::uint8_t>(line.size());
    record.FBytes[SizeIndex + 1] = static_cast<std::uint8_t>(line.size() >> 8);
    record.FBytes[TagIndex] = PackedTag;
    return record;
}

TLineRecord TLineRecord::Long(std::string_view line, const TLongText* text) noexcept {
    TLineRecord record{};
    std::memcpy(record.FBytes.data(), line.data(), LongPrefix);
    std::memcpy(record.FBytes.data() + LongPrefix, &text, sizeof text);
    record.FBytes[TagIndex] = HeadedTag;
    return record;
}

const std::uint8_t* TLineTable::StorePacked(std::string_view line) {
    if (line.size() > FTextFree) {
        FTextChunks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(FChunkBytes));
        FTextBytes += FChunkBytes;
        FTextFree = FChunkBytes;
    }
    // The free bytes are the tail of the last chunk, so the next text starts FTextFree bytes
    // before its end.
    std::uint8_t* place = FTextChunks.back().get() + (FChunkBytes - FTextFree);
    std::memcpy(place, line.data(), line.size());
    FTextFree -= line.size();
    return place;
}

const TLineRecord::TLongText* TLineTable::StoreHeaded(std::string_view line) {
    // One word for the size, then the text rounded up to whole words: 20 bytes take 1 + 3 words.
    const std::size_t words = 1 + (line.size() + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    FHeadedTexts.reserve(FHeadedTexts.size() + 1);
    FHeadedTexts.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(words));
    FTextBytes += words * sizeof(std::uint64_t);
    auto* text = reinterpret_cast<TLineRecord::TLongText*>(FHeadedTexts.back().get());
    text->Size = line.size();
    std::memcpy(FHeadedTexts.back().get() + 1, line.data(), line.size());
    return text;
}

// The records' pages stay: the table fills again at once, and refilling them would only cost
// page faults. The long lines' text goes back.
void TLineTable::Clear() noexcept {
    FSize = 0;
    FSharedPrefix = 0;
    FTextChunks.clear();
    // With no chunk left, this makes the next packed line open a new one.
    FTextFree = 0;
    FHeadedTexts.clear();
    FTextBytes = 0;
}

TLineRecord TLineTable::LongRecord(std::string_view line) {
    if (line.size() <= TLineRecord::MaxPackedSize) {
        const std::uint8_t* text = StorePacked(line);
        // Whether an address fits a packed record is known only once the text is stored; if it
        // does not, the line gets a headed text.
        if (TLineRecord::CanPack(text)) {
            return TLineRecord::Packed(line, text);
        }
    }
    return TLineRecord::Long(line, StoreHeaded(line));
}

void TLineTable::TakeAll(TLineTable& other) {
    if (other.FSize == 0) {
        return;
    }
    // TakeTexts leaves other's size and records alone, so they can still be copied before Clear
    // resets them.
    other.CopyRecordsTo(TakeTexts(other));
    other.Clear();
}

// Takes over the texts and counts the new lines at once; the caller must then fill the count
// records at the returned place.
TLineRecord* TLineTable::TakeTexts(TLineTable& other) {
    const std::size_t count = other.FSize;
    // Subtracting keeps the check from overflowing, as FSize + count could.
    if (count > MaxCapacity() - FSize) {
        throw std::length_error("line table full");
    }
    if (FSize + count > Capacity()) {
        FRecords.Grow(std::min(FSize + count + GrowthStep, MaxCapacity()));
    }
    // With the room reserved here, the inserts below need no allocation that could fail halfway.
    FTextChunks.reserve(FTextChunks.size() + other.FTextChunks.size());
    FHeadedTexts.reserve(FHeadedTexts.size() + other.FHeadedTexts.size());
    // Nothing fails from here on.
    TLineRecord* const place = FRecords.Data() + FSize;
    if (count == 0) {
        return place;
    }
    // Every line of other shares other's prefix with its first line, so all lines share the
    // least of the two prefixes and of what the two first lines share.
    if (FSize == 0) {
        FSharedPrefix = other.FSharedPrefix;
        FFirst = other.FFirst;
    } else if (FSharedPrefix > 0) {
        FSharedPrefix =
            CommonPrefix(FFirst.Data(), reinterpret_cast<const char*>(other.FFirst.Data()),
                         std::min(FSharedPrefix, other.FSharedPrefix));
    }
    FSize += count;
    // The chunk being filled stays the last one.
    const auto current = FTextChunks.empty() ? FTextChunks.end() : FTextChunks.end() - 1;
    // Only the owning pointers move, not the texts, so the addresses in other's records stay
    // valid.
    FTextChunks.insert(current, std::make_move_iterator(other.FTextChunks.begin()),
                       std::make_move_iterator(other.FTextChunks.end()));
    FHeadedTexts.insert(FHeadedTexts.end(), std::make_move_iterator(other.FHeadedTexts.begin()),
                        std::make_move_iterator(other.FHeadedTexts.end()));
    // The unused end of other's last chunk is not counted, as nothing more is written there.
    FTextBytes += other.FTextBytes - other.FTextFree;
    other.FTextChunks.clear();
    other.FHeadedTexts.clear();
    other.FTextBytes = 0;
    other.FTextFree = 0;
    return place;
}

void TLineTable::AddAnyLine(std::string_view line) {
    if (FSize == Capacity()) {
        if (FSize == MaxCapacity()) {
            throw std::length_error("line table full");
        }
        FRecords.Grow(std::min(FSize + GrowthStep, MaxCapacity()));
    }
    if (line.size() <= TLineRecord::InlineCapacity) {
        FRecords[FSize] = TLineRecord::Short(line);
    } else if (FSize > 0 && FRecords[FSize - 1].View() == line) {
        // A long line the same as the one before it (a list with its repeats side by side)
        // shares that line's text instead of storing it again.
        FRecords[FSize] = FRecords[FSize - 1];
    } else {
        FRecords[FSize] = LongRecord(line);
    }
    if (FSize == 0) {
        FSharedPrefix = line.size();
        FFirst = FRecords[0];
    } else if (FSharedPrefix > 0) {
        // After "apple" the prefix is 5, "apply" cuts it to 4 and "ape" to 2. It only shrinks as
        // lines are added, so at 0 the comparison is skipped.
        FSharedPrefix =
            CommonPrefix(FFirst.Data(), line.data(), std::min(FSharedPrefix, line.size()));
    }
    // Counted last, so a failed allocation above leaves the table with the lines it had.
    ++FSize;
}
