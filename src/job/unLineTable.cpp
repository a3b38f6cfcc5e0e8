#include "unLineTable.h"

#include <algorithm>

namespace {
constexpr std::size_t TextChunkWords = (1u << 20) / sizeof(std::uint64_t);
} // namespace

TLineRecord TLineRecord::Short(std::string_view line) noexcept {
    TLineRecord record{};
    std::memcpy(record.FBytes.data(), line.data(), line.size());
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
        place = own.get();
        FTextChunks.insert(FTextChunks.empty() ? FTextChunks.end() : FTextChunks.end() - 1,
                           std::move(own));
        if (FTextChunks.size() == 1) {
            FTextFree = 0;
        }
    } else {
        if (words > FTextFree) {
            FTextChunks.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(TextChunkWords));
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

void TLineTable::Add(std::string_view line) {
    if (FSize == Capacity()) {
        FBlocks.reserve(FBlocks.size() + 1);
        FBlocks.emplace_back(GrowthStep);
    }
    const TLineRecord record = line.size() <= TLineRecord::InlineCapacity
                                   ? TLineRecord::Short(line)
                                   : TLineRecord::Long(line, StoreText(line));
    FBlocks.back()[FSize % GrowthStep] = record;
    ++FSize;
}

void TLineTable::Seal() {
    TPageArray<TLineRecord> sealed(FSize);
    std::size_t done = 0;
    for (auto& block : FBlocks) {
        const std::size_t part = std::min(GrowthStep, FSize - done);
        std::copy_n(block.Data(), part, sealed.Data() + done);
        done += part;
        block = TPageArray<TLineRecord>(); // its pages go back at once
    }
    FBlocks.clear();
    FBlocks.shrink_to_fit();
    FSealed = std::move(sealed);
}
