#include "unRunStore.h"

#include "unLineOrder.h"

#include <algorithm>
#include <utility>

namespace {

// How often a long loop over lines looks at the abort request.
constexpr std::uint64_t AbortCheckLines = 4096;
constexpr std::size_t MinReadBlock = std::size_t{64} << 10;
constexpr std::size_t MaxReadBlock = std::size_t{1} << 20;
// The runs that the levels are made to hold before runs of unlike size must be merged.
constexpr std::size_t LevelledRuns = std::size_t{1} << 16;

// Writes a merged stream of lines to a run: one line of each group, with the group's marks, and
// with its count where the run counts (the count of each source's line is asked only then).
class TGroupWriter {
public:
    TGroupWriter(TRunWriter& writer, bool caseSensitive, bool counted)
        : FWriter(writer), FGrouper(caseSensitive), FCounted(counted) {}

    void Add(const TLineMerger& merger) {
        if (const auto group = FGrouper.Add(merger.Line(), merger.Marks(), merger.Prefix(),
                                            FCounted ? merger.Count() : 1)) {
            FWriter.Add(group->First, group->Marks, group->Count);
        }
    }
    void Finish() {
        if (const auto group = FGrouper.Finish()) {
            FWriter.Add(group->First, group->Marks, group->Count);
        }
    }

private:
    TRunWriter& FWriter;
    TLineGrouper FGrouper;
    bool FCounted;
};

// The widest level merge whose levels, each holding up to fanIn - 1 runs, fit in the room for
// LevelledRuns runs: a level merge reads each line once more, a merge of unlike runs reads the
// large one again and again.
std::size_t FitLevelFanIn(std::size_t room) noexcept {
    std::size_t best = 2;
    for (std::size_t fanIn = 2; fanIn <= TRunStore::MaxFanIn; ++fanIn) {
        std::size_t levels = 0;
        for (std::size_t runs = 1; runs < LevelledRuns; runs *= fanIn) {
            ++levels;
        }
        if ((fanIn - 1) * levels <= room) {
            best = fanIn;
        }
    }
    return best;
}

// Two words that live in their records share a beginning that the records alone tell.
std::size_t SharedRecordBeginning(const TLineRecord& a, const TLineRecord& b) noexcept {
    if (a.IsInline() && b.IsInline()) {
        return a.InlineSharedBeginning(b);
    }
    return SharedBeginning(a.View(), b.View());
}

} // namespace

TRunStore::TRunStore(std::string folder, bool caseSensitive, const std::atomic<bool>& aborted,
                     std::size_t openRuns, bool marked, bool counted)
    : FFolder(std::move(folder)), FCaseSensitive(caseSensitive), FAborted(aborted),
      FOpenRuns(std::max(openRuns, MinOpenRuns)), FFanIn(std::min(MaxFanIn, FOpenRuns - 1)),
      FLevelFanIn(std::min(FFanIn, FitLevelFanIn(FOpenRuns - 2))), FMarked(marked),
      FCounted(counted) {}

std::uint64_t TRunStore::Lines() const noexcept {
    std::uint64_t lines = 0;
    for (const TSortedRun& run : FRuns) {
        lines += run.Lines;
    }
    return lines;
}

std::uint64_t TRunStore::DiskBytes() const noexcept {
    std::uint64_t bytes = 0;
    for (const TSortedRun& run : FRuns) {
        bytes += run.Bytes;
    }
    return bytes;
}

// The merge's read buffers, shared among its runs: large transfers, within a fixed sum; the
// smallest where memory is tight.
std::size_t TRunStore::ReadBlockSize(std::size_t runs) const noexcept {
    if (FMemoryTight) {
        return MinReadBlock;
    }
    return std::clamp<std::size_t>(MergeBuffers / std::max<std::size_t>(runs, 1), MinReadBlock,
                                   MaxReadBlock);
}

// Without exclude lines the records are one sorted stream as they are, written from the sorted
// front on; with them, the two parts are merged once the inputs are sorted whole.
void TRunStore::Add(std::span<const TLineRecord> excludes, std::span<const TLineRecord> inputs,
                    const TSortedFront& sortedFront) {
    MakeRoom();
    if (Stopped()) {
        return;
    }
    TRunWriter writer(FFolder, 0, FMarked, FCounted);
    bool complete = false;
    if (!excludes.empty()) {
        complete = WriteMerged(writer, excludes, inputs, sortedFront);
    } else if (FCounted) {
        complete = WriteRecords<true>(writer, inputs, sortedFront);
    } else {
        complete = WriteRecords<false>(writer, inputs, sortedFront);
    }
    if (complete) {
        Keep(writer.Finish());
        MergeLevel(0);
    }
}

bool TRunStore::WriteMerged(TRunWriter& writer, std::span<const TLineRecord> excludes,
                            std::span<const TLineRecord> inputs,
                            const TSortedFront& sortedFront) const {
    std::size_t sorted = 0;
    while (sorted < inputs.size()) {
        const std::size_t front = sortedFront(sorted);
        if (front == sorted) {
            return false;
        }
        sorted = front;
    }
    TRecordSource inputSource(inputs, lmInput);
    TRecordSource excludeSource(excludes, lmExclude);
    TLineMerger merger({&inputSource, &excludeSource}, FCaseSensitive);
    TGroupWriter groups(writer, FCaseSensitive, FCounted);
    for (std::uint64_t count = 1; merger.Next(); ++count) {
        if (count % AbortCheckLines == 0 && Stopped()) {
            return false;
        }
        groups.Add(merger);
    }
    groups.Finish();
    return true;
}

// Input lines alone are all marked the same: a group's first line is written as soon as it
// comes, and the lines after it that repeat it are passed over. Where the run counts, the group's
// first line waits for the group's end, and goes with the number of its lines. False when the
// sort or the run stopped short.
template <bool counted>
bool TRunStore::WriteRecords(TRunWriter& writer, std::span<const TLineRecord> inputs,
                             const TSortedFront& sortedFront) const {
    TRecordFilter filter(FCaseSensitive);
    const TLineRecord* written = nullptr;
    // Where the run counts: the group not yet written, and its lines so far. Empty lines come
    // first in the order and belong to no group.
    const TLineRecord* group = nullptr;
    std::uint64_t groupLines = 0;
    const auto put = [&](const TLineRecord& record, std::uint64_t count) {
        writer.AddSharing(record.View(),
                          written == nullptr ? 0 : SharedRecordBeginning(*written, record), count);
        written = &record;
    };
    std::size_t sorted = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i == sorted) {
            sorted = sortedFront(sorted);
            if (i == sorted) {
                return false; // the sort stopped: the rest is in no order
            }
        }
        if ((i + 1) % AbortCheckLines == 0 && Stopped()) {
            return false;
        }
        const TLineRecord& record = inputs[i];
        const bool first = filter.Keep(record);
        if constexpr (counted) {
            if (first) {
                if (group != nullptr) {
                    put(*group, groupLines);
                }
                group = &record;
                groupLines = 0;
            }
            groupLines += group != nullptr ? 1 : 0;
        } else if (first) {
            put(record, 1);
        }
    }
    if (group != nullptr) {
        put(*group, groupLines);
    }
    return true;
}

void TRunStore::Keep(TSortedRun run) {
    FRuns.push_back(std::move(run));
}

// A new run takes one file, and a merge right after it one more: two are kept free. The two
// smallest runs are merged, and with them the others no larger than the second of them.
void TRunStore::MakeRoom() {
    while (FRuns.size() + 2 > FOpenRuns && !Stopped()) {
        SortBySize();
        std::size_t count = 2;
        while (count < std::min(FFanIn, FRuns.size()) &&
               FRuns[count].Bytes <= FRuns[count - 1].Bytes) {
            ++count;
        }
        MergeSmallest(count);
    }
}

// A level that is full becomes one run of the next level, which may fill that one in turn.
void TRunStore::MergeLevel(unsigned level) {
    for (;; ++level) {
        std::vector<TSortedRun> full;
        for (TSortedRun& run : FRuns) {
            if (run.Level == level) {
                full.push_back(std::move(run));
            }
        }
        if (full.size() < FLevelFanIn) {
            for (TSortedRun& run : full) {
                FRuns.push_back(std::move(run));
            }
            std::erase_if(FRuns, [](const TSortedRun& run) { return !run.File.IsOpen(); });
            return;
        }
        std::erase_if(FRuns, [](const TSortedRun& run) { return !run.File.IsOpen(); });
        MergeRuns(std::move(full), level + 1);
        if (Stopped()) {
            return;
        }
    }
}

void TRunStore::SortBySize() {
    std::sort(FRuns.begin(), FRuns.end(),
              [](const TSortedRun& a, const TSortedRun& b) { return a.Bytes < b.Bytes; });
}

// The smallest runs cost the least to read again.
void TRunStore::MergeSmallest(std::size_t count) {
    SortBySize();
    std::vector<TSortedRun> smallest;
    for (std::size_t i = 0; i < count; ++i) {
        smallest.push_back(std::move(FRuns[i]));
    }
    FRuns.erase(FRuns.begin(), FRuns.begin() + static_cast<std::ptrdiff_t>(count));
    const unsigned level = smallest.back().Level + 1;
    MergeRuns(std::move(smallest), level);
}

void TRunStore::MergeRuns(std::vector<TSortedRun> runs, unsigned level) {
    TRunWriter writer(FFolder, level, FMarked, FCounted);
    std::vector<std::unique_ptr<TRunReader>> readers;
    std::vector<TLineSource*> sources;
    for (TSortedRun& run : runs) {
        readers.push_back(std::make_unique<TRunReader>(run, ReadBlockSize(runs.size())));
        sources.push_back(readers.back().get());
    }
    TLineMerger merger(std::move(sources), FCaseSensitive);
    TGroupWriter groups(writer, FCaseSensitive, FCounted);
    for (std::uint64_t count = 1; merger.Next(); ++count) {
        if (count % AbortCheckLines == 0 && Stopped()) {
            return;
        }
        groups.Add(merger);
    }
    groups.Finish();
    Keep(writer.Finish());
}

std::vector<std::unique_ptr<TRunReader>> TRunStore::OpenReaders() {
    while (FRuns.size() > FFanIn - 1 && !Stopped()) {
        MergeSmallest(std::min(FFanIn, FRuns.size() - (FFanIn - 2)));
    }
    std::vector<std::unique_ptr<TRunReader>> readers;
    for (TSortedRun& run : FRuns) {
        readers.push_back(std::make_unique<TRunReader>(run, ReadBlockSize(FRuns.size())));
    }
    return readers;
}
