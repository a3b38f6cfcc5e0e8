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
    } catch (const EInOutError&) {
        throw ETemporaryFile();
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
    const std::uint64_t rest = line.size() - shared;
    PutNumber(shared);
    PutNumber(FRun.Marked ? rest << 2 | marks : rest);
    FBuffer.append(line.substr(shared));
    FPrevious.assign(line);
    ++FRun.Lines;
    if (FBuffer.size() >= BlockSize) {
        WriteOut();
    }
}

void TRunWriter::WriteOut() {
    OnRunFile([this] {
        FRun.File.Write(reinterpret_cast<const std::uint8_t*>(FBuffer.data()), FBuffer.size());
    });
    FRun.Bytes += FBuffer.size();
    FBuffer.clear();
}

TSortedRun TRunWriter::Finish() {
    WriteOut();
    return std::move(FRun);
}

TRunReader::TRunReader(TSortedRun& run, std::size_t blockSize)
    : FRun(run), FBlock(std::max<std::size_t>(blockSize, 2 * MaxNumberBytes)), FLeft(run.Lines) {
    OnRunFile([this] { FRun.File.Seek(0); });
}

void TRunReader::Fill(std::size_t count) {
    if (FEnd - FPosition >= count) {
        return;
    }
    // What is left moves to the front; a line longer than the block makes the block grow.
    std::memmove(FBlock.data(), FBlock.data() + FPosition, FEnd - FPosition);
    FEnd -= FPosition;
    FPosition = 0;
    if (FBlock.size() < count) {
        FBlock.resize(count);
    }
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
    Fill(rest);
    if (shared > FLine.size() || FEnd - FPosition < rest) {
        throw ETemporaryFile(); // a run cut short
    }
    FLine.resize(shared);
    FLine.append(reinterpret_cast<const char*>(FBlock.data() + FPosition), rest);
    FPosition += rest;
    return true;
}
