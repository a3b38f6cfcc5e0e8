#pragma once

#include "unLineTable.h"

#include <atomic>
#include <span>

// The order of a run's lines. Case-sensitive runs order by the UTF-16 code units of the lines
// (as CompareLines does). Runs that ignore case order by the line with a-z folded onto A-Z and
// then, among lines equal when folded, by the code units; so all spellings of one line stand
// together, and the first of them is the one the code-unit order puts first ("APPLE" before
// "Apple" before "apple").
int CompareLineRecords(const TLineRecord& a, const TLineRecord& b, bool caseSensitive) noexcept;

// Sorts the records in place into that order: an MSD radix sort on the lines' bytes (keyed so
// that byte order is code-unit order) that shares its buckets among the given number of
// threads. It copies no text, uses its own work lists instead of recursion (so no input can
// exhaust the stack), and returns early, leaving the records in some order, once aborted is
// set.
void SortLineRecords(std::span<TLineRecord> records, bool caseSensitive,
                     const std::atomic<bool>& aborted, unsigned threads);
