#pragma once

#include "unSortedRun.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Merges sources of lines, each in the run's order, into one stream in that order. A tournament
// of losers keeps the present line of every source in play, so each line costs about log2 of the
// number of sources comparisons. Identical lines from several sources all come out, next to
// each other.
class TLineMerger {
public:
    TLineMerger(std::vector<TLineSource*> sources, bool caseSensitive);

    // Moves to the next line of the merge; false when every source is exhausted. The line is
    // valid until the next call.
    bool Next();
    std::string_view Line() const noexcept { return FSources[FWinner]->Line(); }

private:
    bool Before(std::size_t a, std::size_t b) const noexcept;
    void Advance(std::size_t source);
    void Build();
    void Replay(std::size_t source);

    std::vector<TLineSource*> FSources; // padded with none to a power of two
    std::vector<bool> FLive;
    // The first eight bytes of each source's line as sort keys, one number: most matches are
    // decided by it without looking at the lines.
    std::vector<std::uint64_t> FPrefixes;
    std::vector<std::size_t> FLosers; // the loser of each match, by node; node 1 is the final
    std::size_t FWinner = 0;
    bool FCaseSensitive;
    bool FStarted = false;
};

// The run's rule for writing the lines of a stream in order: never an empty line, and never one
// that repeats the line before it. Lines the same under the rule stand together in the order,
// so a line repeats the last one written exactly when it repeats the line just before it, which
// is still valid (see TLineSource): nothing is copied, however long the lines are.
class TUniqueFilter {
public:
    explicit TUniqueFilter(bool caseSensitive) : FCaseSensitive(caseSensitive) {}

    // True when the line, the next of the stream, is written.
    bool Keep(std::string_view line) noexcept;

private:
    bool FCaseSensitive;
    std::string_view FPrevious;
};
