#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Wexlin's 8-bit code page is Windows-1252, built in, so a file gives the same lines on every
// machine. Each of the 256 bytes decodes to exactly one UTF-16 code unit (the five bytes that
// Windows-1252 leaves undefined decode to the code unit of the same value), so a line read and
// written back keeps its bytes, whatever encoding the file really uses.

// The code unit that the byte stands for.
char16_t DecodeByte(std::uint8_t byte) noexcept;

// The byte that stands for the code unit, or '?' (0x3F) when the code page has none.
std::uint8_t EncodeUnit(char16_t unit) noexcept;

// The whole line, decoded or encoded in one conversion.
std::u16string DecodeLine(std::string_view bytes);
std::string EncodeLine(std::u16string_view line);

// Sort keys for bytes: KeyOf[a] < KeyOf[b] exactly when DecodeByte(a) < DecodeByte(b). Because the
// mapping is one byte to one code unit, lines kept as bytes and compared through these keys
// order exactly as their decoded lines do. The folded keys first fold a-z onto A-Z, the only
// letters whose case is ignored.
const std::array<std::uint8_t, 256>& ByteOrderKeys() noexcept;
const std::array<std::uint8_t, 256>& FoldedByteOrderKeys() noexcept;

// a-z become A-Z; every other code unit or byte is left as it is.
constexpr char16_t FoldAsciiCase(char16_t unit) noexcept {
    return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 0x20) : unit;
}
constexpr std::uint8_t FoldAsciiCase(std::uint8_t byte) noexcept {
    return (byte >= 'a' && byte <= 'z') ? static_cast<std::uint8_t>(byte - 0x20) : byte;
}

// FoldAsciiCase on each of the eight bytes of a word at once. A byte is a lower-case letter when
// its high bit is clear and its low seven bits lie from 'a' to 'z'; adding 0x80 - 'a' (or
// 0x80 - 'z' - 1) to the low seven bits sets the high bit exactly from 'a' on (or past 'z')
// without a carry into the next byte. Clearing bit 5 of a letter makes it upper case.
constexpr std::uint64_t FoldAsciiCaseWord(std::uint64_t word) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highBits = ones * 0x80;
    const std::uint64_t low = word & ~highBits;
    const std::uint64_t fromA = low + ones * (0x80 - std::uint64_t{'a'});
    const std::uint64_t pastZ = low + ones * (0x80 - std::uint64_t{'z'} - 1);
    const std::uint64_t lower = fromA & ~pastZ & ~word & highBits;
    return word ^ (lower >> 2);
}
