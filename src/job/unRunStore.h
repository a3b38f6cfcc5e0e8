#pragma once

#include "unLineMerge.h"
#include "unLineTable.h"
#include "unSortedRun.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The lines of a run that do not fit in memory: sorted runs in temporary files. Runs are merged
// as they accumulate, so that no more than MaxFanIn of them are ever merged at once: when
// MaxFanIn runs of one level exist, they become one run of the next level. Every run holds each
// line once, by the run's rule, so merging never changes what the output holds.
class TRunStore {
public:
    static constexpr std::size_t MaxFanIn = 32;
    // Read buffers of a merge, shared among its runs.
    static constexpr std::size_t MergeBuffers = std::size_t{32} << 20;

    // marked: the run has exclude lines, and the runs carry the marks of their lines.
    TRunStore(std::string folder, bool caseSensitive, const std::atomic<bool>& aborted,
              bool marked = false);

    bool Empty() const noexcept { return FRuns.empty(); }
    std::size_t Runs() const noexcept { return FRuns.size(); }
    // The lines the runs hold, and the bytes they take on the disk.
    std::uint64_t Lines() const noexcept;
    std::uint64_t DiskBytes() const noexcept;

    // Writes the groups of the sorted records, exclude lines and input lines each sorted on
    // their own, as a new run: one line of each, with the marks of all its lines. Stops early
    // once aborted.
    void Add(std::span<const TLineRecord> excludes, std::span<const TLineRecord> inputs);

    // Readers of every run, for the final merge beside one more source of the caller's; runs are
    // merged first where more than MaxFanIn - 1 are left.
    std::vector<std::unique_ptr<TRunReader>> OpenReaders();

private:
    void Keep(TSortedRun run);
    void MergeLevel(unsigned level);
    void MergeRuns(std::vector<TSortedRun> runs, unsigned level);
    bool Stopped() const noexcept { return FAborted.load(std::memory_order_relaxed); }

    std::string FFolder;
    bool FCaseSensitive;
    const std::atomic<bool>& FAborted;
    bool FMarked;
    std::vector<TSortedRun> FRuns;
};

// The lines of a sorted part of the line table, as a source for a merge: all of them input
// lines, or all exclude lines.
class TRecordSource final : public TLineSource {
public:
    explicit TRecordSource(std::span<const TLineRecord> records, std::uint8_t marks = lmInput)
        : FRecords(records), FMarks(marks) {}

    bool Next() override { return ++FNext <= FRecords.size(); }
    std::string_view Line() const noexcept override { return FRecords[FNext - 1].View(); }
    std::uint8_t Marks() const noexcept override { return FMarks; }

private:
    std::span<const TLineRecord> FRecords;
    std::uint8_t FMarks;
    std::size_t FNext = 0;
};
