// How bytes become lines, through every reader of the text line layer: ReadLine with AtEnd,
// ReadLineBytes, the bulk ReadLines, and a line read singly before the bulk reader takes over.
// Each case also runs shifted so that its bytes straddle the 128-byte transfer boundary and the
// read-ahead block boundary.

#include "system/unTestFiles.h"
#include "textlines/unLineModel.h"
#include "textlines/unTextLineFile.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <thread>

namespace {

using TLines = std::vector<std::string>;

struct TReadCase {
    std::string Name;
    std::string Bytes;
    TLines Lines;
};

void PrintTo(const TReadCase& c, std::ostream* out) {
    *out << c.Name;
}

// The bytes of a literal, NUL bytes included.
template <std::size_t N> std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

const std::vector<TReadCase>& ReadCases() {
    static const std::vector<TReadCase> cases = {
        {"EmptyFile", "", {}},
        {"NoLineBreak", "abc", {"abc"}},
        {"CrLfEndsLastLine", "abc\r\n", {"abc"}},
        {"TwoLfGiveEmptyLine", "abc\n\n", {"abc", ""}},
        {"TwoEmptyCrLfLines", "\r\n\r\n", {"", ""}},
        {"LoneLf", "\n", {""}},
        {"LoneCrInsideLineIsDropped", "a\rb\n", {"ab"}},
        {"CrCrLfIsOneBreak", "a\r\r\n", {"a"}},
        {"TrailingCrAfterLfIsEmptyLine", "a\n\r", {"a", ""}},
        {"TrailingCrAfterTextIsDropped", "ab\r", {"ab"}},
        {"OnlyCr", "\r", {""}},
        {"CrRunThenLf", "\r\r\r\n", {""}},
        {"CrRunAtEnd", "a\r\nb\r\r", {"a", "b"}},
        {"MixedBreaks", "a\nb\r\nc", {"a", "b", "c"}},
        {"MarkerFirst",
         Bytes("\x1A"
               "abc\n"),
         {}},
        {"MarkerInsideLine",
         Bytes("ab\x1A"
               "cd\nef\n"),
         {"ab"}},
        {"MarkerAfterCr",
         Bytes("ab\r\x1A"
               "cd\n"),
         {"ab"}},
        {"MarkerAfterLf",
         Bytes("ab\n\x1A"
               "cd\n"),
         {"ab"}},
        {"MarkerAfterCrLf", Bytes("ab\r\n\x1A"), {"ab"}},
        {"CrThenMarkerStartsEmptyLine", Bytes("ab\n\r\x1A"), {"ab", ""}},
        {"OnlyCrThenMarker", Bytes("\r\x1A"), {""}},
        {"NulBytesBelongToLine", Bytes("a\0b\n\0\n"), {Bytes("a\0b"), Bytes("\0")}},
        {"HighBytes", "\x80\x81\xE4\xFF\n\x9D", {"\x80\x81\xE4\xFF", "\x9D"}},
        {"ByteOrderMarkIsText", "\xEF\xBB\xBFword\r\n", {"\xEF\xBB\xBFword"}},
        {"Utf16Bytes", Bytes("\xFF\xFEw\0\n\0"), {Bytes("\xFF\xFEw\0"), Bytes("\0")}},
        {"LongLine", std::string(5000, 'x') + "\r\ny", {std::string(5000, 'x'), "y"}},
        {"LongLineWithDroppedCr",
         std::string(300, 'q') + "\r" + std::string(300, 'r'),
         {std::string(300, 'q') + std::string(300, 'r')}},
    };
    return cases;
}

enum class TReader { ReadLine, ReadLineBytes, ReadLines, OneThenBulk };

const char* NameOf(TReader reader) {
    switch (reader) {
    case TReader::ReadLine:
        return "ReadLine";
    case TReader::ReadLineBytes:
        return "ReadLineBytes";
    case TReader::ReadLines:
        return "ReadLines";
    case TReader::OneThenBulk:
        return "ReadLineBytes then ReadLines";
    }
    return "?";
}

// Reads the whole file with one reader, then checks that the end stays the end. The UTF-16 lines
// of ReadLine are compared with the code page's reading of the expected bytes, so they come back
// as bytes only when they match.
//
// Where a file's text ends at a marker with bytes after it, as the bulk reader tells it and as
// the file's bytes show it: the marker's offset and the count of the bytes after it.
std::string CutText(const std::optional<TTextCut>& cut) {
    return cut ? std::to_string(cut->MarkerOffset) + " +" + std::to_string(cut->BytesAfter)
               : std::string("none");
}

std::string ModelCutText(const std::string& bytes) {
    const auto marker = bytes.find('\x1A');
    if (marker == std::string::npos || marker + 1 == bytes.size()) {
        return CutText(std::nullopt);
    }
    return CutText(TTextCut{marker, bytes.size() - marker - 1, true});
}

TLines ReadWith(TReader reader, const std::string& path, const TLines& expected) {
    TTextLineFile file;
    file.OpenRead(path);
    TLines lines;
    switch (reader) {
    case TReader::ReadLine:
        while (!file.AtEnd()) {
            const std::u16string line = file.ReadLine();
            const std::size_t i = lines.size();
            if (i < expected.size() && line == model::Decode(expected[i])) {
                lines.push_back(expected[i]);
            } else {
                lines.emplace_back("<a line that differs in its code units>");
            }
        }
        EXPECT_EQ(file.ReadLine(), u"") << "a line read at the end is empty";
        break;
    case TReader::ReadLineBytes:
        while (!file.AtEnd()) {
            file.ReadLineBytes(lines.emplace_back());
        }
        {
            std::string more = "dirty";
            file.ReadLineBytes(more);
            EXPECT_EQ(more, "") << "a line read at the end is empty";
        }
        break;
    case TReader::ReadLines:
        file.ReadLines([&lines](std::string_view line) { lines.emplace_back(line); });
        break;
    case TReader::OneThenBulk:
        if (!file.AtEnd()) {
            file.ReadLineBytes(lines.emplace_back());
        }
        file.ReadLines([&lines](std::string_view line) { lines.emplace_back(line); });
        break;
    }
    if (reader == TReader::ReadLines || reader == TReader::OneThenBulk) {
        EXPECT_EQ(CutText(file.TextCut()), ModelCutText(ReadBytes(path)))
            << "where the text ends short of the file";
    }
    EXPECT_TRUE(file.AtEnd()) << "the end, once reached, stays";
    EXPECT_TRUE(file.AtEnd());
    file.Close();
    return lines;
}

constexpr std::array AllReaders = {TReader::ReadLine, TReader::ReadLineBytes, TReader::ReadLines,
                                   TReader::OneThenBulk};

// Only the bulk reader reads ahead in blocks; the others see nothing special at their edges.
constexpr std::array BulkReaders = {TReader::ReadLines, TReader::OneThenBulk};

// Keeps the lines a slice reader hands it; full after a few, so that a slice gives several.
class TKeptLines final : public TLineBatch {
public:
    bool Add(std::string_view line) override {
        Lines.emplace_back(line);
        return Lines.size() < 3;
    }
    void Clear() noexcept override { Lines.clear(); }

    TLines Lines;
};

// Reads the whole file in slices of the given size with the given readers, and checks that the
// text ends where it does and that the reading used the slices (a file of two slices or more).
TLines ReadSliced(const std::string& path, std::size_t sliceBytes, unsigned readers,
                  const TStopRequest* stop = nullptr) {
    TTextLineFile file;
    file.SetStopRequest(stop);
    file.OpenRead(path);
    TSliceReading slicing;
    slicing.Readers = readers;
    slicing.SliceBytes = sliceBytes;
    slicing.MakeBatch = [] { return std::make_unique<TKeptLines>(); };
    TLines lines;
    std::size_t batches = 0;
    std::size_t single = 0;
    file.ReadLinesSliced(
        slicing,
        [&](TLineBatch& batch, TBatchReader&) {
            ++batches;
            const TLines& kept = static_cast<TKeptLines&>(batch).Lines;
            lines.insert(lines.end(), kept.begin(), kept.end());
        },
        [&](std::string_view line) {
            ++single;
            lines.emplace_back(line);
        });
    const std::string bytes = ReadBytes(path);
    EXPECT_EQ(CutText(file.TextCut()), ModelCutText(bytes)) << "where the text ends short";
    if (bytes.size() / 2 >= sliceBytes) {
        EXPECT_EQ(single, 0u) << "a file of several slices was read front to back";
    } else {
        EXPECT_EQ(batches, 0u) << "a file of one slice was read in slices";
    }
    EXPECT_TRUE(file.AtEnd()) << "the end, once reached, stays";
    file.Close();
    return lines;
}

// A stream of the given bytes in blocks of blockBytes, as an archive's member comes; it fails
// after failAfter bytes when that is less than their size.
TBlockSource BlocksOf(const std::string& bytes, std::size_t blockBytes,
                      std::size_t failAfter = std::string::npos) {
    auto place = std::make_shared<std::size_t>(0);
    return [&bytes, blockBytes, failAfter, place]() -> std::span<const std::uint8_t> {
        if (*place >= failAfter && failAfter < bytes.size()) {
            throw EInOutError(ioc::InvalidData);
        }
        const std::size_t part = std::min({blockBytes, bytes.size() - *place, failAfter - *place});
        const auto* const first = reinterpret_cast<const std::uint8_t*>(bytes.data()) + *place;
        *place += part;
        return {first, part};
    };
}

// What reading a stream gave: its lines, where its text ended short, and the failure's code
// (0 for none).
struct TStreamReading {
    TLines Lines;
    std::string Cut;
    std::int32_t Failure = 0;

    bool operator==(const TStreamReading&) const = default;
};

void PrintTo(const TStreamReading& r, std::ostream* out) {
    *out << r.Lines.size() << " lines, cut " << r.Cut << ", failure " << r.Failure;
}

// Reads the stream by the given readers in pieces of pieceBytes; fewer than two readers read it
// front to back, as it was before the stream was read in pieces. Checks that the pieces were
// used where they were asked for.
TStreamReading ReadStream(const std::string& bytes, std::size_t blockBytes, std::size_t pieceBytes,
                          unsigned readers, std::size_t failAfter = std::string::npos) {
    TTextLineFile file;
    file.OpenStream("member", BlocksOf(bytes, blockBytes, failAfter));
    TSliceReading slicing;
    slicing.Readers = readers;
    slicing.SliceBytes = pieceBytes;
    slicing.MakeBatch = [] { return std::make_unique<TKeptLines>(); };
    TStreamReading reading;
    std::size_t single = 0;
    try {
        file.ReadLinesSliced(
            slicing,
            [&](TLineBatch& batch, TBatchReader&) {
                const TLines& kept = static_cast<TKeptLines&>(batch).Lines;
                reading.Lines.insert(reading.Lines.end(), kept.begin(), kept.end());
            },
            [&](std::string_view line) {
                ++single;
                reading.Lines.emplace_back(line);
            });
        reading.Cut = CutText(file.TextCut());
        EXPECT_TRUE(file.AtEnd()) << "the end, once reached, stays";
    } catch (const EInOutError& error) {
        reading.Failure = error.Code;
    }
    if (readers >= 2) {
        EXPECT_EQ(single, 0u) << "a stream to be read in pieces was read front to back";
    }
    file.Discard();
    return reading;
}

class TReadRules : public ::testing::WithParamInterface<TReadCase>, public TFileTest {
protected:
    // Runs the case behind a first line that puts the case's byte at index at offset boundary.
    void CheckShifted(std::size_t boundary, std::size_t index, std::span<const TReader> readers) {
        const TReadCase& c = GetParam();
        const std::string pad(boundary - index - 1, 'p');
        TLines expected{pad};
        expected.insert(expected.end(), c.Lines.begin(), c.Lines.end());
        const std::string path = Folder.Path("shifted.txt");
        WriteBytes(path, pad + "\n" + c.Bytes);
        for (const TReader reader : readers) {
            SCOPED_TRACE(::testing::Message()
                         << NameOf(reader) << ", case byte " << index << " at offset " << boundary);
            EXPECT_EQ(ReadWith(reader, path, expected), expected);
        }
    }

    // The shifts worth trying: the boundary before each of the first and the last bytes.
    std::vector<std::size_t> Indices(std::size_t reach) const {
        const std::size_t size = GetParam().Bytes.size();
        std::vector<std::size_t> indices;
        for (std::size_t i = 0; i <= size; ++i) {
            if (i <= reach || i + reach >= size) {
                indices.push_back(i);
            }
        }
        return indices;
    }
};

TEST_P(TReadRules, AsWholeFile) {
    const TReadCase& c = GetParam();
    EXPECT_EQ(model::SplitLines(c.Bytes), c.Lines) << "the test's own model disagrees";
    const std::string path = Folder.Path("case.txt");
    WriteBytes(path, c.Bytes);
    for (const TReader reader : {TReader::ReadLine, TReader::ReadLineBytes, TReader::ReadLines}) {
        SCOPED_TRACE(NameOf(reader));
        EXPECT_EQ(ReadWith(reader, path, c.Lines), c.Lines);
    }
}

TEST_P(TReadRules, AcrossTransferBoundary) {
    for (const std::size_t index : Indices(8)) {
        if (index < TTextLineFile::BufferSize) {
            CheckShifted(TTextLineFile::BufferSize, index, AllReaders);
        }
    }
}

TEST_P(TReadRules, AcrossReadAheadBlockBoundary) {
    for (const std::size_t index : Indices(3)) {
        CheckShifted(TBlockPump::BlockSize, index, BulkReaders);
    }
}

// Slices of every size up to the case's own, behind a first line of each length up to a few
// bytes: every byte of the case, a CR and the LF after it, a marker and the CR before it, stands
// right before a slice's edge and right after it, for two readers and for three.
TEST_P(TReadRules, AcrossSliceEdges) {
    const TReadCase& c = GetParam();
    const std::string path = Folder.Path("sliced.txt");
    const std::size_t largest = std::min<std::size_t>(c.Bytes.size(), 40);
    for (std::size_t pad = 0; pad < 4; ++pad) {
        const std::string bytes = std::string(pad, 'p') + c.Bytes;
        TLines expected = model::SplitLines(bytes);
        WriteBytes(path, bytes);
        for (std::size_t slice = 1; slice <= largest + 1; ++slice) {
            const unsigned readers = 2 + static_cast<unsigned>(slice % 2);
            SCOPED_TRACE(::testing::Message() << pad << " bytes before the case, slices of "
                                              << slice << ", " << readers << " readers");
            EXPECT_EQ(ReadSliced(path, slice, readers), expected);
        }
    }
}

// A stream (an archive's member) cut by several cutters in pieces of every size up to the
// case's own, in blocks of one byte, a few and more than the case: the same lines, and the same
// place of a marker and the same count of the bytes after it in its block, as cutting it front
// to back gives.
TEST_P(TReadRules, StreamAcrossPieceEdges) {
    const TReadCase& c = GetParam();
    const std::size_t largest = std::min<std::size_t>(c.Bytes.size(), 40);
    for (std::size_t pad = 0; pad < 3; ++pad) {
        const std::string bytes = std::string(pad, 'p') + c.Bytes;
        const TLines expected = model::SplitLines(bytes);
        for (const std::size_t block : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
            const TStreamReading whole = ReadStream(bytes, block, 1, 1);
            ASSERT_EQ(whole.Lines, expected) << "front to back, blocks of " << block;
            for (std::size_t piece = 1; piece <= largest + 1; ++piece) {
                const unsigned readers = 2 + static_cast<unsigned>(piece % 2);
                SCOPED_TRACE(::testing::Message()
                             << pad << " bytes before the case, blocks of " << block
                             << ", pieces of " << piece << ", " << readers << " readers");
                EXPECT_EQ(ReadStream(bytes, block, piece, readers), whole);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, TReadRules, ::testing::ValuesIn(ReadCases()),
                         [](const auto& testInfo) { return testInfo.param.Name; });

using TLargeFile = TFileTest;

// Random text over several read-ahead blocks, rich in the bytes that end lines, with a CR as the
// last byte of the first block and its LF opening the second.
TEST_F(TLargeFile, ReadersAgreeWithModelAcrossBlocks) {
    std::mt19937 random(20261214);
    const std::string alphabet = Bytes("\r\n\r\n\r\nabcAB\0\xE4\xFF");
    for (int round = 0; round < 4; ++round) {
        std::string bytes(3 * TBlockPump::BlockSize + 777, 'x');
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        std::uniform_int_distribution<int> lineLength(0, round == 3 ? 3000 : 40);
        for (std::size_t i = 0; i < bytes.size();) {
            i += static_cast<std::size_t>(lineLength(random));
            if (i < bytes.size()) {
                bytes[i++] = alphabet[pick(random)];
            }
        }
        bytes[TBlockPump::BlockSize - 1] = '\r';
        bytes[TBlockPump::BlockSize] = '\n';
        if (round == 2) {
            bytes[2 * TBlockPump::BlockSize + 5] = '\x1A';
        }
        const TLines expected = model::SplitLines(bytes);
        const std::string path = Folder.Path("large.txt");
        WriteBytes(path, bytes);
        for (const TReader reader : AllReaders) {
            SCOPED_TRACE(::testing::Message() << NameOf(reader) << ", round " << round);
            EXPECT_EQ(ReadWith(reader, path, expected), expected);
        }
    }
}

// Random text read in slices: of one byte (every byte a slice edge) and of a few bytes over a few
// thousand bytes, and over several read-ahead blocks of sizes that are no multiple of the
// transfers, by two to eight readers; a CR LF divided at the edges of many slices; the marker in
// the first slice, in one in the middle, in the last, on a slice's first byte and right after a CR
// at a slice's end; lines far longer than a slice.
TEST_F(TLargeFile, SlicedReadersAgreeWithModel) {
    std::mt19937 random(20270102);
    const std::string alphabet = Bytes("\r\n\r\n\r\nabcAB\0\xE4\xFF");
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    const std::size_t slices[] = {1, 5, 333, 4096 + 7, 70000};
    for (int round = 0; round < 10; ++round) {
        const std::size_t slice = slices[static_cast<std::size_t>(round) % std::size(slices)];
        std::string bytes((slice < 100 ? 20000 : 3 * TBlockPump::BlockSize) + 777, 'x');
        std::uniform_int_distribution<int> lineLength(0, round % 3 == 2 ? 3000 : 40);
        for (std::size_t i = 0; i < bytes.size();) {
            i += static_cast<std::size_t>(lineLength(random));
            if (i < bytes.size()) {
                bytes[i++] = alphabet[pick(random)];
            }
        }
        for (std::size_t edge = slice; edge < bytes.size(); edge += 7 * slice) {
            bytes[edge - 1] = '\r';
            bytes[edge] = '\n';
        }
        const std::size_t edges = bytes.size() / slice;
        const std::size_t third = std::max<std::size_t>(edges / 3, 1) * slice;
        switch (round % 5) {
        case 1:
            bytes[slice / 2] = '\x1A';
            break;
        case 2:
            bytes[(edges / 2) * slice] = '\x1A';
            break;
        case 3:
            bytes[bytes.size() - 1 - (bytes.size() % slice) / 2] = '\x1A';
            break;
        case 4:
            bytes[third - 1] = '\r';
            bytes[third] = '\x1A';
            break;
        default:
            break;
        }
        const TLines expected = model::SplitLines(bytes);
        const std::string path = Folder.Path("large.txt");
        WriteBytes(path, bytes);
        const unsigned readers = 2 + static_cast<unsigned>(round) % 7;
        SCOPED_TRACE(::testing::Message() << "round " << round << ", slices of " << slice << ", "
                                          << readers << " readers");
        EXPECT_EQ(ReadSliced(path, slice, readers), expected);
    }
}

// Work a taker leaves for a batch's Clear, as the job leaves the copy of its records into the
// table: each batch taken is given places in the order of the file, and its Clear puts its lines
// there, on whichever thread clears it. Every few batches the taker asks for all given back so
// far to be cleared, and the places of all batches before are filled then; once the reading
// ends, all of them are.
class TPlacedLines final : public TLineBatch {
public:
    bool Add(std::string_view line) override {
        Lines.emplace_back(line);
        return Lines.size() < 3;
    }
    void Clear() noexcept override {
        for (std::size_t i = 0; Places != nullptr && i < Lines.size(); ++i) {
            Places[i] = Lines[i];
        }
        Places = nullptr;
        Lines.clear();
    }

    TLines Lines;
    std::optional<std::string>* Places = nullptr;
};

TEST_F(TLargeFile, WorkLeftToClearIsDoneByTheEnd) {
    std::string bytes;
    for (int i = 0; bytes.size() < 200000; ++i) {
        bytes += "line " + std::to_string(i * 7919 % 100003) + (i % 3 == 0 ? "\r\n" : "\n");
    }
    const std::string path = Folder.Path("large.txt");
    WriteBytes(path, bytes);
    const TLines expected = model::SplitLines(bytes);
    for (const std::size_t slice : {std::size_t{97}, std::size_t{5000}}) {
        SCOPED_TRACE(::testing::Message() << "slices of " << slice);
        TTextLineFile file;
        file.OpenRead(path);
        TSliceReading slicing;
        slicing.Readers = 4;
        slicing.SliceBytes = slice;
        slicing.MakeBatch = [] { return std::make_unique<TPlacedLines>(); };
        std::vector<std::optional<std::string>> places(expected.size());
        std::size_t taken = 0;
        std::size_t batches = 0;
        bool allFilled = true;
        file.ReadLinesSliced(
            slicing,
            [&](TLineBatch& batch, TBatchReader& reader) {
                auto& placed = static_cast<TPlacedLines&>(batch);
                ASSERT_LE(taken + placed.Lines.size(), places.size());
                if (++batches % 5 == 0) {
                    reader.ClearGivenBack();
                    allFilled =
                        allFilled && std::all_of(places.data(), places.data() + taken,
                                                 [](const auto& p) { return p.has_value(); });
                }
                placed.Places = places.data() + taken;
                taken += placed.Lines.size();
            },
            [](std::string_view) { FAIL() << "the file was read front to back"; });
        file.Close();
        EXPECT_TRUE(allFilled) << "a batch given back was not cleared when asked for";
        ASSERT_EQ(taken, expected.size());
        TLines lines;
        for (const auto& place : places) {
            ASSERT_TRUE(place.has_value()) << "a batch was not cleared by the end";
            lines.push_back(*place);
        }
        EXPECT_EQ(lines, expected);
    }
}

// An abort reaches the slice readers: the reading ends with 995, and the file can be closed.
// A long random stream in blocks as a decoder gives them, cut by two to eight cutters: the lines
// of the model, a marker where it stands, and a failure of the stream raised after exactly the
// lines that ended before it, as front to back; the line it cut short is not given.
TEST_F(TLargeFile, StreamCuttersAgreeWithFrontToBack) {
    std::mt19937 random(20270103);
    const std::string alphabet = Bytes("\r\n\r\n\r\nabcAB\0\xE4\xFF");
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int round = 0; round < 6; ++round) {
        std::string bytes(3 * TBlockPump::BlockSize + 777, 'x');
        std::uniform_int_distribution<int> lineLength(0, round % 3 == 2 ? 30000 : 40);
        for (std::size_t i = 0; i < bytes.size();) {
            i += static_cast<std::size_t>(lineLength(random));
            if (i < bytes.size()) {
                bytes[i++] = alphabet[pick(random)];
            }
        }
        if (round == 1) {
            bytes[2 * TBlockPump::BlockSize + 5] = '\x1A';
        }
        const std::size_t failAfter = round >= 3 ? bytes.size() / 2 + 3 : std::string::npos;
        const std::size_t block = round % 2 == 0 ? 65536 : 1000;
        const unsigned readers = 2 + static_cast<unsigned>(round);
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << readers << " readers");
        const TStreamReading whole = ReadStream(bytes, block, 1, 1, failAfter);
        if (failAfter == std::string::npos) {
            EXPECT_EQ(whole.Lines, model::SplitLines(bytes));
        } else {
            EXPECT_EQ(whole.Failure, ioc::InvalidData);
            EXPECT_FALSE(whole.Lines.empty());
        }
        EXPECT_EQ(ReadStream(bytes, block, 4096, readers, failAfter), whole);
    }
}

TEST_F(TLargeFile, SlicedReadersStopOnRequest) {
    const std::string path = Folder.Path("large.txt");
    std::string bytes;
    while (bytes.size() < 4 * TBlockPump::BlockSize) {
        bytes += "a line of some length\n";
    }
    WriteBytes(path, bytes);
    TStopRequest stop{false};
    TTextLineFile file;
    file.SetStopRequest(&stop);
    file.OpenRead(path);
    TSliceReading slicing;
    slicing.Readers = 4;
    slicing.SliceBytes = 1000;
    slicing.MakeBatch = [] { return std::make_unique<TKeptLines>(); };
    std::size_t batches = 0;
    try {
        file.ReadLinesSliced(
            slicing,
            [&](TLineBatch&, TBatchReader&) {
                if (++batches == 5) {
                    stop.store(true);
                }
            },
            [](std::string_view) { FAIL() << "the file was read front to back"; });
        ADD_FAILURE() << "the reading went on to the end";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.Code, ioc::OperationAborted);
    }
    EXPECT_LT(batches, bytes.size() / 22 / 3) << "the readers went on after the request";
    file.Close();
}

// A caller that stops the bulk reader half-way (the job when memory runs out): the read-ahead
// thread is stopped, the failure reaches the caller, and the file can still be closed.
TEST_F(TLargeFile, FailingCallerStopsBulkReader) {
    std::string bytes;
    while (bytes.size() < 5 * TBlockPump::BlockSize) {
        bytes += "a line of some length\n";
    }
    const std::string path = Folder.Path("large.txt");
    WriteBytes(path, bytes);
    TTextLineFile file;
    file.OpenRead(path);
    std::size_t taken = 0;
    EXPECT_THROW(file.ReadLines([&taken](std::string_view) {
        if (++taken == 3000) {
            throw std::bad_alloc();
        }
    }),
                 std::bad_alloc);
    EXPECT_EQ(taken, 3000u);
    file.Close();
    file.OpenRead(path);
    EXPECT_EQ(file.ReadLine(), u"a line of some length");
    file.Close();
}

// A caller held up (the job writing out a sorted run) finds the input read on ahead of it, as
// far as the read-ahead's bound and no further, and then gets every byte in order.
TEST_F(TLargeFile, ReadAheadGoesOnWhileCallerIsHeldUp) {
    std::string bytes(TReadAhead::MaxAheadBytes + 3 * TBlockPump::BlockSize + 99, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 31 % 251);
        if (bytes[i] == '\x1A') {
            bytes[i] = 'x'; // the end-of-text marker would end the reading there
        }
    }
    const std::string path = Folder.Path("large.bin");
    WriteBytes(path, bytes);
    for (const std::size_t bound : {TReadAhead::MaxAheadBytes, TReadAhead::MinAheadBytes}) {
        SCOPED_TRACE(::testing::Message() << "read ahead by up to " << bound << " bytes");
        const std::size_t maxBlocks = bound / TBlockPump::BlockSize;
        TSystemFile file = TSystemFile::OpenRead(path);
        TReadAhead reader(file, bound);
        // The bound is reached, not passed: a reader that cannot read beyond its first blocks,
        // or that reads on without limit, fails here.
        std::size_t waiting = 0;
        for (int wait = 0; wait < 6000 && waiting < maxBlocks; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            waiting = reader.Waiting();
            ASSERT_LE(waiting, maxBlocks);
        }
        ASSERT_EQ(waiting, maxBlocks);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(reader.Waiting(), maxBlocks);
        std::string read;
        for (auto block = reader.Next(); !block.empty(); block = reader.Next()) {
            read.append(reinterpret_cast<const char*>(block.data()), block.size());
        }
        EXPECT_TRUE(read == bytes) << "read " << read.size() << " of " << bytes.size() << " bytes";
    }
}

using TStandardInput = TFileTest;

// The empty path reads standard input; here a real pipe, filled before reading.
TEST_F(TStandardInput, EmptyPathReadsPipeOnStandardInput) {
    TTestPipe pipe;
    ASSERT_TRUE(pipe.Write("one\r\ntwo\nthree"));
    pipe.CloseWriteEnd();
    TLines lines;
    {
        const TStandardRedirect redirect(TStandard::Input, pipe.ReadEnd());
        TTextLineFile file;
        file.OpenRead("");
        while (!file.AtEnd()) {
            file.ReadLineBytes(lines.emplace_back());
        }
        file.Close();
    }
    EXPECT_EQ(lines, (TLines{"one", "two", "three"}));
}

// A stream whose reads deliver fewer bytes than asked: a pipe that is fed 100 bytes at a time,
// each only once the reader has taken everything before it. The bulk reader must still give
// exactly the lines of the stream.
TEST_F(TStandardInput, BulkReaderTakesShortReadsOverSeveralBlocks) {
    std::string text;
    for (int i = 0; text.size() < 3 * TBlockPump::BlockSize; ++i) {
        text += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
    }
    TTestPipe pipe;
    std::thread writer([&text, &pipe] {
        for (std::size_t done = 0; done < text.size(); done += 100) {
            while (pipe.Waiting() > 0) {
                std::this_thread::yield();
            }
            const std::size_t part = std::min<std::size_t>(100, text.size() - done);
            if (!pipe.Write(std::string_view(text).substr(done, part))) {
                break;
            }
        }
        pipe.CloseWriteEnd();
    });
    TLines lines;
    try {
        const TStandardRedirect redirect(TStandard::Input, pipe.ReadEnd());
        TTextLineFile file;
        file.OpenRead("");
        file.ReadLines([&lines](std::string_view line) { lines.emplace_back(line); });
        file.Close();
    } catch (const EInOutError& error) {
        ADD_FAILURE() << "EInOutError " << error.Code;
    }
    writer.join();
    EXPECT_EQ(lines, model::SplitLines(text));
}

// The marker ends all reading also on a pipe whose writer stays open after it: the bulk reader
// returns the lines before the marker without waiting for more input, and takes nothing after
// it. (Were it to wait for the end of the input, this test would never end.)
TEST_F(TStandardInput, BulkReaderStopsAtMarkerWhileWriterStaysOpen) {
    TTestPipe pipe;
    ASSERT_TRUE(pipe.Write(std::string("b\na\n\x1a") + "after\n"));
    TLines lines;
    {
        const TStandardRedirect redirect(TStandard::Input, pipe.ReadEnd());
        TTextLineFile file;
        file.OpenRead("");
        file.ReadLines([&lines](std::string_view line) { lines.emplace_back(line); });
        EXPECT_TRUE(file.AtEnd());
        // A pipe tells only the bytes that came along with the marker.
        ASSERT_TRUE(file.TextCut().has_value());
        EXPECT_EQ(CutText(file.TextCut()), "4 +6");
        EXPECT_FALSE(file.TextCut()->AllCounted);
        file.Close();
    }
    EXPECT_EQ(lines, (TLines{"b", "a"}));
}

} // namespace
