#pragma once

#include <cstddef>
#include <string_view>

// The order and the sameness of lines in their 8-bit form, for lines that are not in the line
// table (those read back from sorted runs). They agree with the table's own order
// (CompareLineRecords) and with the write phase's rule: a case-sensitive run orders by code
// units; a run that ignores case orders by the line with a-z folded onto A-Z and then by code
// units, and counts lines equal once folded as the same line.

// Negative, 0 or positive as a orders before, with or after b.
int CompareLineBytes(std::string_view a, std::string_view b, bool caseSensitive) noexcept;

// The order of the lines' groups, the lines the same under the run's rule: negative, 0 or
// positive as a's group orders before b's, is b's, or orders after it. A case-sensitive run's
// groups are single lines; a run that ignores case orders its groups by the folded line.
int CompareLineGroups(std::string_view a, std::string_view b, bool caseSensitive) noexcept;

// True when b repeats a under the run's rule, so that b is not written after a.
bool SameLineBytes(std::string_view a, std::string_view b, bool caseSensitive) noexcept;

// How many bytes the two lines share at their beginning.
std::size_t SharedBeginning(std::string_view a, std::string_view b) noexcept;
