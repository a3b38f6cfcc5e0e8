#pragma once

#include <cstdint>
#include <string_view>

// The rules by which two lines are ordered or counted equal. They look at the UTF-16 code units
// alone, as unsigned numbers: no locale, no collation, no case mapping beyond a-z / A-Z. None of
// them allocates or fails.

// Negative when a orders before b, 0 when equal, positive after; only the sign has meaning.
std::int32_t CompareLines(std::u16string_view a, std::u16string_view b) noexcept;

// Equal code unit for code unit.
bool SameLines(std::u16string_view a, std::u16string_view b) noexcept;

// Equal once a-z are folded onto A-Z; lines of different length are unequal at once.
bool SameLinesIgnoreCase(std::u16string_view a, std::u16string_view b) noexcept;
