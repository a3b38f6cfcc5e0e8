/*
 * Recognises compressed streams and archives by comparing a file's first bytes with fixed marks.
 * PackedKindOf tries the marks that stand at the very start, then bzip2, whose fourth byte varies,
 * then tar, whose mark lies further in; a head that matches nothing counts as text. LooksLikeText
 * is a separate test that PackedKindOf does not consult.
 */
#include "unPackedContent.h"

#include <algorithm>
#include <array>

namespace {

struct TMark {
    TPackedKind Kind;
    std::span<const std::uint8_t> Bytes;
};

// The first bytes each kind begins with. Each is as long as the format makes it, so that a text
// that happens to begin with a mark's first letters ("PK", "BZh", "7z") stays text.
constexpr std::array<std::uint8_t, 3> GzipMark = {0x1F, 0x8B, 0x08}; // deflate, the only method
constexpr std::array<std::uint8_t, 6> XzMark = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr std::array<std::uint8_t, 4> ZstdMark = {0x28, 0xB5, 0x2F, 0xFD};
constexpr std::array<std::uint8_t, 4> Lz4Mark = {0x04, 0x22, 0x4D, 0x18};
constexpr std::array<std::uint8_t, 4> ZipMark = {'P', 'K', 0x03, 0x04};
constexpr std::array<std::uint8_t, 4> EmptyZipMark = {'P', 'K', 0x05, 0x06};
constexpr std::array<std::uint8_t, 4> SpannedZipMark = {'P', 'K', 0x07, 0x08};
constexpr std::array<std::uint8_t, 6> SevenZipMark = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::array<std::uint8_t, 5> TarMark = {'u', 's', 't', 'a', 'r'};

// A bzip2 stream: "BZh", the block size 1 to 9, then the mark of a block or of the stream's end.
bool IsBzip2(std::span<const std::uint8_t> head) noexcept {
    constexpr std::array<std::uint8_t, 6> block = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    constexpr std::array<std::uint8_t, 6> end = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
    // The length test comes first because it covers every index below: 4 bytes of header and 6 of
    // mark make 10. "BZh9" can pass, "BZh0" cannot.
    if (head.size() < 10 || head[0] != 'B' || head[1] != 'Z' || head[2] != 'h' || head[3] < '1' ||
        head[3] > '9') {
        return false;
    }
    const auto after = head.subspan(4, 6);
    return std::equal(after.begin(), after.end(), block.begin()) ||
           std::equal(after.begin(), after.end(), end.begin());
}

bool StartsWith(std::span<const std::uint8_t> head, std::span<const std::uint8_t> mark) noexcept {
    // A head shorter than the mark never matches; without the size test std::equal would read past
    // its end.
    return head.size() >= mark.size() && std::equal(mark.begin(), mark.end(), head.begin());
}

} // namespace

TPackedKind PackedKindOf(std::span<const std::uint8_t> head) noexcept {
    // The array size must equal the number of entries. A spare one would hold an empty mark, which
    // every head starts with, and would return pkNone before bzip2 and tar are tried.
    static constexpr std::array<TMark, 8> marks = {{
        {TPackedKind::pkGzip, GzipMark},
        {TPackedKind::pkXz, XzMark},
        {TPackedKind::pkZstd, ZstdMark},
        {TPackedKind::pkLz4, Lz4Mark},
        {TPackedKind::pkZip, ZipMark},
        {TPackedKind::pkZip, EmptyZipMark},
        {TPackedKind::pkZip, SpannedZipMark},
        {TPackedKind::pk7z, SevenZipMark},
    }};
    for (const TMark& mark : marks) {
        if (StartsWith(head, mark.Bytes)) {
            return mark.Kind;
        }
    }
    if (IsBzip2(head)) {
        return TPackedKind::pkBzip2;
    }
    // The mark ends at 257 + 5 = 262, so a shorter head is never tar. The size test must precede
    // subspan, whose offset may not exceed the head's length.
    if (head.size() >= TarMarkOffset + TarMark.size() &&
        StartsWith(head.subspan(TarMarkOffset), TarMark)) {
        return TPackedKind::pkTar;
    }
    return TPackedKind::pkNone;
}

const char* PackedKindName(TPackedKind kind) noexcept {
    switch (kind) {
    case TPackedKind::pkGzip:
        return "gzip";
    case TPackedKind::pkBzip2:
        return "bzip2";
    case TPackedKind::pkXz:
        return "xz";
    case TPackedKind::pkZstd:
        return "zstd";
    case TPackedKind::pkLz4:
        return "lz4";
    case TPackedKind::pkZip:
        return "zip";
    case TPackedKind::pk7z:
        return "7z";
    case TPackedKind::pkTar:
        return "tar";
    case TPackedKind::pkNone:
        break;
    }
    return "text";
}

// Bytes from 0x20 up all pass, those above 0x7F too, so UTF-8 text is accepted; a single 0x00
// fails the head. An empty head gives true.
bool LooksLikeText(std::span<const std::uint8_t> head) noexcept {
    return std::none_of(head.begin(), head.end(), [](std::uint8_t byte) {
        return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != 0x1A;
    });
}
