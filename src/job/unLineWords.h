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
