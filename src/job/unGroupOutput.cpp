#include "unGroupOutput.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

// uniq -c's layout: the count right-aligned in seven columns, a space, the line.
constexpr std::size_t CountColumns = 7;
// The blocks that copies of held lines go to; a longer line gets a block of its own.
constexpr std::size_t ArenaBlock = std::size_t{1} << 20;
// How often a pass over the held groups looks at the abort request.
constexpr std::uint64_t AbortCheckGroups = 4096;

// The held groups by count, the most first; groups of the same count keep their order.
template <class THeldList> void SortByCount(THeldList& held) {
    std::stable_sort(held.begin(), held.end(),
                     [](const auto& a, const auto& b) { return a.Count > b.Count; });
}

} // namespace

// Copies of lines, in blocks that never move: a copy's view stays valid until Clear.
class TGroupOutput::TTextArena {
public:
    std::string_view Copy(std::string_view line) {
        if (line.size() > ArenaBlock) {
            FLarge.push_back(std::make_unique_for_overwrite<char[]>(line.size()));
            std::memcpy(FLarge.back().get(), line.data(), line.size());
            return {FLarge.back().get(), line.size()};
        }
        if (FBlocks.empty() || ArenaBlock - FFill < line.size()) {
            FBlocks.push_back(std::make_unique_for_overwrite<char[]>(ArenaBlock));
            FFill = 0;
        }
        char* const to = FBlocks.back().get() + FFill;
        std::memcpy(to, line.data(), line.size());
        FFill += line.size();
        return {to, line.size()};
    }
    void Clear() noexcept {
        FBlocks.clear();
        FLarge.clear();
        FFill = 0;
    }

private:
    std::vector<std::unique_ptr<char[]>> FBlocks;
    std::vector<std::unique_ptr<char[]>> FLarge;
    std::size_t FFill = 0;
};

TGroupOutput::TGroupOutput(TTextLineFile& output, const TGroupRules& rules, bool linesStay,
                           std::string folder, std::uint64_t memory,
                           const std::atomic<bool>& aborted)
    : FOutput(output), FRules(rules), FLinesStay(linesStay), FFolder(std::move(folder)),
      FMemory(memory), FAborted(aborted), FArena(std::make_unique<TTextArena>()) {}

TGroupOutput::~TGroupOutput() = default;

void TGroupOutput::FormatCounted(std::string& to, std::string_view line, std::uint64_t count) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), count).ptr;
    const auto width = static_cast<std::size_t>(end - digits);
    to.assign(width < CountColumns ? CountColumns - width : 0, ' ');
    to.append(digits, width).append(1, ' ').append(line);
}

// The length limits first, then the exclude files, then the count rule: each group left out is
// counted once, by the first of them that leaves it out.
void TGroupOutput::Take(std::string_view line, std::uint64_t count, bool excluded) {
    if (line.size() < FRules.MinLength || line.size() > FRules.MaxLength) {
        ++FTally.OutsideLength;
        return;
    }
    if (excluded) {
        ++FTally.Excluded;
        return;
    }
    if ((FRules.CountRule == crRepeated && count < 2) ||
        (FRules.CountRule == crOnce && count != 1)) {
        ++FTally.LeftByCount;
        return;
    }
    ++FTally.Written;
    if (FRules.ByCount) {
        Hold(line, count);
    } else {
        Write(line, count);
    }
}

void TGroupOutput::Write(std::string_view line, std::uint64_t count) {
    if (FRules.WriteCounts) {
        FormatCounted(FCounted, line, count);
        FOutput.WriteLineBytes(FCounted);
    } else {
        FOutput.WriteLineBytes(line);
    }
}

void TGroupOutput::Hold(std::string_view line, std::uint64_t count) {
    if (FSpill) {
        FSpill->Add(line, lmInput, count);
        FBytesByCount[count] += sizeof(THeld) + line.size();
        return;
    }
    const std::string_view held = FLinesStay ? line : FArena->Copy(line);
    if (count == 1) {
        FSingles.push_back(held);
        FHeldBytes += sizeof(std::string_view);
    } else {
        FHeld.push_back({held, count});
        FHeldBytes += sizeof(THeld);
    }
    FHeldBytes += FLinesStay ? 0 : line.size();
    if (FHeldBytes > FMemory) {
        SpillHeld();
    }
}

// The groups held so far go to the run, and all later ones after them. The groups of each count
// keep the run's order there, which is all the passes by count need: so the groups of one line
// may follow the others.
void TGroupOutput::SpillHeld() {
    FSpill = std::make_unique<TRunWriter>(FFolder, 0, false, true);
    for (const THeld& held : FHeld) {
        FSpill->Add(held.Line, lmInput, held.Count);
        FBytesByCount[held.Count] += sizeof(THeld) + held.Line.size();
    }
    for (const std::string_view line : FSingles) {
        FSpill->Add(line, lmInput, 1);
        FBytesByCount[1] += sizeof(THeld) + line.size();
    }
    FHeld = {};
    FSingles = {};
    FArena->Clear();
    FHeldBytes = 0;
}

void TGroupOutput::Finish() {
    if (!FRules.ByCount || Stopped()) {
        return;
    }
    if (FSpill) {
        WriteSpilled();
    } else {
        WriteHeld();
    }
}

void TGroupOutput::WriteHeld() {
    SortByCount(FHeld);
    for (std::uint64_t i = 0; i < FHeld.size(); ++i) {
        if (i % AbortCheckGroups == 0 && Stopped()) {
            return;
        }
        Write(FHeld[i].Line, FHeld[i].Count);
    }
    for (std::uint64_t i = 0; i < FSingles.size(); ++i) {
        if (i % AbortCheckGroups == 0 && Stopped()) {
            return;
        }
        Write(FSingles[i], 1);
    }
}

// Each pass reads the run whole and writes the groups of a range of counts, from the highest
// down: as many counts as fit in memory together, or a single one, whose groups are written as
// they are read, in the run's order.
void TGroupOutput::WriteSpilled() {
    TSortedRun run = FSpill->Finish();
    FSpill.reset();
    auto next = FBytesByCount.rbegin();
    while (next != FBytesByCount.rend()) {
        const std::uint64_t highest = next->first;
        std::uint64_t bytes = next->second;
        ++next;
        while (next != FBytesByCount.rend() && bytes + next->second <= FMemory) {
            bytes += next->second;
            ++next;
        }
        const std::uint64_t lowest = std::prev(next)->first;
        TRunReader reader(run, ArenaBlock);
        for (std::uint64_t read = 1; reader.Next(); ++read) {
            if (read % AbortCheckGroups == 0 && Stopped()) {
                return;
            }
            const std::uint64_t count = reader.Count();
            if (count < lowest || count > highest) {
                continue;
            }
            if (lowest == highest) {
                Write(reader.Line(), count);
            } else {
                FHeld.push_back({FArena->Copy(reader.Line()), count});
            }
        }
        WriteHeld();
        FHeld.clear();
        FArena->Clear();
    }
}
