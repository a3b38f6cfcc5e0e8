#include "unLineTable.h"

#include <algorithm>
#include <stdexcept>

namespace {
constexpr std::size_t TextChunkWords = TLineTable::TextChunkBytes / sizeof(std::uint64_t);
} // namespace

namespace {
// Copies up to 15 bytes with a few fixed-size moves instead of a call per line.
void CopyShort(std::uint8_t* to, const char* from, std::size_t size) noexcept {
    if (size >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size > 0) {
        to[0] = static_cast<std::uint8_t>(from[0]);
        to[size / 2] = static_cast<std::uint8_t>(from[size / 2]);
        to[size - 1] = static_cast<std::uint8_t>(from[size - 1]);
    }
}
} // namespace

TLineRecord TLineRecord::Short(std::string_view line) noexcept {
    TLineRecord record{};
    CopyShort(record.FBytes.data(), line.data(), line.size());
    record.FBytes[TagIndex] = static_cast<std::uint8_t>(line.size());
    return record;
}

TLineRecord TLineRecord::Long(std::string_view line, const TLongText* text) noexcept {
    TLineRecord record{};
    std::memcpy(record.FBytes.data(), line.data(), LongPrefix);
    std::memcpy(record.FBytes.data() + LongPrefix, &text, sizeof text);
    record.FBytes[TagIndex] = LongTag;
    return record;
}

const TLineRecord::TLongText* TLineTable::StoreText(std::string_view line) {
    const std::size_t words = 1 + (line.size() + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    std::uint64_t* place = nullptr;
    if (words > TextChunkWords / 4) {
        // A very long line gets a chunk of its own, kept before the current one.
        auto own = std::make_unique_for_overwrite<std::uint64_t[]>(words);
        FTextBytes += words * sizeof(std::uint64_t);
        place = own.get();
        FTextChunks.insert(FTextChunks.empty() ? FTextChunks.end() : FTextChunks.end() - 1,
                           std::move(own));
        if (FTextChunks.size() == 1) {
            FTextFree = 0;
        }
    } else {
        if (words > FTextFree) {
            FTextChunks.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(TextChunkWords));
            FTextBytes += TextChunkBytes;
            FTextFree = TextChunkWords;
        }
        place = FTextChunks.back().get() + (TextChunkWords - FTextFree);
        FTextFree -= words;
    }
    auto* text = reinterpret_cast<TLineRecord::TLongText*>(place);
    text->Size = line.size();
    std::memcpy(place + 1, line.data(), line.size());
    return text;
}

// The records' pages stay: the table fills again at once, and refilling them would only cost
// page faults. The long lines' text goes back.
void TLineTable::Clear() noexcept {
    FSize = 0;
    FTextChunks.clear();
    FTextFree = 0;
    FTextBytes = 0;
}

void TLineTable::Add(std::string_view line) {
    if (FSize == Capacity()) {
        if (FSize == MaxCapacity()) {
            throw std::length_error("line table full");
        }
        FRecords.Grow(std::min(FSize + GrowthStep, MaxCapacity()));
    }
    FRecords[FSize] = line.size() <= TLineRecord::InlineCapacity
                          ? TLineRecord::Short(line)
                          : TLineRecord::Long(line, StoreText(line));
    ++FSize;
}
