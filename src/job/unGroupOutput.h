#pragma once

#include "../textlines/unTextLineFile.h"
#include "unSortedRun.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Which groups of the same lines a run writes, by how many lines of the inputs each holds.
enum TCountRule : std::uint8_t {
    crEvery = 0,    // every group
    crRepeated = 1, // only those of more than one line
    crOnce = 2,     // only those of exactly one line
};

// What a run makes of each group of the same lines, beyond writing its first line once.
struct TGroupRules {
    TCountRule CountRule = crEvery;
    // Each line follows the number of lines of its group, as uniq -c writes it: right-aligned in
    // seven columns, then a space.
    bool WriteCounts = false;
    // The lines go by the number of lines of their groups, the most first; groups of the same
    // number keep the run's order.
    bool ByCount = false;
    // Groups whose line is shorter or longer, in bytes, are left out.
    std::size_t MinLength = 0;
    std::size_t MaxLength = std::numeric_limits<std::size_t>::max();

    bool NeedsCounts() const noexcept { return CountRule != crEvery || WriteCounts || ByCount; }
    bool Plain() const noexcept {
        return !NeedsCounts() && MinLength == 0 &&
               MaxLength == std::numeric_limits<std::size_t>::max();
    }
};

// What became of the groups that reached the output's rules.
struct TGroupTally {
    std::uint64_t Written = 0;
    std::uint64_t Excluded = 0;      // an exclude file holds the line
    std::uint64_t OutsideLength = 0; // the line is outside the length limits
    std::uint64_t LeftByCount = 0;   // the group's number of lines does not fit the count rule
};

// The output of a run with rules beyond the plain one: takes the groups in the run's order, each
// with its number of input lines, and writes those that pass the rules. By count, the groups
// that pass are held until the last one has come; where they take more than the memory given,
// they go to a run on the disk in the run's order, and the output is written in passes over it,
// each taking the groups of a range of counts that fits in memory (a single count, however many
// groups it has, needs no memory: its groups are written in the order read).
class TGroupOutput {
public:
    // linesStay: every line given stays valid and in place until Finish (the line table's
    // lines), so a group held by count keeps its line by its view. folder: where a run of held
    // groups goes; memory: what the held groups may take.
    TGroupOutput(TTextLineFile& output, const TGroupRules& rules, bool linesStay,
                 std::string folder, std::uint64_t memory, const std::atomic<bool>& aborted);
    TGroupOutput(const TGroupOutput&) = delete;
    TGroupOutput& operator=(const TGroupOutput&) = delete;
    ~TGroupOutput();

    // The next group: its first line, the number of its input lines, and whether an exclude file
    // holds it.
    void Take(std::string_view line, std::uint64_t count, bool excluded);
    // After the last group: writes the groups held by count.
    void Finish();

    const TGroupTally& Tally() const noexcept { return FTally; }

    // The line as uniq -c writes it.
    static void FormatCounted(std::string& to, std::string_view line, std::uint64_t count);

private:
    struct THeld {
        std::string_view Line;
        std::uint64_t Count;
    };
    class TTextArena;

    void Write(std::string_view line, std::uint64_t count);
    void Hold(std::string_view line, std::uint64_t count);
    void SpillHeld();
    void WriteHeld();
    void WriteSpilled();
    bool Stopped() const noexcept { return FAborted.load(std::memory_order_relaxed); }

    TTextLineFile& FOutput;
    TGroupRules FRules;
    bool FLinesStay;
    std::string FFolder;
    std::uint64_t FMemory;
    const std::atomic<bool>& FAborted;
    TGroupTally FTally;
    std::string FCounted; // a line with its count before it
    // By count: the groups held in memory, in the run's order, with the copies of their lines
    // where these do not stay; once those take more than FMemory, the run they all go to, and
    // the bytes the groups of each count take in memory, for the passes over it.
    std::vector<THeld> FHeld;
    // The groups of one line, which come last by count and in the run's order as they came:
    // held apart, they take no count and no part in the sort (most lines of a word list).
    std::vector<std::string_view> FSingles;
    std::unique_ptr<TTextArena> FArena;
    std::uint64_t FHeldBytes = 0;
    std::unique_ptr<TRunWriter> FSpill;
    std::map<std::uint64_t, std::uint64_t> FBytesByCount;
};
