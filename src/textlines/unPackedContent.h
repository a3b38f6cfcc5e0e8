#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// What a file holds when it is not plain text: a compressed stream or an archive, told by the
// bytes it begins with, never by its name (lists travel under any name, and a list named
// "words.gz" that holds text is text).
enum class TPackedKind : std::uint8_t {
    pkNone, // text, or nothing recognised: read by the text rules
    pkGzip,
    pkBzip2,
    pkXz,
    pkZstd,
    pkLz4,
    pkZip,
    pk7z,
    pkTar,
};

// How many of a file's first bytes tell its kind: a tar archive's mark stands at offset 257.
inline constexpr std::size_t PackedHeadSize = 262;
// A head of this many bytes that matches none of the other marks can still be a tar archive.
inline constexpr std::size_t TarMarkOffset = 257;

// The kind that the head (the file's first bytes, as many as it has up to PackedHeadSize) shows.
TPackedKind PackedKindOf(std::span<const std::uint8_t> head) noexcept;

// The kind's name as users know it ("gzip", "zip", "7z").
const char* PackedKindName(TPackedKind kind) noexcept;

// True when the head holds no control byte beside the tab, the line breaks and the end-of-text
// marker: the start of a text, which a compressed stream or an archive almost never is. Two of
// the marks (bzip2's and zstd's) are printable, so a list can begin with one of them.
bool LooksLikeText(std::span<const std::uint8_t> head) noexcept;
