#include "unFirstLineRuns.h"

#include "../textlines/unCodePage.h"
#include "unLineMerge.h"
#include "unLineOrder.h"
#include "unLineSort.h"
#include "unLineWords.h"
#include "unRunStore.h"
#include "unWorkShares.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <queue>

namespace {

// The read buffers of a merge, shared among its runs, within these limits for each.
constexpr std::size_t LeastRunBlock = std::size_t{4} << 10;
constexpr std::size_t MostRunBlock = std::size_t{1} << 20;
// How often the merges look at the abort request.
constexpr std::uint64_t AbortCheckLines = 4096;
// A place is the part's number above its group's index in the part: a part holds fewer than
// 2^32 groups (the line table's largest size is below that).
constexpr unsigned PartShift = 32;
constexpr std::uint64_t NoPlace = std::numeric_limits<std::uint64_t>::max();
// The least that the groups put back in order hold before they go to a run of places: below it,
// a tiny budget would make a run of every group, each merged with all before it where few runs
// may be open.
constexpr std::uint64_t LeastPlacedBytes = std::uint64_t{4} << 10;

// The line's first eight bytes as sort keys, the first in the highest place, a shorter line
// filled with key 0: two records whose keys differ order as their keys, equal keys leave it to
// the records. An ASCII byte is its own key, and folding turns a-z into A-Z.
std::uint64_t OrderKey(const TLineRecord& record, bool caseSensitive) noexcept {
    constexpr std::uint64_t highBits = 0x8080808080808080;
    const std::size_t size = record.Size();
    const std::uint8_t* const bytes = record.IsInline() ? record.Head() : record.Data();
    const std::uint64_t word = LoadWord(bytes) & LeadingBytes(size);
    if ((word & highBits) == 0) {
        return BigEndianWord(caseSensitive ? word : FoldAsciiCaseWord(word));
    }
    const auto& keys = caseSensitive ? ByteOrderKeys() : FoldedByteOrderKeys();
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        key = (key << 8) | (i < size ? keys[bytes[i]] : 0u);
    }
    return key;
}

} // namespace

// The groups put back in order, as long as they fit in memory: their places, counts and copies
// of their lines, in blocks that never move.
class TFirstLineRuns::TPlacedBuffer {
public:
    void Add(std::uint64_t place, std::uint64_t count, std::string_view line) {
        FGroups.push_back({place, count, Copy(line)});
        // Half a group more while the sorted stripes are merged.
        FBytes += sizeof(TPlaced) * 3 / 2 + line.size();
    }
    std::uint64_t Bytes() const noexcept { return FBytes; }
    bool Empty() const noexcept { return FGroups.empty(); }
    // In the order of their places, sorted on up to threads threads; no two have the same.
    std::vector<TPlaced>& Sorted(unsigned threads) {
        SortInShares(FGroups, threads,
                     [](const TPlaced& a, const TPlaced& b) { return a.Place < b.Place; });
        return FGroups;
    }
    void Clear() noexcept {
        FGroups.clear();
        FBlocks.clear();
        FFill = 0;
        FBytes = 0;
    }

private:
    static constexpr std::size_t Block = std::size_t{1} << 20;

    std::string_view Copy(std::string_view line) {
        char* to = nullptr;
        if (line.size() > Block / 4) {
            FBlocks.push_back(std::make_unique_for_overwrite<char[]>(line.size()));
            to = FBlocks.back().get();
            // The block in use stays the last one for the lines that follow.
            if (FBlocks.size() > 1) {
                std::swap(FBlocks.back(), FBlocks[FBlocks.size() - 2]);
            } else {
                FFill = Block;
            }
        } else {
            if (FBlocks.empty() || Block - FFill < line.size()) {
                FBlocks.push_back(std::make_unique_for_overwrite<char[]>(Block));
                FFill = 0;
            }
            to = FBlocks.back().get() + FFill;
            FFill += line.size();
        }
        std::memcpy(to, line.data(), line.size());
        return {to, line.size()};
    }

    std::vector<TPlaced> FGroups;
    std::vector<std::unique_ptr<char[]>> FBlocks;
    std::size_t FFill = 0;
    std::uint64_t FBytes = 0;
};

TFirstLineRuns::TFirstLineRuns(std::string folder, bool caseSensitive, bool counted,
                               std::size_t openRuns, std::uint64_t memory,
                               const std::atomic<bool>& aborted, unsigned threads)
    : FFolder(std::move(folder)), FCaseSensitive(caseSensitive), FCounted(counted),
      FOpenRuns(std::max(openRuns, TRunStore::MinOpenRuns)),
      FMemory(std::max(memory, LeastPlacedBytes)), FAborted(aborted),
      FThreads(std::max(threads, 1u)) {}

std::uint64_t TFirstLineRuns::Lines() const noexcept {
    std::uint64_t lines = 0;
    for (const TSortedRun& run : FRuns) {
        lines += run.Lines;
    }
    return lines;
}

std::size_t TFirstLineRuns::BlockSize(std::size_t runs) const noexcept {
    return std::clamp(TRunStore::MergeBuffers / std::max<std::size_t>(runs, 1), LeastRunBlock,
                      MostRunBlock);
}

// The part's records sorted by the run's order through a list of their indices, so each keeps
// its index, and with it its place. An exclude line carries the input mark too where an input
// line of the part repeated it: that line is in the part no more.
void TFirstLineRuns::Add(TFirstLines& part) {
    if (FRuns.size() + 2 > FOpenRuns) {
        MergeAll();
    }
    const std::span<const TLineRecord> excludes = part.Excludes();
    const std::span<const TLineRecord> inputs = part.Inputs();
    const std::span<const TLineRecord> records(excludes.data(), excludes.size() + inputs.size());
    // Keys and indices side by side: most comparisons are decided by the keys alone.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> order(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        order[i] = {OrderKey(records[i], FCaseSensitive), static_cast<std::uint32_t>(i)};
    }
    SortInShares(order, FThreads, [&](const auto& a, const auto& b) {
        return a.first != b.first
                   ? a.first < b.first
                   : CompareLineRecords(records[a.second], records[b.second], FCaseSensitive) < 0;
    });
    TRunWriter writer(FFolder, 0, true, FCounted, true);
    for (const auto& [key, index] : order) {
        if (index < excludes.size()) {
            const auto marks =
                static_cast<std::uint8_t>(lmExclude | (part.Hit(index) ? lmInput : 0));
            writer.Add(records[index].View(), marks, 0, 0);
        } else {
            const std::size_t input = index - excludes.size();
            writer.Add(records[index].View(), lmInput, part.Count(input),
                       FParts << PartShift | input);
        }
    }
    FRuns.push_back(writer.Finish());
    ++FParts;
    part.Clear();
}

// visit(line, marks, count, place) for each group of the runs merged by line: its marks and its
// count together, its place the least of its input parts' and its line that part's spelling.
// The group's lines stay valid until it is visited, as each run holds it once (see
// TLineGrouper). Returns false when aborted.
template <class TVisit>
bool TFirstLineRuns::MergeGroups(std::vector<TSortedRun>& runs, TVisit visit) {
    std::vector<std::unique_ptr<TRunReader>> readers;
    std::vector<TLineSource*> sources;
    for (TSortedRun& run : runs) {
        readers.push_back(std::make_unique<TRunReader>(run, BlockSize(runs.size())));
        sources.push_back(readers.back().get());
    }
    TLineMerger merger(std::move(sources), FCaseSensitive);
    bool open = false;
    std::string_view first;
    std::string_view spelling;
    std::uint8_t marks = 0;
    std::uint64_t count = 0;
    std::uint64_t place = NoPlace;
    std::uint64_t merged = 0;
    while (merger.Next()) {
        if (++merged % AbortCheckLines == 0 && Stopped()) {
            return false;
        }
        const std::string_view line = merger.Line();
        if (!open || !SameLineBytes(first, line, FCaseSensitive)) {
            if (open) {
                visit(spelling, marks, count, place);
            }
            open = true;
            first = spelling = line;
            marks = 0;
            count = 0;
            place = NoPlace;
        }
        marks |= merger.Marks();
        count += merger.Count();
        if ((merger.Marks() & lmExclude) == 0 && merger.Place() < place) {
            place = merger.Place();
            spelling = line;
        }
    }
    if (open) {
        visit(spelling, marks, count, place);
    }
    return !Stopped();
}

// Too many runs to hold open: all of them become one.
void TFirstLineRuns::MergeAll() {
    TRunWriter writer(FFolder, 0, true, FCounted, true);
    MergeGroups(FRuns, [&](std::string_view line, std::uint8_t marks, std::uint64_t count,
                           std::uint64_t place) {
        writer.Add(line, marks, count, place == NoPlace ? 0 : place);
    });
    FRuns.clear();
    FRuns.push_back(writer.Finish());
}

// visit(line, count, place) for the groups of the runs of places and of the buffer, in the order
// of their places; each run and the buffer hold them in that order already.
template <class TVisit>
bool TFirstLineRuns::MergeByPlace(std::vector<TSortedRun>& runs, TPlacedBuffer& buffer,
                                  TVisit visit) {
    std::vector<std::unique_ptr<TRunReader>> readers;
    for (TSortedRun& run : runs) {
        readers.push_back(std::make_unique<TRunReader>(run, BlockSize(runs.size())));
    }
    const std::vector<TPlaced>& held = buffer.Sorted(FThreads);
    std::size_t next = 0;
    // The next place of each source, the buffer last, the least on top.
    using TNext = std::pair<std::uint64_t, std::size_t>;
    std::priority_queue<TNext, std::vector<TNext>, std::greater<>> queue;
    const auto advance = [&](std::size_t source) {
        if (source == readers.size()) {
            if (next < held.size()) {
                queue.emplace(held[next].Place, source);
            }
        } else if (readers[source]->Next()) {
            queue.emplace(readers[source]->Place(), source);
        }
    };
    for (std::size_t source = 0; source <= readers.size(); ++source) {
        advance(source);
    }
    for (std::uint64_t taken = 1; !queue.empty(); ++taken) {
        if (taken % AbortCheckLines == 0 && Stopped()) {
            return false;
        }
        const std::size_t source = queue.top().second;
        queue.pop();
        if (source == readers.size()) {
            visit(held[next].Line, held[next].Count, held[next].Place);
            ++next;
        } else {
            visit(readers[source]->Line(), readers[source]->Count(), readers[source]->Place());
        }
        advance(source);
    }
    return !Stopped();
}

bool TFirstLineRuns::Write(const TTake& take, const std::function<void(double done)>& progress) {
    if (FRuns.size() + 2 > FOpenRuns) {
        MergeAll();
    }
    // The runs of places may take the open files that the runs merged by line leave, one of them
    // for the run being written.
    std::vector<TSortedRun> placeRuns;
    const std::size_t placeLimit =
        std::max<std::size_t>(FOpenRuns > FRuns.size() + 2 ? FOpenRuns - FRuns.size() - 2 : 1, 1);
    TPlacedBuffer buffer;
    // The buffer goes to a run of its own; where no more may be open, all runs of places and the
    // buffer become one run.
    const auto flush = [&] {
        TRunWriter writer(FFolder, 0, false, true, true);
        std::vector<TSortedRun> merged;
        if (placeRuns.size() >= placeLimit) {
            merged = std::move(placeRuns);
            placeRuns.clear();
        }
        MergeByPlace(merged, buffer,
                     [&](std::string_view line, std::uint64_t count, std::uint64_t place) {
                         writer.Add(line, lmInput, count, place);
                     });
        placeRuns.push_back(writer.Finish());
        buffer.Clear();
    };
    const double total = static_cast<double>(std::max<std::uint64_t>(Lines(), 1));
    std::uint64_t seen = 0;
    const bool merged = MergeGroups(FRuns, [&](std::string_view line, std::uint8_t marks,
                                               std::uint64_t count, std::uint64_t place) {
        if (++seen % AbortCheckLines == 0) {
            progress(0.5 * static_cast<double>(seen) / total);
        }
        if ((marks & lmInput) == 0) {
            return;
        }
        if ((marks & lmExclude) != 0) {
            take(line, count, true);
            return;
        }
        buffer.Add(place, FCounted ? count : 1, line);
        if (buffer.Bytes() > FMemory) {
            flush();
        }
    });
    FRuns.clear();
    if (!merged || Stopped()) {
        return false;
    }
    std::uint64_t groups = buffer.Sorted(FThreads).size();
    for (const TSortedRun& run : placeRuns) {
        groups += run.Lines;
    }
    std::uint64_t written = 0;
    return MergeByPlace(
        placeRuns, buffer, [&](std::string_view line, std::uint64_t count, std::uint64_t) {
            take(line, count, false);
            if (++written % AbortCheckLines == 0) {
                progress(0.5 + 0.5 * static_cast<double>(written) /
                                   static_cast<double>(std::max<std::uint64_t>(groups, 1)));
            }
        });
}
