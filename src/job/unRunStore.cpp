#include "unRunStore.h"

#include "unLineOrder.h"

#include <algorithm>
#include <utility>

namespace {

// How often a long loop over lines looks at the abort request.
constexpr std::uint64_t AbortCheckLines = 4096;

// Writes a sorted stream of lines to a run: one line of each group, with the group's marks.
class TGroupWriter {
public:
    TGroupWriter(TRunWriter& writer, bool caseSensitive)
        : FWriter(writer), FGrouper(caseSensitive) {}

    void Add(std::string_view line, std::uint8_t marks) {
        if (const auto group = FGrouper.Add(line, marks)) {
            FWriter.Add(group->First, group->Marks);
        }
    }
    void Finish() {
        if (const auto group = FGrouper.Finish()) {
            FWriter.Add(group->First, group->Marks);
        }
    }

private:
    TRunWriter& FWriter;
    TLineGrouper FGrouper;
};

// The merge's read buffers, shared among its runs: large transfers, within a fixed sum.
std::size_t ReadBlockSize(std::size_t runs) noexcept {
    return std::clamp<std::size_t>(TRunStore::MergeBuffers / std::max<std::size_t>(runs, 1),
                                   std::size_t{64} << 10, std::size_t{1} << 20);
}

} // namespace

TRunStore::TRunStore(std::string folder, bool caseSensitive, const std::atomic<bool>& aborted,
                     bool marked)
    : FFolder(std::move(folder)), FCaseSensitive(caseSensitive), FAborted(aborted),
      FMarked(marked) {}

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

// Without exclude lines the records are one sorted stream as they are; with them, the two parts
// are merged.
void TRunStore::Add(std::span<const TLineRecord> excludes, std::span<const TLineRecord> inputs) {
    TRunWriter writer(FFolder, 0, FMarked);
    TGroupWriter groups(writer, FCaseSensitive);
    if (excludes.empty()) {
        std::uint64_t count = 0;
        for (const TLineRecord& record : inputs) {
            if (++count % AbortCheckLines == 0 && Stopped()) {
                return;
            }
            groups.Add(record.View(), lmInput);
        }
    } else {
        TRecordSource inputSource(inputs, lmInput);
        TRecordSource excludeSource(excludes, lmExclude);
        TLineMerger merger({&inputSource, &excludeSource}, FCaseSensitive);
        for (std::uint64_t count = 1; merger.Next(); ++count) {
            if (count % AbortCheckLines == 0 && Stopped()) {
                return;
            }
            groups.Add(merger.Line(), merger.Marks());
        }
    }
    groups.Finish();
    Keep(writer.Finish());
    MergeLevel(0);
}

void TRunStore::Keep(TSortedRun run) {
    FRuns.push_back(std::move(run));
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
        if (full.size() < MaxFanIn) {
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

void TRunStore::MergeRuns(std::vector<TSortedRun> runs, unsigned level) {
    TRunWriter writer(FFolder, level, FMarked);
    std::vector<std::unique_ptr<TRunReader>> readers;
    std::vector<TLineSource*> sources;
    for (TSortedRun& run : runs) {
        readers.push_back(std::make_unique<TRunReader>(run, ReadBlockSize(runs.size())));
        sources.push_back(readers.back().get());
    }
    TLineMerger merger(std::move(sources), FCaseSensitive);
    TGroupWriter groups(writer, FCaseSensitive);
    for (std::uint64_t count = 1; merger.Next(); ++count) {
        if (count % AbortCheckLines == 0 && Stopped()) {
            return;
        }
        groups.Add(merger.Line(), merger.Marks());
    }
    groups.Finish();
    Keep(writer.Finish());
}

std::vector<std::unique_ptr<TRunReader>> TRunStore::OpenReaders() {
    // The smallest runs are merged first: they cost the least to read again.
    while (FRuns.size() > MaxFanIn - 1 && !Stopped()) {
        std::sort(FRuns.begin(), FRuns.end(),
                  [](const TSortedRun& a, const TSortedRun& b) { return a.Bytes < b.Bytes; });
        const std::size_t count = std::min(MaxFanIn, FRuns.size() - (MaxFanIn - 2));
        std::vector<TSortedRun> smallest;
        for (std::size_t i = 0; i < count; ++i) {
            smallest.push_back(std::move(FRuns[i]));
        }
        FRuns.erase(FRuns.begin(), FRuns.begin() + static_cast<std::ptrdiff_t>(count));
        const unsigned level = smallest.back().Level + 1;
        MergeRuns(std::move(smallest), level);
    }
    std::vector<std::unique_ptr<TRunReader>> readers;
    for (TSortedRun& run : FRuns) {
        readers.push_back(std::make_unique<TRunReader>(run, ReadBlockSize(FRuns.size())));
    }
    return readers;
}
