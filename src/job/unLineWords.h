#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Lines compared eight bytes at a time: a word holds eight bytes of a line in memory order.

inline std::uint64_t LoadWord(const void* bytes) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The index, in memory order, of the first byte in which two words differ (difference, their
// exclusive or, is not 0).
inline std::size_t FirstDifferingByte(std::uint64_t difference) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(difference)) / 8;
    } else {
        return static_cast<std::size_t>(std::countl_zero(difference)) / 8;
    }
}

// The first n bytes of a word, in memory order (n <= 8).
constexpr std::uint64_t LeadingBytes(std::size_t n) noexcept {
    if (n >= 8) {
        return ~std::uint64_t{0};
    }
    if constexpr (std::endian::native == std::endian::little) {
        return (std::uint64_t{1} << (8 * n)) - 1;
    } else {
        return ~(~std::uint64_t{0} >> (8 * n));
    }
}

// The word's bytes as one number, the first in the highest place: numbers so made order as
// their bytes do.
inline std::uint64_t BigEndianWord(std::uint64_t word) noexcept {
    if constexpr (std::endian::native == std::endian::big) {
        return word;
    }
#if defined(__GNUC__)
    return __builtin_bswap64(word);
#else
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i, word >>= 8) {
        swapped = swapped << 8 | (word & 0xFF);
    }
    return swapped;
#endif
}

// Copies up to 16 bytes with a few fixed-size moves instead of a call: it reads and writes
// those bytes alone, wherever they lie.
inline void CopyFewBytes(void* to, const void* from, std::size_t size) noexcept {
#if defined(__GNUC__)
    // Said to the compiler: a hardened build then proves the copies in bounds where it knows
    // the room they go to (a record), instead of calling a checked copy for every line.
    if (size > 16) {
        __builtin_unreachable();
    }
#endif
    auto* const out = static_cast<unsigned char*>(to);
    const auto* const in = static_cast<const unsigned char*>(from);
    if (size >= 8) {
        std::memcpy(out, in, 8);
        std::memcpy(out + size - 8, in + size - 8, 8);
    } else if (size >= 4) {
        std::memcpy(out, in, 4);
        std::memcpy(out + size - 4, in + size - 4, 4);
    } else if (size > 0) {
        out[0] = in[0];
        out[size / 2] = in[size / 2];
        out[size - 1] = in[size - 1];
    }
}
