#pragma once

#include "unLineMerge.h"
#include "unLineTable.h"
#include "unSortedRun.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The lines of a run that do not fit in memory: sorted runs in temporary files. Runs are merged
// as they accumulate, so that no more than the fan-in of them are ever merged at once: when that
// many runs of one level exist, they become one run of the next level. Every run holds each
// line once, by the run's rule, so merging never changes what the output holds.
//
// Each run holds a file open, and a run's file cannot be opened again once closed (it has no
// name). So the store keeps no more runs than the files it may hold open: where few may be, the
// levels merge fewer runs at a time, so that many levels fit, and the smallest runs are merged
// before a new run would pass that number, in as many passes as it takes.
class TRunStore {
public:
    static constexpr std::size_t MaxFanIn = 32;
    // Read buffers of a merge, shared among its runs.
    static constexpr std::size_t MergeBuffers = std::size_t{32} << 20;
    // The fewest files a store can work with: two runs merged into a third.
    static constexpr std::size_t MinOpenRuns = 3;

    // openRuns: the files the store may hold open at once, at least MinOpenRuns; marked: the run
    // has exclude lines, and the runs carry the marks of their lines; counted: the run's output
    // counts the lines of each group, and the runs carry the counts (see TSortedRun).
    TRunStore(std::string folder, bool caseSensitive, const std::atomic<bool>& aborted,
              std::size_t openRuns, bool marked = false, bool counted = false);

    bool Empty() const noexcept { return FRuns.empty(); }
    std::size_t Runs() const noexcept { return FRuns.size(); }
    // The lines the runs hold, and the bytes they take on the disk.
    std::uint64_t Lines() const noexcept;
    std::uint64_t DiskBytes() const noexcept;
    // The most runs one merge reads, and how many runs of one level make one of the next.
    std::size_t FanIn() const noexcept { return FFanIn; }
    std::size_t LevelFanIn() const noexcept { return FLevelFanIn; }

    // From now on merges read with the smallest buffers: the system gives less memory than the
    // run's budget.
    void SetMemoryTight() noexcept { FMemoryTight = true; }

    // How many input records are in their final place: waits until that is more than known, or
    // the sort has ended (see TLineSorting::SortedFront).
    using TSortedFront = std::function<std::size_t(std::size_t known)>;

    // Writes the groups of the sorted records, exclude lines and input lines each sorted on
    // their own, as a new run: one line of each, with the marks of all its lines. The input
    // records may still be in the sort: they are taken as they reach their place, so the run is
    // written while the sort goes on. Stops early once aborted or once the sort stopped short.
    void Add(std::span<const TLineRecord> excludes, std::span<const TLineRecord> inputs,
             const TSortedFront& sortedFront);

    // Readers of every run, for the final merge beside one more source of the caller's; runs are
    // merged first where more than FanIn() - 1 are left.
    std::vector<std::unique_ptr<TRunReader>> OpenReaders();

private:
    bool WriteMerged(TRunWriter& writer, std::span<const TLineRecord> excludes,
                     std::span<const TLineRecord> inputs, const TSortedFront& sortedFront) const;
    template <bool counted>
    bool WriteRecords(TRunWriter& writer, std::span<const TLineRecord> inputs,
                      const TSortedFront& sortedFront) const;
    void Keep(TSortedRun run);
    void MakeRoom();
    void MergeLevel(unsigned level);
    void SortBySize();
    void MergeSmallest(std::size_t count);
    void MergeRuns(std::vector<TSortedRun> runs, unsigned level);
    std::size_t ReadBlockSize(std::size_t runs) const noexcept;
    bool Stopped() const noexcept { return FAborted.load(std::memory_order_relaxed); }

    std::string FFolder;
    bool FCaseSensitive;
    const std::atomic<bool>& FAborted;
    std::size_t FOpenRuns;
    std::size_t FFanIn;
    std::size_t FLevelFanIn;
    bool FMemoryTight = false;
    bool FMarked;
    bool FCounted;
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
    // An exclude line is no line of the inputs: it counts none.
    std::uint64_t Count() const noexcept override { return FMarks & lmInput; }
    // A short line lies in its record's 16 bytes, a long one has 16 bytes or more.
    bool WordReadable() const noexcept override { return true; }

private:
    std::span<const TLineRecord> FRecords;
    std::uint8_t FMarks;
    std::size_t FNext = 0;
};
