#include "unSortedRun.h"

#include "../system/unInOutError.h"
#include "unLineOrder.h"
#include "unLineWords.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A length takes at most ten bytes of seven bits; a line's numbers are two lengths, a count and
// a place.
constexpr std::size_t MaxNumberBytes = 10;
constexpr std::size_t MaxLineNumbersBytes = 4 * MaxNumberBytes;

// Puts the number in seven-bit bytes, the lowest first, each but the last with its high bit
// set; returns where the next byte goes.
char* PutNumber(char* to, std::uint64_t value) noexcept {
    while (value >= 0x80) {
        *to++ = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *to++ = static_cast<char>(value);
    return to;
}

// Copies count bytes where both sides have slack bytes of room after them: up to slack bytes
// go as one step of that size.
template <std::size_t slack> void CopyWithSlack(char* to, const void* from, std::size_t count) {
    if (count <= slack) {
        std::memcpy(to, from, slack);
    } else {
        std::memcpy(to, from, count);
    }
}

} // namespace

// The run's own file: its failures are the run's, never those of the user's files.
template <class TOperation> auto OnRunFile(TOperation operation) {
    try {
        return operation();
    } catch (const EInOutError& error) {
        throw ETemporaryFile(error.Code);
    }
}

TRunWriter::TRunWriter(const std::string& folder, unsigned level, bool marked, bool counted,
                       bool placed) {
    FRun.File = OnRunFile([&] { return TSystemFile::CreateTemporary(folder); });
    FRun.Level = level;
    FRun.Marked = marked;
    FRun.Counted = counted;
    FRun.Placed = placed;
}

// A marked run keeps a line's marks in the two lowest bits of the length of its rest: the lines
// of a word list still take one byte for it.
void TRunWriter::Add(std::string_view line, std::uint8_t marks, std::uint64_t count,
                     std::uint64_t place) {
    const std::size_t shared = SharedBeginning({FPrevious.data(), FPreviousSize}, line);
    Put(line, shared, marks, count, place);
    KeepBeginning(line, shared);
}

// What Add would write: it never counts more than a block's bytes as shared.
void TRunWriter::AddSharing(std::string_view line, std::size_t shared, std::uint64_t count) {
    Put(line, std::min(shared, BlockSize), lmInput, count);
}

// A counted run keeps the count as a third number, after the two lengths; a placed run the place
// after them.
void TRunWriter::Put(std::string_view line, std::size_t shared, std::uint8_t marks,
                     std::uint64_t count, std::uint64_t place) {
    const std::string_view rest = line.substr(shared);
    // The buffer holds less than a block, so the numbers always fit.
    char* numbers = PutNumber(PutNumber(FBuffer.data() + FFill, shared),
                              FRun.Marked ? std::uint64_t{rest.size()} << 2 | marks : rest.size());
    if (FRun.Counted) {
        numbers = PutNumber(numbers, count);
    }
    if (FRun.Placed) {
        numbers = PutNumber(numbers, place);
    }
    FFill = static_cast<std::size_t>(numbers - FBuffer.data());
    if (rest.size() >= BlockSize) {
        // A line longer than a block goes to the run from where it lies, not through the buffer.
        WriteOut();
        WriteBytes(rest);
    } else {
        if (FFill + rest.size() > FBuffer.size()) {
            WriteOut();
        }
        if (rest.size() <= 16) {
            CopyFewBytes(FBuffer.data() + FFill, rest.data(), rest.size());
        } else {
            std::memcpy(FBuffer.data() + FFill, rest.data(), rest.size());
        }
        FFill += rest.size();
    }
    ++FRun.Lines;
    if (FFill >= BlockSize) {
        WriteOut();
    }
}

// The beginning kept already holds the shared bytes: only the rest of it is copied.
void TRunWriter::KeepBeginning(std::string_view line, std::size_t shared) {
    const std::size_t kept = std::min(line.size(), BlockSize);
    if (kept > FPrevious.size()) {
        FPrevious.resize(std::min(BlockSize, std::max(kept, 2 * FPrevious.size())));
    }
    if (kept > shared) {
        std::memcpy(FPrevious.data() + shared, line.data() + shared, kept - shared);
    }
    FPreviousSize = kept;
}

void TRunWriter::WriteBytes(std::string_view bytes) {
    OnRunFile([&] {
        FRun.File.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    });
    FRun.Bytes += bytes.size();
}

void TRunWriter::WriteOut() {
    WriteBytes({FBuffer.data(), FFill});
    FFill = 0;
}

TSortedRun TRunWriter::Finish() {
    WriteOut();
    return std::move(FRun);
}

// A run smaller than the block gets a block of its own size: a merge of many small runs would
// otherwise fill a whole block with zeros for each of them.
TRunReader::TRunReader(TSortedRun& run, std::size_t blockSize)
    : FRun(run),
      FBlockSize(std::max(static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, run.Bytes)),
                          MaxLineNumbersBytes)),
      FBlock(FBlockSize + Slack), FLeft(run.Lines) {
    OnRunFile([this] { FRun.File.Seek(0); });
}

void TRunReader::Refill(std::size_t count) {
    // What is left moves to the front.
    std::memmove(FBlock.data(), FBlock.data() + FPosition, FEnd - FPosition);
    FEnd -= FPosition;
    FPosition = 0;
    // A run's end is known: near it, no read is made only to learn that nothing is left.
    while (FEnd < count && FRead < FRun.Bytes) {
        const std::size_t got =
            OnRunFile([this] { return FRun.File.Read(FBlock.data() + FEnd, FBlockSize - FEnd); });
        if (got == 0) {
            break;
        }
        FEnd += got;
        FRead += got;
    }
    // The next block comes from the disk while this one is merged; a merge of many runs reads
    // each of them in turn, and would otherwise wait for the disk at every block.
    if (FRead < FRun.Bytes) {
        FRun.File.ReadSoon(FRead, FBlockSize);
    }
}

// Most lengths are below 128: one byte.
std::uint64_t TRunReader::TakeNumber() {
    if (FPosition < FEnd && FBlock[FPosition] < 0x80) {
        return FBlock[FPosition++];
    }
    return TakeLongNumber();
}

std::uint64_t TRunReader::TakeLongNumber() {
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        if (FPosition == FEnd || shift >= 64) {
            throw ETemporaryFile(); // a run cut short
        }
        const std::uint8_t byte = FBlock[FPosition++];
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if (byte < 0x80) {
            return value;
        }
    }
}

// The line is the first shared bytes of the line before and the next size bytes of the block;
// its buffer has room for them and the slack.
inline void TRunReader::BuildLine(TLine& line, const TLine& before, std::size_t shared,
                                  std::size_t size) noexcept {
    CopyWithSlack<Slack>(line.Bytes.data(), before.Bytes.data(), shared);
    CopyWithSlack<Slack>(line.Bytes.data() + shared, FBlock.data() + FPosition, size);
    FPosition += size;
    line.Size = shared + size;
}

// Where the line's buffer is too small or its rest not all in the block: the buffer grows, the
// block is filled, or a rest longer than the block comes from the file.
void TRunReader::TakeLine(TLine& line, const TLine& before, std::size_t shared,
                          std::uint64_t count) {
    const std::uint64_t unread = FRun.Bytes - FRead;
    if (count > FEnd - FPosition + unread) {
        throw ETemporaryFile(); // a run cut short
    }
    const auto size = static_cast<std::size_t>(count);
    const std::size_t need = shared + size + Slack;
    if (line.Bytes.size() < need) {
        // What the buffer held is not kept: the line is built anew.
        line.Bytes = std::vector<char>(need + need / 4);
    }
    if (size > FBlockSize) {
        CopyWithSlack<Slack>(line.Bytes.data(), before.Bytes.data(), shared);
        line.Size = shared + size;
        TakeHugeText(line.Bytes.data() + shared, size);
        return;
    }
    Fill(size);
    if (FEnd - FPosition < size) {
        throw ETemporaryFile(); // a run cut short
    }
    BuildLine(line, before, shared, size);
}

// What is longer than the block goes from the file straight into the line, so that a huge line
// is held once, not once more in the block.
void TRunReader::TakeHugeText(char* to, std::size_t count) {
    const std::size_t inBlock = FEnd - FPosition;
    std::memcpy(to, FBlock.data() + FPosition, inBlock);
    FPosition = FEnd = 0;
    for (std::size_t done = inBlock; done < count;) {
        const std::size_t got = OnRunFile([&] {
            return FRun.File.Read(reinterpret_cast<std::uint8_t*>(to + done), count - done);
        });
        if (got == 0) {
            throw ETemporaryFile(); // a run cut short
        }
        done += got;
        FRead += got;
    }
}

bool TRunReader::Next() {
    if (FLeft == 0) {
        return false;
    }
    --FLeft;
    Fill(MaxLineNumbersBytes);
    const std::uint64_t shared = TakeNumber();
    std::uint64_t rest = TakeNumber();
    if (FRun.Marked) {
        FMarks = static_cast<std::uint8_t>(rest & 3);
        rest >>= 2;
    }
    if (FRun.Counted) {
        FCount = TakeNumber();
    }
    if (FRun.Placed) {
        FPlace = TakeNumber();
    }
    // The line before stays as it is: the caller may still compare with it.
    const TLine& before = FLines[FCurrent];
    if (shared > before.Size) {
        throw ETemporaryFile(); // a run cut short
    }
    TLine& line = FLines[FCurrent ^ 1];
    if (rest <= FEnd - FPosition && shared + rest + Slack <= line.Bytes.size()) {
        // Most lines: the rest is in the block, and the line fits where the one before it was.
        BuildLine(line, before, static_cast<std::size_t>(shared), static_cast<std::size_t>(rest));
    } else {
        TakeLine(line, before, static_cast<std::size_t>(shared), rest);
    }
    FCurrent ^= 1;
    return true;
}
