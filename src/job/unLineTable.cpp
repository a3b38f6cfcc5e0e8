#include "unLineTable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>

namespace {

template <typename TWord> TWord LoadBytes(const char* from) noexcept {
    TWord word = 0;
    std::memcpy(&word, from, sizeof word);
    return word;
}

// The record's 16 bytes for a line of up to 15 bytes, the bytes past its end 0: two words built
// from a few overlapping loads and stored whole, instead of a copy of the line's own size. A
// copy to a place inside the record that depends on the line's length would be checked at run
// time, call by call, in a build hardened with _FORTIFY_SOURCE.
std::array<std::uint64_t, 2> ShortWords(const char* from, std::size_t size) noexcept {
    std::array<std::uint64_t, 2> words{};
    if constexpr (std::endian::native == std::endian::little) {
        if (size >= 8) {
            words[0] = LoadBytes<std::uint64_t>(from);
            // The last 8 bytes, moved down past the ones the first word holds.
            words[1] =
                size > 8 ? LoadBytes<std::uint64_t>(from + size - 8) >> (8 * (16 - size)) : 0;
        } else if (size >= 4) {
            // Two loads of 4 that overlap: their shared bytes are the same.
            words[0] = LoadBytes<std::uint32_t>(from) |
                       std::uint64_t{LoadBytes<std::uint32_t>(from + size - 4)} << (8 * (size - 4));
        } else {
            for (std::size_t i = 0; i < size; ++i) {
                words[0] |= std::uint64_t{static_cast<std::uint8_t>(from[i])} << (8 * i);
            }
        }
    } else {
        std::array<std::uint8_t, 16> bytes{};
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<std::uint8_t>(from[i]);
        }
        std::memcpy(words.data(), bytes.data(), bytes.size());
    }
    return words;
}

// How many of the first `limit` bytes of a and b agree, eight at a time.
std::size_t CommonPrefix(const std::uint8_t* a, const char* b, std::size_t limit) noexcept {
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

TLineRecord TLineRecord::Short(std::string_view line) noexcept {
    TLineRecord record{};
    const std::array<std::uint64_t, 2> words = ShortWords(line.data(), line.size());
    std::memcpy(record.FBytes.data(), words.data(), sizeof words);
    record.FBytes[TagIndex] = static_cast<std::uint8_t>(line.size());
    return record;
}

TLineRecord TLineRecord::Packed(std::string_view line, const std::uint8_t* text) noexcept {
    TLineRecord record{};
    std::memcpy(record.FBytes.data(), line.data(), LongPrefix);
    auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(text));
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(record.FBytes.data() + LongPrefix, &address, AddressBytes);
    } else {
        for (std::size_t i = 0; i < AddressBytes; ++i, address >>= 8) {
            record.FBytes[LongPrefix + i] = static_cast<std::uint8_t>(address);
        }
    }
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
        FTextChunks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(TextChunkBytes));
        FTextBytes += TextChunkBytes;
        FTextFree = TextChunkBytes;
    }
    std::uint8_t* place = FTextChunks.back().get() + (TextChunkBytes - FTextFree);
    std::memcpy(place, line.data(), line.size());
    FTextFree -= line.size();
    return place;
}

const TLineRecord::TLongText* TLineTable::StoreHeaded(std::string_view line) {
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
    FTextFree = 0;
    FHeadedTexts.clear();
    FTextBytes = 0;
}

TLineRecord TLineTable::LongRecord(std::string_view line) {
    if (line.size() <= TLineRecord::MaxPackedSize) {
        const std::uint8_t* text = StorePacked(line);
        if (TLineRecord::CanPack(text)) {
            return TLineRecord::Packed(line, text);
        }
    }
    return TLineRecord::Long(line, StoreHeaded(line));
}

void TLineTable::Add(std::string_view line) {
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
    } else if (FSharedPrefix > 0) {
        FSharedPrefix =
            CommonPrefix(FRecords[0].Data(), line.data(), std::min(FSharedPrefix, line.size()));
    }
    ++FSize;
}
