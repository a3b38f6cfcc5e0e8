#include "unLineOrder.h"

#include "../textlines/unCodePage.h"
#include "unLineWords.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The first index from from on at which the two byte strings differ, or the shorter length.
// Equal bytes have equal keys (the keys are one to one), so the raw bytes find it, eight at a
// time; the bytes before from are not looked at (they may differ in case).
std::size_t FirstDifference(std::string_view a, std::string_view b, std::size_t from) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = from;
    for (; i + 8 <= common; i += 8) {
        const std::uint64_t bits = LoadWord(a.data() + i) ^ LoadWord(b.data() + i);
        if (bits != 0) {
            return i + FirstDifferingByte(bits);
        }
    }
    if (i < common && common >= 8) {
        // The last eight common bytes, without the 1 to 7 of them before i.
        const std::uint64_t bits =
            (LoadWord(a.data() + common - 8) ^ LoadWord(b.data() + common - 8)) &
            ~LeadingBytes(i - (common - 8));
        return bits == 0 ? common : common - 8 + FirstDifferingByte(bits);
    }
    while (i < common && a[i] == b[i]) {
        ++i;
    }
    return i;
}

int Compare(std::string_view a, std::string_view b,
            const std::array<std::uint8_t, 256>& keys) noexcept {
    for (std::size_t i = FirstDifference(a, b, 0);; i = FirstDifference(a, b, i + 1)) {
        if (i == a.size() || i == b.size()) {
            return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
        }
        const std::uint8_t ka = keys[static_cast<std::uint8_t>(a[i])];
        const std::uint8_t kb = keys[static_cast<std::uint8_t>(b[i])];
        if (ka != kb) {
            return ka < kb ? -1 : 1;
        }
        // Two bytes that differ but fold to the same letter: the lines go on agreeing.
    }
}

} // namespace

std::size_t SharedBeginning(std::string_view a, std::string_view b) noexcept {
    return FirstDifference(a, b, 0);
}

int CompareLineGroups(std::string_view a, std::string_view b, bool caseSensitive) noexcept {
    return Compare(a, b, caseSensitive ? ByteOrderKeys() : FoldedByteOrderKeys());
}

// Ignoring case, one pass over the lines: the folded keys decide where they differ; lines the
// same once folded have one length, and the first byte at which they differ at all decides.
int CompareLineBytes(std::string_view a, std::string_view b, bool caseSensitive) noexcept {
    const auto& keys = ByteOrderKeys();
    if (caseSensitive) {
        return Compare(a, b, keys);
    }
    const auto& folded = FoldedByteOrderKeys();
    int exact = 0;
    for (std::size_t i = FirstDifference(a, b, 0);; i = FirstDifference(a, b, i + 1)) {
        if (i == a.size() || i == b.size()) {
            return a.size() == b.size() ? exact : (a.size() < b.size() ? -1 : 1);
        }
        const auto ba = static_cast<std::uint8_t>(a[i]);
        const auto bb = static_cast<std::uint8_t>(b[i]);
        if (folded[ba] != folded[bb]) {
            return folded[ba] < folded[bb] ? -1 : 1;
        }
        if (exact == 0) {
            exact = keys[ba] < keys[bb] ? -1 : 1;
        }
    }
}

// Lines of one length that stand side by side in the order mostly share a long beginning, so
// where they differ at all they mostly do near their end: the last eight bytes are looked at
// first, and only lines that agree there are compared whole.
bool SameLineBytes(std::string_view a, std::string_view b, bool caseSensitive) noexcept {
    const std::size_t size = a.size();
    if (size != b.size()) {
        return false;
    }
    const auto word = [caseSensitive](std::string_view line, std::size_t at) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, line.data() + at, sizeof bytes);
        return caseSensitive ? bytes : FoldAsciiCaseWord(bytes);
    };
    if (size >= sizeof(std::uint64_t)) {
        if (word(a, size - 8) != word(b, size - 8)) {
            return false;
        }
        // The bytes past the last whole word lie in the last eight, compared already.
        for (std::size_t at = 0; at + 8 <= size; at += 8) {
            if (word(a, at) != word(b, at)) {
                return false;
            }
        }
        return true;
    }
    for (std::size_t at = 0; at < size; ++at) {
        const auto x = static_cast<std::uint8_t>(a[at]);
        const auto y = static_cast<std::uint8_t>(b[at]);
        if (caseSensitive ? x != y : FoldAsciiCase(x) != FoldAsciiCase(y)) {
            return false;
        }
    }
    return true;
}
