#include "unSortedRun.h"

#include "../system/unInOutError.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A length takes at most ten bytes of seven bits.
constexpr std::size_t MaxNumberBytes = 10;

std::size_t SharedBeginning(std::string_view a, std::string_view b) noexcept {
    const auto [left, right] = std::mismatch(
        a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())),
        b.begin());
    return static_cast<std::size_t>(left - a.begin());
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

TRunWriter::TRunWriter(const std::string& folder, unsigned level, bool marked) {
    FRun.File = OnRunFile([&] { return TSystemFile::CreateTemporary(folder); });
    FRun.Level = level;
    FRun.Marked = marked;
    FBuffer.reserve(BlockSize + BlockSize / 4);
}

void TRunWriter::PutNumber(std::uint64_t value) {
    while (value >= 0x80) {
        FBuffer.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    FBuffer.push_back(static_cast<char>(value));
}

// A marked run keeps a line's marks in the two lowest bits of the length of its rest: the lines
// of a word list still take one byte for it.
void TRunWriter::Add(std::string_view line, std::uint8_t marks) {
    const std::size_t shared = SharedBeginning(FPrevious, line);
    const std::string_view rest = line.substr(shared);
    PutNumber(shared);
    PutNumber(FRun.Marked ? std::uint64_t{rest.size()} << 2 | marks : rest.size());
    if (rest.size() >= BlockSize) {
        // A line longer than a block goes to the run from where it lies, not through the buffer.
        WriteOut();
        WriteBytes(rest);
    } else {
        // The buffer never grows past what it was given at the start.
        if (FBuffer.size() + rest.size() > FBuffer.capacity()) {
            WriteOut();
        }
        FBuffer.append(rest);
    }
    FPrevious.assign(line.substr(0, BlockSize));
    ++FRun.Lines;
    if (FBuffer.size() >= BlockSize) {
        WriteOut();
    }
}

void TRunWriter::WriteBytes(std::string_view bytes) {
    OnRunFile([&] {
        FRun.File.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    });
    FRun.Bytes += bytes.size();
}

void TRunWriter::WriteOut() {
    WriteBytes(FBuffer);
    FBuffer.clear();
}

TSortedRun TRunWriter::Finish() {
    WriteOut();
    return std::move(FRun);
}

// A run smaller than the block gets a block of its own size: a merge of many small runs would
// otherwise fill a whole block with zeros for each of them.
TRunReader::TRunReader(TSortedRun& run, std::size_t blockSize)
    : FRun(run),
      FBlock(std::max(static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, run.Bytes)),
                      2 * MaxNumberBytes)),
      FLeft(run.Lines) {
    OnRunFile([this] { FRun.File.Seek(0); });
}

void TRunReader::Fill(std::size_t count) {
    if (FEnd - FPosition >= count) {
        return;
    }
    // What is left moves to the front.
    std::memmove(FBlock.data(), FBlock.data() + FPosition, FEnd - FPosition);
    FEnd -= FPosition;
    FPosition = 0;
    // A run's end is known: near it, no read is made only to learn that nothing is left.
    while (FEnd < count && FRead < FRun.Bytes) {
        const std::size_t got = OnRunFile(
            [this] { return FRun.File.Read(FBlock.data() + FEnd, FBlock.size() - FEnd); });
        if (got == 0) {
            break;
        }
        FEnd += got;
        FRead += got;
    }
    // The next block comes from the disk while this one is merged; a merge of many runs reads
    // each of them in turn, and would otherwise wait for the disk at every block.
    if (FRead < FRun.Bytes) {
        FRun.File.ReadSoon(FRead, FBlock.size());
    }
}

std::uint64_t TRunReader::TakeNumber() {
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

// Appends the next count bytes of the run to the line. What is longer than the block goes from
// the file straight into the line, so that a huge line is held once, not once more in the block.
void TRunReader::TakeText(std::string& line, std::uint64_t count) {
    const std::uint64_t unread = FRun.Bytes - FRead;
    if (count > FEnd - FPosition + unread) {
        throw ETemporaryFile(); // a run cut short
    }
    const auto size = static_cast<std::size_t>(count);
    if (size > FBlock.size()) {
        const std::size_t inBlock = FEnd - FPosition;
        line.append(reinterpret_cast<const char*>(FBlock.data() + FPosition), inBlock);
        FPosition = FEnd = 0;
        std::size_t done = line.size();
        line.resize(done + size - inBlock);
        while (done < line.size()) {
            const std::size_t got = OnRunFile([&] {
                return FRun.File.Read(reinterpret_cast<std::uint8_t*>(line.data() + done),
                                      line.size() - done);
            });
            if (got == 0) {
                throw ETemporaryFile(); // a run cut short
            }
            done += got;
            FRead += got;
        }
        return;
    }
    Fill(size);
    if (FEnd - FPosition < size) {
        throw ETemporaryFile(); // a run cut short
    }
    line.append(reinterpret_cast<const char*>(FBlock.data() + FPosition), size);
    FPosition += size;
}

bool TRunReader::Next() {
    if (FLeft == 0) {
        return false;
    }
    --FLeft;
    Fill(2 * MaxNumberBytes);
    const std::uint64_t shared = TakeNumber();
    std::uint64_t rest = TakeNumber();
    if (FRun.Marked) {
        FMarks = static_cast<std::uint8_t>(rest & 3);
        rest >>= 2;
    }
    const std::string& before = FLines[FCurrent];
    if (shared > before.size()) {
        throw ETemporaryFile(); // a run cut short
    }
    // The line before stays as it is: the caller may still compare with it.
    std::string& line = FLines[FCurrent ^ 1];
    line.assign(before, 0, static_cast<std::size_t>(shared));
    TakeText(line, rest);
    FCurrent ^= 1;
    return true;
}
