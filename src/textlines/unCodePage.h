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
