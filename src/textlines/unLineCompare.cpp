/*
 * Orders and matches lines in one forward pass, after a shortcut for two views of the same
 * storage.
 */
#include "unLineCompare.h"

#include "unCodePage.h"

#include <algorithm>

namespace {
// False does not mean unequal: the same text may lie elsewhere, so callers go on to compare units.
bool SameObject(std::u16string_view a, std::u16string_view b) noexcept {
    return a.data() == b.data() && a.size() == b.size();
}
} // namespace

std::int32_t CompareLines(std::u16string_view a, std::u16string_view b) noexcept {
    if (SameObject(a, b)) {
        return 0;
    }
    const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    // The first differing unit decides before length does: "b" orders after "abc".
    if (ia != a.end() && ib != b.end()) {
        return *ia < *ib ? -1 : 1;
    }
    if (a.size() == b.size()) {
        return 0;
    }
    // One line is a prefix of the other; the shorter goes first, "ab" before "abc".
    return a.size() < b.size() ? -1 : 1;
}

bool SameLines(std::u16string_view a, std::u16string_view b) noexcept {
    return SameObject(a, b) || a == b;
}

bool SameLinesIgnoreCase(std::u16string_view a, std::u16string_view b) noexcept {
    if (SameObject(a, b)) {
        return true;
    }
    // Also guards the std::equal below, which is given no end for b.
    if (a.size() != b.size()) {
        return false;
    }
    return std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return FoldAsciiCase(x) == FoldAsciiCase(y); });
}
