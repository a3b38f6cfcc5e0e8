#pragma once

#include "unFirstLines.h"
#include "unSortedRun.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The groups of a run that keeps the input order and does not fit in memory: each part of the
// input that filled the budget (TFirstLines) goes to a run on the disk in the run's sorted
// order, each group with its marks, its count and its place, the part's number and the group's
// index in it, so that places order as the groups first occur. The runs are merged by line, each
// group's parts together: its place is the least of theirs, its line the spelling of that part.
// The groups that the inputs gave and no exclude file holds are then put back in the order of
// their places: in memory where they fit, and where they do not in runs of places, which are
// merged by place as the output is written.
class TFirstLineRuns {
public:
    // openRuns: the runs that may be open at once (at least TRunStore::MinOpenRuns); memory:
    // what the groups put back in order may take; threads: those that sort a part's groups and
    // the groups put back in order.
    TFirstLineRuns(std::string folder, bool caseSensitive, bool counted, std::size_t openRuns,
                   std::uint64_t memory, const std::atomic<bool>& aborted, unsigned threads = 1);

    // The part's groups, as a run; the part is then emptied.
    void Add(TFirstLines& part);
    bool Empty() const noexcept { return FRuns.empty(); }
    std::uint64_t Lines() const noexcept;

    // A group as it goes to the output: its line, its count (1 where the run counts none) and
    // whether an exclude file holds it.
    using TTake = std::function<void(std::string_view line, std::uint64_t count, bool excluded)>;
    // Merges the runs: every group that an exclude file holds goes to take first, in no order;
    // then every other group of the inputs in the input order. Returns false when aborted.
    // progress: the share done, 0 to 1.
    bool Write(const TTake& take, const std::function<void(double done)>& progress);

private:
    struct TPlaced {
        std::uint64_t Place;
        std::uint64_t Count;
        std::string_view Line;
    };
    class TPlacedBuffer;

    template <class TVisit> bool MergeGroups(std::vector<TSortedRun>& runs, TVisit visit);
    void MergeAll();
    template <class TVisit>
    bool MergeByPlace(std::vector<TSortedRun>& runs, TPlacedBuffer& buffer, TVisit visit);
    std::size_t BlockSize(std::size_t runs) const noexcept;
    bool Stopped() const noexcept { return FAborted.load(std::memory_order_relaxed); }

    std::string FFolder;
    bool FCaseSensitive;
    bool FCounted;
    std::size_t FOpenRuns;
    std::uint64_t FMemory;
    const std::atomic<bool>& FAborted;
    unsigned FThreads;
    std::uint64_t FParts = 0;
    std::vector<TSortedRun> FRuns;
};
