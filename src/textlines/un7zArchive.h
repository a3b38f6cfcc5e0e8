#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The directory of a 7z archive in the one shape that is decoded here, side by side: a single
// block (folder) packed with LZMA2 alone, no filter and no encryption, which holds the members
// one after the other (a solid archive, as 7z makes it by default), beside members with no bytes
// (empty files, directories). Every other shape is left to libarchive.

// Reads up to size bytes of the archive from its place; fewer only at the archive's end. Raises
// EInOutError.
using T7zReadAt =
    std::function<std::size_t(std::uint64_t place, std::uint8_t* bytes, std::size_t size)>;

// One entry of the archive, in the archive's order.
struct T7zEntry {
    std::string Name;       // as UTF-8
    bool Regular = true;    // a file, not a directory
    std::uint64_t Size = 0; // its bytes in the block; 0 for one with no bytes
    std::optional<std::uint32_t> Crc;
    bool HasBytes = false;
};

struct T7zArchive {
    std::uint64_t PackStart = 0; // where the block's compressed bytes begin in the file
    std::uint64_t PackSize = 0;
    std::uint64_t UnpackSize = 0;
    std::uint32_t DictionarySize = 0; // from the LZMA2 coder's property byte
    std::vector<T7zEntry> Entries;
};

// The archive's directory, where the archive is of that shape and its directory reads whole
// (signature, CRCs of the headers, a header packed with LZMA or LZMA2); none otherwise, also
// where it is damaged: libarchive then reads it and names what it finds. fileSize: the
// archive's size in bytes.
std::optional<T7zArchive> Read7zArchive(const T7zReadAt& readAt, std::uint64_t fileSize);

// The dictionary size that an LZMA2 property byte stands for; none for a byte out of range.
std::optional<std::uint32_t> Lzma2DictionarySize(std::uint8_t property) noexcept;
