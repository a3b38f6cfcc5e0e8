// How lines become bytes: CR LF (or LF alone, when asked) after every line, the code page, the tail
// step of OpenAppend, OpenRewrite emptying a file, and write-behind giving the same bytes as direct
// writing.

#include "system/unTestFiles.h"
#include "textlines/unCodePage.h"
#include "textlines/unTextLineFile.h"

#include <gtest/gtest.h>
#include <random>

namespace {

using TTextLineWrite = TFileTest;

// Each call uses a file object of its own and names the line break before the open, so the whole
// file is written with one break. The result is the file's raw bytes, which lets a test compare
// breaks and code page bytes exactly.
std::string WriteFresh(const std::string& path, const std::vector<std::u16string>& lines,
                       TLineBreak lineBreak = lbCrLf) {
    TTextLineFile file;
    file.SetLineBreak(lineBreak);
    file.OpenRewrite(path);
    for (const auto& line : lines) {
        file.WriteLine(line);
    }
    // The read below must come after Close: a rewrite puts its new content in place only then, and
    // an earlier read would find the old file or none.
    file.Close();
    return ReadBytes(path);
}

TEST_F(TTextLineWrite, EveryLineEndsWithCrLf) {
    EXPECT_EQ(WriteFresh(Folder.Path("out.txt"), {u"abc", u"", u"d"}), "abc\r\n\r\nd\r\n");
    // One empty line is still a line and gives two bytes; no lines at all, as in the next check,
    // give an empty file.
    EXPECT_EQ(WriteFresh(Folder.Path("empty.txt"), {u""}), "\r\n");
    EXPECT_EQ(WriteFresh(Folder.Path("none.txt"), {}), "");
}

// The break is the only byte that changes: an empty line is a break alone, and appending keeps
// its tail step.
TEST_F(TTextLineWrite, LfAloneWhenAsked) {
    // The CR at the end of the third line is text and is kept, so "d\r" plus the LF break reads
    // "d\r\n" although the break is LF alone.
    EXPECT_EQ(WriteFresh(Folder.Path("out.txt"), {u"abc", u"", u"d\r"}, lbLf), "abc\n\nd\r\n");
    const std::string path = Folder.Path("append.txt");
    WriteBytes(path, "xyz\r\n\x1A");
    TTextLineFile file;
    file.SetLineBreak(lbLf);
    file.OpenAppend(path);
    file.WriteLine(u"new");
    file.Close();
    // Only the marker is cut and only the new line gets the LF break; the CR LF that was there
    // before stays.
    EXPECT_EQ(ReadBytes(path), "xyz\r\nnew\n");
}

TEST_F(TTextLineWrite, CodeUnitsMissingFromCodePageBecomeQuestionMark) {
    // Unit by unit: 0x4E00 has no byte and gives "?", 0x20AC gives 0x80, 0x00E4 gives 0xE4, and
    // 0x0080 gives "?". The surrogate pair 0xD83D 0xDE00 is replaced per code unit, so it gives
    // two more.
    const std::u16string line = {u'a', 0x4E00, 0x20AC, 0x00E4, 0x0080, 0xD83D, 0xDE00, u'z'};
    EXPECT_EQ(WriteFresh(Folder.Path("out.txt"), {line}), "a?\x80\xE4???z\r\n");
}

TEST_F(TTextLineWrite, NulAndHighBytesPassThrough) {
    // The length is given because the literal starts with NUL; without it the string would be
    // empty and the test would check nothing.
    const std::string bytes("\0\x81\x8D\x8F\x90\x9D\xFF", 7);
    EXPECT_EQ(WriteFresh(Folder.Path("out.txt"), {DecodeLine(bytes)}), bytes + "\r\n");
}

TEST_F(TTextLineWrite, LinesLongerThanTheBufferAreWrittenWhole) {
    const std::u16string longLine(1000, u'x');
    const std::string expected = std::string(1000, 'x') + "\r\n" + "y\r\n";
    EXPECT_EQ(WriteFresh(Folder.Path("out.txt"), {longLine, u"y"}), expected);
}

// The bytes fill the buffer exactly, one byte short and one over, with the break split across
// or ending the buffer.
TEST_F(TTextLineWrite, BufferBoundaryInsideTheLineBreak) {
    for (const TLineBreak lineBreak : {lbCrLf, lbLf}) {
        const std::string breakBytes = lineBreak == lbLf ? "\n" : "\r\n";
        // With CR LF, 126 characters and the break make exactly 128 bytes; 127 leave CR as the
        // last byte and LF for the next buffer; 128 push the whole break over. With LF alone, 127
        // is the exact fit. The line "end" shows that writing goes on correctly afterwards.
        for (std::size_t size = 124; size <= 128; ++size) {
            SCOPED_TRACE(::testing::Message() << size << (lineBreak == lbLf ? ", LF" : ", CR LF"));
            const std::u16string line(size, u'k');
            const std::string expected = std::string(size, 'k') + breakBytes + "end" + breakBytes;
            EXPECT_EQ(WriteFresh(Folder.Path("out.txt"), {line, u"end"}, lineBreak), expected);
        }
    }
}

TEST_F(TTextLineWrite, RewriteEmptiesExistingFile) {
    const std::string path = Folder.Path("old.txt");
    WriteBytes(path, std::string(500, 'o'));
    TTextLineFile file;
    file.OpenRewrite(path);
    file.Close();
    EXPECT_EQ(ReadBytes(path), "");
}

TEST_F(TTextLineWrite, RewriteReplacesLongerContent) {
    const std::string path = Folder.Path("old.txt");
    WriteBytes(path, std::string(500, 'o'));
    // Five bytes replace 500, so any remainder of the old content would show up in the comparison.
    EXPECT_EQ(WriteFresh(path, {u"new"}), "new\r\n");
}

TEST_F(TTextLineWrite, FileCanBeOpenedAgainAfterClose) {
    const std::string path = Folder.Path("again.txt");
    TTextLineFile file;
    file.OpenRewrite(path);
    file.WriteLine(u"first");
    file.Close();
    file.OpenAppend(path);
    file.WriteLine(u"second");
    file.Close();
    file.OpenRead(path);
    EXPECT_EQ(file.ReadLine(), u"first");
    EXPECT_EQ(file.ReadLine(), u"second");
    EXPECT_TRUE(file.AtEnd());
    file.Close();
}

// An open of a file that is open closes it first: what was written stays.
TEST_F(TTextLineWrite, OpeningAnOpenFileClosesItFirst) {
    const std::string first = Folder.Path("first.txt");
    const std::string second = Folder.Path("second.txt");
    TTextLineFile file;
    file.OpenRewrite(first);
    file.WriteLine(u"kept");
    // No Close stands before this open on purpose: the open has to finish the first file as Close
    // would, not give its content up as destroying an open file does.
    file.OpenRewrite(second);
    file.WriteLine(u"other");
    file.Close();
    EXPECT_EQ(ReadBytes(first), "kept\r\n");
    EXPECT_EQ(ReadBytes(second), "other\r\n");
}

struct TAppendCase {
    std::string Name;
    std::string Before;
    std::string After; // the file after appending the line "new"
};

void PrintTo(const TAppendCase& c, std::ostream* out) {
    *out << c.Name;
}

// TFileTest supplies the folder and WithParamInterface supplies GetParam; TEST_P needs both in one
// fixture.
class TOpenAppendTail : public ::testing::WithParamInterface<TAppendCase>, public TFileTest {};

TEST_P(TOpenAppendTail, CutsMarkerOnlyInLastTransfer) {
    const std::string path = Folder.Path("append.txt");
    WriteBytes(path, GetParam().Before);
    TTextLineFile file;
    file.OpenAppend(path);
    file.WriteLine(u"new");
    file.Close();
    EXPECT_EQ(ReadBytes(path), GetParam().After);
}

const std::string Filler(200, 'f');
// Joined at run time rather than written inside the literals: in "\x1Acd" the letters c and d
// would be read as further hex digits of the escape.
const std::string Marker = "\x1A";

// The tail is the last 128 bytes. Filler, marker and 127 more bytes make 328, so the tail starts
// at offset 200, on the marker, and it is cut. With 128 more bytes the tail starts at 201, and the
// marker at 200 stays.
INSTANTIATE_TEST_SUITE_P(
    Files, TOpenAppendTail,
    ::testing::Values(
        TAppendCase{"EmptyFile", "", "new\r\n"},
        TAppendCase{"EndsWithCrLf", "xyz\r\n", "xyz\r\nnew\r\n"},
        TAppendCase{"NoTrailingBreakContinuesLastLine", "xyz", "xyznew\r\n"},
        TAppendCase{"MarkerAtEndIsCut", "xyz" + Marker, "xyznew\r\n"},
        TAppendCase{"CutAtFirstMarkerOfTail", "ab" + Marker + "cd" + Marker + "ef", "abnew\r\n"},
        TAppendCase{"MarkerInLast128BytesOfLargeFile", Filler + Marker + std::string(127, 't'),
                    Filler + "new\r\n"},
        TAppendCase{"MarkerAsLastOf128Bytes", Filler + std::string(127, 't') + Marker,
                    Filler + std::string(127, 't') + "new\r\n"},
        TAppendCase{"MarkerJustBeforeLast128BytesStays", Filler + Marker + std::string(128, 't'),
                    Filler + Marker + std::string(128, 't') + "new\r\n"},
        TAppendCase{"MarkerOnlyFile", Marker, "new\r\n"}),
    [](const auto& testInfo) { return testInfo.param.Name; });

std::vector<std::string> RandomLines(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(0, 300);
    // Starting at 0x20 keeps CR, LF and the marker out of the lines. The type is int because the
    // standard distribution does not accept character types; each value is cast to a byte below.
    std::uniform_int_distribution<int> byte(0x20, 0xFF);
    std::vector<std::string> lines(count);
    for (auto& line : lines) {
        line.resize(static_cast<std::size_t>(length(random)));
        for (auto& c : line) {
            c = static_cast<char>(byte(random));
        }
    }
    return lines;
}

// Output over several read-ahead blocks, through the direct path (WriteLine and WriteLineBytes)
// and through write-behind switched on at once or after some lines, with either line break (set
// before the open, or once write-behind runs): all the same bytes.
TEST_F(TTextLineWrite, WriteBehindGivesSameBytesAsDirectWriting) {
    const auto lines = RandomLines(3000, 7);
    struct TWay {
        const char* Name;
        bool Bytes;
        std::size_t BehindFrom;    // index of the first line written behind; none when past the end
        bool BreakSetLate = false; // the line break set right after write-behind began
    };
    for (const TLineBreak lineBreak : {lbCrLf, lbLf}) {
        std::string expected;
        for (const auto& line : lines) {
            expected += line + (lineBreak == lbLf ? "\n" : "\r\n");
        }
        // The line lengths are random, so this makes sure the output really spans several blocks;
        // with a larger block size the test fails here instead of quietly covering less.
        ASSERT_GT(expected.size(), 5 * TBlockPump::BlockSize);
        for (const TWay way :
             {TWay{"WriteLine", false, SIZE_MAX}, TWay{"WriteLineBytes", true, SIZE_MAX},
              TWay{"behind from start", true, 0}, TWay{"behind after 7 lines", true, 7},
              TWay{"behind, WriteLine", false, 0}, TWay{"behind, break set late", true, 0, true}}) {
            SCOPED_TRACE(::testing::Message()
                         << way.Name << (lineBreak == lbLf ? ", LF" : ", CR LF"));
            const std::string path = Folder.Path(std::string(way.Name) + ".txt");
            TTextLineFile file;
            if (!way.BreakSetLate) {
                file.SetLineBreak(lineBreak);
            }
            file.OpenRewrite(path);
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (i == way.BehindFrom) {
                    file.EnableWriteBehind();
                    if (way.BreakSetLate) {
                        // No line has been written yet, so every break must follow this setting.
                        // The LF round is the telling one, since CR LF is what a file uses when
                        // nothing is set.
                        file.SetLineBreak(lineBreak);
                    }
                }
                if (way.Bytes) {
                    file.WriteLineBytes(lines[i]);
                } else {
                    file.WriteLine(DecodeLine(lines[i]));
                }
            }
            file.Close();
            // Compared inside EXPECT_TRUE so that a failure does not print both long byte strings.
            EXPECT_TRUE(ReadBytes(path) == expected);
        }
    }
}

TEST_F(TTextLineWrite, WriteBehindAppendsAfterOldContent) {
    const std::string path = Folder.Path("append.txt");
    WriteBytes(path, "old\r\n" + Marker);
    const auto lines = RandomLines(1500, 11);
    // The expected text starts without the marker, which OpenAppend cuts before write-behind adds
    // its first byte.
    std::string expected = "old\r\n";
    TTextLineFile file;
    file.OpenAppend(path);
    file.EnableWriteBehind();
    for (const auto& line : lines) {
        file.WriteLineBytes(line);
        expected += line + "\r\n";
    }
    file.Close();
    EXPECT_TRUE(ReadBytes(path) == expected);
}

// Standard output through a real pipe: written on Close, and the stream stays open afterwards.
TEST_F(TTextLineWrite, EmptyPathWritesStandardOutput) {
    TTestPipe pipe;
    bool stillOpen = false;
    {
        const TStandardRedirect redirect(TStandard::Output, pipe.WriteEnd());
        TTextLineFile file;
        file.OpenRewrite("");
        file.WriteLine(u"one");
        file.WriteLine(u"two");
        file.Close();
        // The result is kept and checked after the redirect has ended, so that no failure report
        // goes into the pipe. The "!" must arrive behind both lines.
        stillOpen = WriteToStandardOutput("!");
    }
    // A pipe's reader meets the end of input only when the write ends are closed, so this comes
    // before ReadAll.
    pipe.CloseWriteEnd();
    EXPECT_TRUE(stillOpen) << "Close must leave standard output open";
    EXPECT_EQ(pipe.ReadAll(), "one\r\ntwo\r\n!");
}

} // namespace
