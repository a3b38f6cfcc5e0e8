/*
 * Turns bytes into UTF-16 code units and back, one for one, and ranks the bytes by the units they
 * decode to. Decoding and the sort keys read tables that are built once, at first use, and never
 * change afterwards. Encoding searches the block for 0x80 to 0x9F directly and needs no tables.
 */
#include "unCodePage.h"

#include <algorithm>
#include <numeric>

namespace {

// Bytes 0x80 to 0x9F; everything else decodes to the code unit of its own value.
constexpr std::array<char16_t, 32> HighControlBlock = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

struct TTables {
    std::array<char16_t, 256> Decode{};
    std::array<std::uint8_t, 256> Keys{};
    std::array<std::uint8_t, 256> FoldedKeys{};

    TTables() {
        for (unsigned b = 0; b < 256; ++b) {
            Decode[b] =
                (b >= 0x80 && b < 0xA0) ? HighControlBlock[b - 0x80] : static_cast<char16_t>(b);
        }
        std::array<std::uint8_t, 256> byUnit{};
        std::iota(byUnit.begin(), byUnit.end(), std::uint8_t{0});
        // The 256 units all differ, so each byte gets a rank of its own: 0x81 decodes to 0x0081
        // and ranks 128, while 0x80 decodes to 0x20AC and ranks above 0xFF.
        std::sort(byUnit.begin(), byUnit.end(),
                  [this](std::uint8_t a, std::uint8_t b) { return Decode[a] < Decode[b]; });
        for (unsigned rank = 0; rank < 256; ++rank) {
            Keys[byUnit[rank]] = static_cast<std::uint8_t>(rank);
        }
        // Needs the finished Keys: 'a' takes the key of 'A', 0x41, so the two compare equal.
        for (unsigned b = 0; b < 256; ++b) {
            FoldedKeys[b] = Keys[FoldAsciiCase(static_cast<std::uint8_t>(b))];
        }
    }
};

const TTables& Tables() noexcept {
    static const TTables tables;
    return tables;
}

} // namespace

char16_t DecodeByte(std::uint8_t byte) noexcept {
    return Tables().Decode[byte];
}

std::uint8_t EncodeUnit(char16_t unit) noexcept {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        return static_cast<std::uint8_t>(unit);
    }
    const auto& high = HighControlBlock;
    // Unit 0x20AC is at index 0 and gives 0x80; unit 0x0080 is not in the block and gives '?'.
    const auto* found = std::find(high.begin(), high.end(), unit);
    return found == high.end() ? std::uint8_t{'?'}
                               : static_cast<std::uint8_t>(0x80 + (found - high.begin()));
}

std::u16string DecodeLine(std::string_view bytes) {
    const auto& decode = Tables().Decode;
    std::u16string line(bytes.size(), u'\0');
    // Where char is signed, a byte from 0x80 on would be a negative index without the cast.
    std::transform(bytes.begin(), bytes.end(), line.begin(),
                   [&decode](char c) { return decode[static_cast<std::uint8_t>(c)]; });
    return line;
}

std::string EncodeLine(std::u16string_view line) {
    std::string bytes(line.size(), '\0');
    // A surrogate pair is two units and becomes two '?'.
    std::transform(line.begin(), line.end(), bytes.begin(),
                   [](char16_t unit) { return static_cast<char>(EncodeUnit(unit)); });
    return bytes;
}

const std::array<std::uint8_t, 256>& ByteOrderKeys() noexcept {
    return Tables().Keys;
}

const std::array<std::uint8_t, 256>& FoldedByteOrderKeys() noexcept {
    return Tables().FoldedKeys;
}
