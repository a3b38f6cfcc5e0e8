#pragma once

#include "unLineOrder.h"
#include "unLineTable.h"
#include "unSortedRun.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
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
    std::string_view Line() const noexcept { return FLines[FWinner]; }
    std::uint8_t Marks() const noexcept { return FSources[FWinner]->Marks(); }
    // The input lines the line stands for (TLineSource::Count).
    std::uint64_t Count() const noexcept { return FSources[FWinner]->Count(); }
    // The line's place in the input (TLineSource::Place).
    std::uint64_t Place() const noexcept { return FSources[FWinner]->Place(); }
    // The line's first eight bytes as keys (folded where the run ignores case): lines the same
    // under the run's rule have the same, so lines whose prefixes differ are not.
    std::uint64_t Prefix() const noexcept { return FPrefixes[FWinner]; }

private:
    bool Before(std::size_t a, std::size_t b) const noexcept;
    bool TieBefore(std::size_t a, std::size_t b) const noexcept;
    void Advance(std::size_t source);
    void Build();
    void Replay(std::size_t source);

    std::vector<TLineSource*> FSources;      // padded with none to a power of two
    std::vector<std::uint8_t> FWordReadable; // 1 where the source's lines are (WordReadable)
    std::vector<std::uint8_t> FLive;         // 1 while the source has a line
    std::vector<std::string_view> FLines;    // each live source's line
    // The first eight bytes of each source's line as sort keys, one number: most matches are
    // decided by it without looking at the lines.
    std::vector<std::uint64_t> FPrefixes;
    // The loser of each match, by node (node 1 is the final), with its prefix: a loser's line
    // stays until it wins, so the way up compares with the node alone.
    struct TLoser {
        std::uint64_t Prefix;
        std::size_t Source;
    };
    std::vector<TLoser> FLosers;
    std::size_t FWinner = 0;
    bool FCaseSensitive;
    bool FStarted = false;
};

// The run's rule for writing the lines of a stream in order: never an empty line, and never one
// that repeats the line before it. Lines the same under the rule stand together in the order,
// so a line repeats the last one written exactly when it repeats the line just before it. The
// stream is the sorted records of the line table, which stay where they are: nothing is copied,
// however long the lines are, and two lines that both live in their records (almost every word
// of a word list) are told apart by their 16 bytes alone, without a call or their text.
class TRecordFilter {
public:
    explicit TRecordFilter(bool caseSensitive) noexcept : FCaseSensitive(caseSensitive) {}

    // True when the record's line, the next of the stream, is written.
    bool Keep(const TLineRecord& record) noexcept {
        const bool repeated = Repeats(*FPrevious, record);
        FPrevious = &record;
        return !repeated;
    }

private:
    bool Repeats(const TLineRecord& before, const TLineRecord& record) const noexcept {
        if (before.IsInline() && record.IsInline()) {
            return FCaseSensitive ? before.SameRecord(record) : SameFolded(before, record);
        }
        return before.SameRecord(record) ||
               SameLineBytes(before.View(), record.View(), FCaseSensitive);
    }
    static bool SameFolded(const TLineRecord& a, const TLineRecord& b) noexcept;

    // The stream starts after an empty line, so empty lines are never written.
    static const TLineRecord EmptyLine;

    bool FCaseSensitive;
    const TLineRecord* FPrevious = &EmptyLine;
};

// The lines that are the same under the run's rule stand together in the run's order: a group.
// Its first line is the one a run writes (the first spelling in the order), and its marks tell
// whether the inputs gave any of its lines and whether an exclude file did; its count, how many
// input lines it holds, where the stream's lines were given with their counts.
struct TLineGroup {
    std::string_view First;
    std::uint8_t Marks = 0;
    std::uint64_t Count = 0;
};

// Takes the lines of a stream in the run's order, with their marks, and hands out each group
// once its last line has passed. Empty lines belong to no group: they are never written.
//
// The group's first line is kept by its view, so it must stay valid until the group is handed
// out: the lines of the table stay where they are, and a sorted run holds one line of each group,
// so it has moved on by that one line at most when the group ends (see TLineSource).
class TLineGrouper {
public:
    explicit TLineGrouper(bool caseSensitive) : FCaseSensitive(caseSensitive) {}

    // The next line of the stream, with its prefix from the merge (TLineMerger::Prefix) and the
    // input lines it stands for; when it begins a new group, returns the group before it. Lines
    // of unlike prefixes are told apart without a look at their bytes.
    std::optional<TLineGroup> Add(std::string_view line, std::uint8_t marks, std::uint64_t prefix,
                                  std::uint64_t count = 1) noexcept {
        if (line.empty()) {
            return std::nullopt;
        }
        if (FGroup && prefix == FPrefix && SameLineBytes(FGroup->First, line, FCaseSensitive)) {
            FGroup->Marks |= marks;
            FGroup->Count += count;
            return std::nullopt;
        }
        FPrefix = prefix;
        return std::exchange(FGroup, TLineGroup{line, marks, count});
    }
    // After the stream's last line: the group it ended, if any.
    std::optional<TLineGroup> Finish() noexcept;

private:
    bool FCaseSensitive;
    std::optional<TLineGroup> FGroup;
    std::uint64_t FPrefix = 0; // the group's
};
