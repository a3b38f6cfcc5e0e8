#pragma once

#include "../system/unSystemFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Raised when the run's temporary files cannot be made, written or read back (the folder missing
// or read-only, the disk full, too many files open, a run cut short). Code is the system's
// failure (EInOutError's codes), 0 for a run that reads back wrong.
class ETemporaryFile : public std::runtime_error {
public:
    explicit ETemporaryFile(std::int32_t code = 0)
        : std::runtime_error("temporary file"), Code(code) {}

    std::int32_t Code;
};

// Where a line of a merge came from, as bits: the inputs, the exclude files, or both (a line of
// a sorted run stands for all the lines of its group, see TLineGrouper).
enum TLineMark : std::uint8_t { lmInput = 1, lmExclude = 2 };

// A sorted run: the unique lines of one part of a run's input, sorted, in a temporary file of
// the job's own. Sorted lines share long beginnings, so each line is kept as the length of the
// beginning it shares with the line before, the length of the rest, and the rest: word lists
// take about half the room, and half the disk traffic.
struct TSortedRun {
    TSystemFile File;
    std::uint64_t Lines = 0;
    std::uint64_t Bytes = 0;
    // How many merges the run's lines have been through; runs of one level merge into the next.
    unsigned Level = 0;
    // Each line carries its group's marks (TLineMark): the run has exclude lines to tell apart.
    bool Marked = false;
    // Each line carries how many input lines its group holds: the run's output counts them.
    bool Counted = false;
    // Each line carries its place in the input, where its group first occurs: the run's output
    // keeps the input order.
    bool Placed = false;
};

// Writes lines, given in order, into a new temporary file in the folder, in large transfers.
// Every failure is an ETemporaryFile.
class TRunWriter {
public:
    // marked, counted, placed: the lines carry their marks, their counts, their places (see
    // TSortedRun).
    TRunWriter(const std::string& folder, unsigned level, bool marked = false, bool counted = false,
               bool placed = false);
    TRunWriter(const TRunWriter&) = delete;
    TRunWriter& operator=(const TRunWriter&) = delete;

    // count: the input lines the line stands for; kept only by a counted run. place: kept only
    // by a placed run.
    void Add(std::string_view line, std::uint8_t marks = lmInput, std::uint64_t count = 1,
             std::uint64_t place = 0);
    // An input line given with how many bytes it shares at its beginning with the line given
    // before it (SharedBeginning), for a caller that holds its lines where they lie until the
    // run is finished (the line table): the writer then keeps no copy of the line before. A
    // writer takes all its lines one way or the other.
    void AddSharing(std::string_view line, std::size_t shared, std::uint64_t count = 1);
    // Writes out what is buffered; the run is then read from its first line.
    TSortedRun Finish();

    static constexpr std::size_t BlockSize = std::size_t{1} << 20;

private:
    void WriteOut();
    void WriteBytes(std::string_view bytes);
    void Put(std::string_view line, std::size_t shared, std::uint8_t marks, std::uint64_t count,
             std::uint64_t place = 0);
    void KeepBeginning(std::string_view line, std::size_t shared);

    TSortedRun FRun;
    // A block, and room for what the line that fills it takes past it.
    std::vector<char> FBuffer = std::vector<char>(BlockSize + BlockSize / 4);
    std::size_t FFill = 0;
    // The beginning of the line before, at most BlockSize bytes of it: a line shares no more
    // with the one before it than that, so a huge line is never copied whole.
    std::vector<char> FPrevious;
    std::size_t FPreviousSize = 0;
};

// A source of lines in order, read one at a time: a run on disk, or the lines still in memory.
class TLineSource {
public:
    virtual ~TLineSource() = default;
    // The marks of the present line (TLineMark bits).
    virtual std::uint8_t Marks() const noexcept { return lmInput; }
    // How many input lines the present line stands for: one, or its group's in a counted run.
    virtual std::uint64_t Count() const noexcept { return 1; }
    // The present line's place in the input, in a placed run; 0 in any other.
    virtual std::uint64_t Place() const noexcept { return 0; }
    // Moves to the next line; false when there is none. A line stays valid until the call after
    // the next one, so a merge tells a repeated line by the line before it, without a copy.
    virtual bool Next() = 0;
    virtual std::string_view Line() const noexcept = 0;
    // True when the first eight bytes at Line().data() may always be read, also those of a
    // shorter line, whatever the bytes past its end hold: a merge takes them in one step.
    virtual bool WordReadable() const noexcept { return false; }
};

// Reads a run back from its first line, in blocks of the given size, or of the run's own size
// when that is less. Every failure is an ETemporaryFile.
class TRunReader final : public TLineSource {
public:
    TRunReader(TSortedRun& run, std::size_t blockSize);

    bool Next() override;
    std::string_view Line() const noexcept override {
        return {FLines[FCurrent].Bytes.data(), FLines[FCurrent].Size};
    }
    std::uint8_t Marks() const noexcept override { return FMarks; }
    std::uint64_t Count() const noexcept override { return FCount; }
    std::uint64_t Place() const noexcept override { return FPlace; }
    bool WordReadable() const noexcept override { return true; }

private:
    // Room past the end of every line and of the block's bytes: a short line is copied in one
    // step of this size, which may take and put bytes beyond it, instead of a call to copy it.
    static constexpr std::size_t Slack = 16;

    struct TLine {
        std::vector<char> Bytes = std::vector<char>(Slack);
        std::size_t Size = 0;
    };

    // Makes at least count bytes available after FPosition, or all that are left.
    void Fill(std::size_t count) {
        if (FEnd - FPosition < count) {
            Refill(count);
        }
    }
    void Refill(std::size_t count);
    std::uint64_t TakeNumber();
    std::uint64_t TakeLongNumber();
    void TakeLine(TLine& line, const TLine& before, std::size_t shared, std::uint64_t count);
    void BuildLine(TLine& line, const TLine& before, std::size_t shared, std::size_t size) noexcept;
    void TakeHugeText(char* to, std::size_t count);

    TSortedRun& FRun;
    std::size_t FBlockSize; // the block's bytes, without the slack after them
    std::vector<std::uint8_t> FBlock;
    std::size_t FPosition = 0;
    std::size_t FEnd = 0;
    std::uint64_t FRead = 0; // bytes of the run read so far
    std::uint64_t FLeft;     // lines not yet read
    // The present line and the one before it, which the next line is built from.
    std::array<TLine, 2> FLines;
    std::size_t FCurrent = 0;
    std::uint8_t FMarks = lmInput;
    std::uint64_t FCount = 1;
    std::uint64_t FPlace = 0;
};
