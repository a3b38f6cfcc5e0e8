#pragma once

#include "unLineTable.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>

// The order of a run's lines. Case-sensitive runs order by the UTF-16 code units of the lines
// (as CompareLines does). Runs that ignore case order by the line with a-z folded onto A-Z and
// then, among lines equal when folded, by the code units; so all spellings of one line stand
// together, and the first of them is the one the code-unit order puts first ("APPLE" before
// "Apple" before "apple").
int CompareLineRecords(const TLineRecord& a, const TLineRecord& b, bool caseSensitive) noexcept;

// Sorts the records in place into that order: an MSD radix sort on the lines' bytes (keyed so
// that byte order is code-unit order) that shares its buckets among the given number of
// threads. Its cost does not grow with the length of the prefixes lines share: a prefix that
// all lines of a bucket share is passed over in one step, small buckets are sorted by
// comparisons that start where the bucket's lines begin to differ, and in runs that ignore
// case the spellings of one line are ordered from where they stop being the same byte for
// byte. It copies no text, uses its own work lists instead of recursion (so no input can
// exhaust the stack), and looks at aborted every fraction of a millisecond, also inside one
// huge bucket or one comparison of huge lines. Returns true when the records are in order;
// false when it stopped early because aborted was set, leaving the records in some order.
// All records share their first sharedPrefix bytes (at most the length of every line): the sort
// starts past them.
bool SortLineRecords(std::span<TLineRecord> records, bool caseSensitive,
                     const std::atomic<bool>& aborted, unsigned threads,
                     std::size_t sharedPrefix = 0);

// SortLineRecords on threads of its own, so that the records can be taken in order from the
// front of the table while the sort goes on with the rest: the sort works from the front on, and
// tells how many records there are in their final place. Destroyed before its end, it stops the
// sort at once (the records are then in some order). Tables too small to be worth threads, and
// every table when threads is 0, are sorted on the caller's thread before the constructor
// returns. The first pass over a large table, which nothing can be taken before, runs on
// topThreads threads (0: as many as threads) before the constructor returns.
class TLineSorting {
public:
    TLineSorting(std::span<TLineRecord> records, bool caseSensitive,
                 const std::atomic<bool>& aborted, unsigned threads, std::size_t sharedPrefix = 0,
                 unsigned topThreads = 0);
    ~TLineSorting();
    TLineSorting(const TLineSorting&) = delete;
    TLineSorting& operator=(const TLineSorting&) = delete;

    // How many records at the front of the table are in their final place: waits until that is
    // more than known, or the sort has ended. At the end that is all of them, unless the sort
    // stopped early: after the abort request (or a failure) it is at most known.
    std::size_t SortedFront(std::size_t known);
    // Waits for the sort's end: true when the records are in order, false when it stopped on
    // the abort request. Raises a failure of the sort's threads (memory for their work lists).
    bool Finish();

private:
    class TSorter;
    std::unique_ptr<TSorter> FSorter;
};
