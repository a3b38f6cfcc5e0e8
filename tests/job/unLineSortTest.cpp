// The order of a run's lines, against a plain model: std::sort on the decoded UTF-16 lines with
// a comparator stating the order (code units; when case is ignored, first the folded line).

#include "job/unLineSort.h"

#include "textlines/unLineModel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <thread>

namespace {

int Sign(int value) {
    return (value > 0) - (value < 0);
}

struct TOrderCase {
    std::string A;
    std::string B;
    int CaseSensitive;   // sign of the comparison in a case-sensitive run
    int CaseInsensitive; // and in a run that ignores case
};

class TLineRecordOrder : public ::testing::TestWithParam<TOrderCase> {};

TEST_P(TLineRecordOrder, MatchesTable) {
    const auto& c = GetParam();
    TLineTable table;
    table.Add(c.A);
    table.Add(c.B);
    table.Seal();
    const auto records = table.Records();
    EXPECT_EQ(Sign(CompareLineRecords(records[0], records[1], true)), c.CaseSensitive);
    EXPECT_EQ(Sign(CompareLineRecords(records[1], records[0], true)), -c.CaseSensitive);
    EXPECT_EQ(Sign(CompareLineRecords(records[0], records[1], false)), c.CaseInsensitive);
    EXPECT_EQ(Sign(CompareLineRecords(records[1], records[0], false)), -c.CaseInsensitive);
}

const std::string Prefix = "a long shared prefix of lines ";

INSTANTIATE_TEST_SUITE_P(
    Pairs, TLineRecordOrder,
    ::testing::Values(
        TOrderCase{"APPLE", "Apple", -1, -1}, TOrderCase{"Apple", "apple", -1, -1},
        TOrderCase{"apple", "Banana", 1, -1}, TOrderCase{"[", "a", -1, 1},
        TOrderCase{"Z", "a", -1, 1}, TOrderCase{"`", "A", 1, 1}, TOrderCase{"", "a", -1, -1},
        TOrderCase{"", "", 0, 0}, TOrderCase{"a", std::string("a\0", 2), -1, -1},
        TOrderCase{"\xC4", "\xE4", -1, -1}, TOrderCase{"z", "\xE4", -1, -1},
        // 0x80 is U+20AC, 0xFF is U+00FF: the code page decides, not the byte.
        TOrderCase{"\xFF", "\x80", -1, -1}, TOrderCase{"\x9F", "\x80", -1, -1},
        TOrderCase{"\x81", "\xA0", -1, -1}, TOrderCase{Prefix + "B", Prefix + "a", -1, 1},
        TOrderCase{Prefix + "x", Prefix + "x", 0, 0},
        TOrderCase{Prefix + "X", Prefix + "x", -1, -1}, TOrderCase{Prefix, Prefix + "x", -1, -1},
        TOrderCase{"exactly15bytes!", "exactly15bytes!x", -1, -1},
        TOrderCase{"exactly15bytes!", "EXACTLY15BYTES!", 1, 1},
        TOrderCase{"abcdefghijklmnopq", "ABCDEFGHIJKLMNOPQ", 1, 1},
        TOrderCase{"abcdefghijklmnopq", "ABCDEFGHIJKLMNOPr", 1, -1},
        // The 7 bytes a long line keeps in its record agree; the lines differ right after.
        TOrderCase{"abcdefgB shared tail", "abcdefga shared tail", -1, 1},
        TOrderCase{"abcdefg_ shared tail", "abcdefgA shared tail", 1, 1},
        // A long and a short line that agree as far as the short one goes, and across the
        // 8-byte words compared at once.
        TOrderCase{"abcdefgh", "abcdefghijklmnopqrst", -1, -1},
        TOrderCase{"abcdefghijklmno", "ABCDEFGHIJKLMNOp", 1, -1},
        // Equal ignoring case, told apart only far along: the case-insensitive tie looks at the
        // first byte that differs exactly.
        TOrderCase{Prefix + Prefix + "tail", Prefix + Prefix + "Tail", 1, 1},
        TOrderCase{"A" + Prefix + "tail", "a" + Prefix + "TAIL", -1, -1},
        // Bytes next to the letters, which folding must not touch.
        TOrderCase{Prefix + "@", Prefix + "`", -1, -1},
        TOrderCase{Prefix + "[", Prefix + "{", -1, -1},
        // High bytes whose low seven bits are a lower-case letter, in a word compared at once.
        TOrderCase{"\xE1" + Prefix, "\xC1" + Prefix, 1, 1},
        TOrderCase{"x\xFAyz", "x\xDAyz", 1, 1}));

// Lines rich in what the order must get right: both letter cases, the six signs between the
// upper and the lower letters, NUL, bytes whose code units are far from their values, empty
// lines, and long lines that share long prefixes.
std::vector<std::string> RandomLines(std::mt19937& random, std::size_t count) {
    static const std::string alphabet("aAbBzZ[`_{\0\x80\x81\x9F\xA0\xC4\xE4\xFF 9", 20);
    static const std::vector<std::string> prefixes = {"",
                                                      "",
                                                      "",
                                                      "shared prefix longer than a record ",
                                                      "SHARED PREFIX LONGER THAN A RECORD ",
                                                      "fifteen bytes!!",
                                                      "sixteen bytes!!!"};
    std::uniform_int_distribution<std::size_t> pickPrefix(0, prefixes.size() - 1);
    std::uniform_int_distribution<std::size_t> pickByte(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 20);
    std::vector<std::string> lines(count);
    for (auto& line : lines) {
        line = prefixes[pickPrefix(random)];
        for (int n = length(random); n > 0; --n) {
            line.push_back(alphabet[pickByte(random)]);
        }
    }
    return lines;
}

// Fills the table with the lines, in their order, and ends the adding.
void AddAll(TLineTable& table, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        table.Add(line);
    }
    table.Seal();
}

std::vector<std::string> SortedByModel(const std::vector<std::string>& lines, bool caseSensitive) {
    struct TKeyed {
        std::u16string Folded; // compared first when case is ignored
        std::u16string Exact;
        const std::string* Line;
    };
    std::vector<TKeyed> keyed;
    for (const auto& line : lines) {
        const std::u16string exact = model::Decode(line);
        keyed.push_back({caseSensitive ? std::u16string() : model::Fold(exact), exact, &line});
    }
    std::sort(keyed.begin(), keyed.end(), [](const TKeyed& a, const TKeyed& b) {
        return a.Folded != b.Folded ? a.Folded < b.Folded : a.Exact < b.Exact;
    });
    std::vector<std::string> sorted;
    for (const auto& item : keyed) {
        sorted.push_back(*item.Line);
    }
    return sorted;
}

std::vector<std::string> SortedByEngine(const std::vector<std::string>& lines, bool caseSensitive,
                                        unsigned threads) {
    TLineTable table;
    AddAll(table, lines);
    const std::atomic<bool> aborted{false};
    EXPECT_TRUE(
        SortLineRecords(table.Records(), caseSensitive, aborted, threads, table.SharedPrefix()));
    std::vector<std::string> sorted;
    for (const auto& record : table.Records()) {
        sorted.emplace_back(record.View());
    }
    return sorted;
}

struct TSortCase {
    bool CaseSensitive;
    unsigned Threads;
};

class TSortLineRecords : public ::testing::TestWithParam<TSortCase> {};

TEST_P(TSortLineRecords, AgreesWithModelOnRandomLines) {
    const auto [caseSensitive, threads] = GetParam();
    std::mt19937 random(caseSensitive ? 17u : 29u);
    for (const std::size_t count : {2u, 3u, 10u, 25u, 100u, 1000u, 5000u}) {
        for (int round = 0; round < 3; ++round) {
            const auto lines = RandomLines(random, count);
            ASSERT_EQ(SortedByEngine(lines, caseSensitive, threads),
                      SortedByModel(lines, caseSensitive))
                << count << " lines, round " << round;
        }
    }
}

TEST_P(TSortLineRecords, AgreesWithModelOnCompareLineRecords) {
    const auto [caseSensitive, threads] = GetParam();
    std::mt19937 random(threads * 7u + (caseSensitive ? 1u : 0u));
    const auto lines = RandomLines(random, 400);
    TLineTable table;
    AddAll(table, lines);
    const auto records = table.Records();
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const auto a = model::Decode(lines[i]);
        const auto b = model::Decode(lines[i + 1]);
        const int expected = model::Before(a, b, caseSensitive)   ? -1
                             : model::Before(b, a, caseSensitive) ? 1
                                                                  : 0;
        ASSERT_EQ(Sign(CompareLineRecords(records[i], records[i + 1], caseSensitive)), expected)
            << i;
    }
}

// Enough lines in one bucket that the sort shares its work among threads.
TEST_P(TSortLineRecords, AgreesWithModelOnLargeBuckets) {
    const auto [caseSensitive, threads] = GetParam();
    std::mt19937 random(5);
    std::uniform_int_distribution<int> second(0, 1);
    std::uniform_int_distribution<int> rest(0, 99999);
    std::vector<std::string> lines(70000);
    for (auto& line : lines) {
        line = "k";
        line += second(random) == 0 ? 'x' : 'X';
        line += std::to_string(rest(random));
    }
    ASSERT_EQ(SortedByEngine(lines, caseSensitive, threads), SortedByModel(lines, caseSensitive));
}

// Every spelling of one word, many times over: ties only the code-unit order can break.
TEST_P(TSortLineRecords, SpellingsOfOneWordStandInCodeUnitOrder) {
    const auto [caseSensitive, threads] = GetParam();
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) {
        for (const char* word : {"apple", "Apple", "APPLE", "aPPle", "banana", "BANANA"}) {
            lines.emplace_back(word);
        }
    }
    std::mt19937 random(3);
    std::shuffle(lines.begin(), lines.end(), random);
    const auto sorted = SortedByEngine(lines, caseSensitive, threads);
    EXPECT_EQ(sorted, SortedByModel(lines, caseSensitive));
    if (!caseSensitive) {
        EXPECT_EQ(sorted.front(), "APPLE");
        EXPECT_EQ(sorted[200], "Apple");
        EXPECT_EQ(sorted[400], "aPPle");
        EXPECT_EQ(sorted[600], "apple");
    }
}

// Lines on both sides of the longest length a record holds itself, which share a long body
// and differ near its end, in letter case too.
TEST_P(TSortLineRecords, AgreesWithModelAroundTheRecordLengthLimit) {
    const auto [caseSensitive, threads] = GetParam();
    std::mt19937 random(11);
    const std::string body(TLineRecord::MaxPackedSize - 6, 'h');
    std::uniform_int_distribution<int> extra(0, 12);
    std::uniform_int_distribution<std::size_t> pick(0, 3);
    std::vector<std::string> lines(200);
    for (auto& line : lines) {
        line = body;
        for (int n = extra(random); n > 0; --n) {
            line.push_back("hHiI"[pick(random)]);
        }
    }
    ASSERT_EQ(SortedByEngine(lines, caseSensitive, threads), SortedByModel(lines, caseSensitive));
}

INSTANTIATE_TEST_SUITE_P(Runs, TSortLineRecords,
                         ::testing::Values(TSortCase{true, 1}, TSortCase{true, 2},
                                           TSortCase{false, 1}, TSortCase{false, 2}),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param.CaseSensitive ? "CaseSensitive"
                                                                             : "IgnoreCase") +
                                    std::to_string(testInfo.param.Threads) + "Threads";
                         });

// Tables shaped to reach each way the sort can take: prefixes passed over in one step, small
// buckets compared from their depth, and ties of runs that ignore case broken from where the
// spellings stop being the same byte for byte.
using TShapeMaker = std::vector<std::string> (*)(std::mt19937& random, std::size_t count);

std::string RandomText(std::mt19937& random, std::size_t length, std::string_view alphabet) {
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text(length, ' ');
    for (auto& c : text) {
        c = alphabet[pick(random)];
    }
    return text;
}

// Each ASCII letter in upper or lower case at random.
std::string RandomCase(std::mt19937& random, std::string text) {
    std::uniform_int_distribution<int> coin(0, 1);
    for (auto& c : text) {
        if (std::isalpha(static_cast<unsigned char>(c)) != 0 && coin(random) == 1) {
            c = static_cast<char>(c ^ 0x20);
        }
    }
    return text;
}

// Letters next to the signs between the upper and the lower letters, and bytes whose code
// units are far from their values: the bytes where folding changes the order.
constexpr std::string_view FoldingBytes("aAbBzZ_[`{@\x80\x9F\xE1\xC1", 15);

std::size_t Pick(std::mt19937& random, std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

// Equal up to a long shared prefix, then different at a byte whose order changes once case is
// ignored ("B" before "a", but "A" before "B").
std::vector<std::string> FoldDecidesAfterPrefix(std::mt19937& random, std::size_t count) {
    const std::string prefix = RandomText(random, Pick(random, 1, 70), "kK-");
    std::vector<std::string> lines(count);
    for (auto& line : lines) {
        line = prefix + RandomText(random, 1, FoldingBytes) +
               RandomText(random, Pick(random, 0, 3), FoldingBytes);
    }
    return lines;
}

// A bucket whose shared prefix ends exactly where some of its lines end.
std::vector<std::string> PrefixEndsAtLineEnd(std::mt19937& random, std::size_t count) {
    const std::string prefix = RandomText(random, Pick(random, 1, 40), "pP");
    std::vector<std::string> lines(count);
    for (auto& line : lines) {
        line = prefix;
        if (Pick(random, 0, 3) != 0) {
            line += RandomText(random, Pick(random, 1, 20), FoldingBytes);
        }
    }
    return lines;
}

// Lines that are prefixes of each other, across the 7 bytes a long line keeps in its record,
// the 15 of a short line and the 8-byte words compared at once.
std::vector<std::string> PrefixChains(std::mt19937& random, std::size_t count) {
    const std::string chain = RandomText(random, 70, "abAB");
    std::vector<std::string> lines(count);
    for (auto& line : lines) {
        line = chain.substr(0, Pick(random, 0, chain.size()));
        if (Pick(random, 0, 4) == 0) {
            line = RandomCase(random, line);
        }
    }
    return lines;
}

// Long lines that share the 7 bytes kept in their records and differ right after, among short
// lines that share them too.
std::vector<std::string> SharedRecordPrefix(std::mt19937& random, std::size_t count) {
    std::vector<std::string> lines(count);
    for (auto& line : lines) {
        line = "Prefix7" + RandomText(random, 1, FoldingBytes) +
               RandomText(random, Pick(random, 0, 25), "xyXY");
    }
    return lines;
}

// Short and long lines in one bucket, of every length from 0 to 40.
std::vector<std::string> MixedLengths(std::mt19937& random, std::size_t count) {
    std::vector<std::string> lines(count);
    for (auto& line : lines) {
        line = "m" + RandomText(random, Pick(random, 0, 40), "mMnN\xE1");
    }
    return lines;
}

// Spellings of a few lines that share a long prefix: some differ in case only after it, some
// inside it too, so the exact order starts at different depths.
std::vector<std::string> CaseBeyondPrefix(std::mt19937& random, std::size_t count) {
    const std::string prefix = RandomText(random, Pick(random, 8, 60), "abcxyz/");
    std::vector<std::string> words;
    for (int i = 0; i < 4; ++i) {
        words.push_back(RandomText(random, Pick(random, 1, 12), "abcXYZ"));
    }
    std::vector<std::string> lines(count);
    for (auto& line : lines) {
        const std::string& word = words[Pick(random, 0, words.size() - 1)];
        line = Pick(random, 0, 3) == 0 ? RandomCase(random, prefix) + word
                                       : prefix + RandomCase(random, word);
    }
    return lines;
}

// Near-identical long lines: a long shared body and a tail of two bytes.
std::vector<std::string> NearIdenticalLong(std::mt19937& random, std::size_t count) {
    const std::string body = RandomText(random, Pick(random, 100, 700), "lLmM ");
    std::vector<std::string> lines(count);
    for (auto& line : lines) {
        line = body + RandomText(random, 2, FoldingBytes);
    }
    return lines;
}

// Long lines made of words from a small list, some of them longer than the eight bytes a bucket
// keeps of each line, so that buckets share a word past those bytes; with copies and other
// spellings of whole lines, and lines that end inside a word.
std::vector<std::string> WordsPastTheKeys(std::mt19937& random, std::size_t count) {
    static const std::vector<std::string> words = {"a",
                                                   "Zebra",
                                                   "zebra",
                                                   "q_",
                                                   "extraordinary",
                                                   "EXTRAORDI",
                                                   "extraordinarily",
                                                   "b[`{",
                                                   "\xE1\xC1"
                                                   "ab",
                                                   "longwordlongword"};
    std::vector<std::string> lines;
    while (lines.size() < count) {
        if (!lines.empty() && Pick(random, 0, 5) == 0) {
            const std::string& earlier = lines[Pick(random, 0, lines.size() - 1)];
            lines.push_back(Pick(random, 0, 1) == 0 ? earlier : RandomCase(random, earlier));
            continue;
        }
        std::string line = "https://";
        for (std::size_t n = Pick(random, 1, 6); n > 0; --n) {
            line += words[Pick(random, 0, words.size() - 1)] + "/";
        }
        line.resize(Pick(random, 8, line.size()));
        lines.push_back(line);
    }
    return lines;
}

struct TShape {
    const char* Name;
    TShapeMaker Make;
};

struct TShapeCase {
    TShape Shape;
    bool CaseSensitive;
    unsigned Threads;
};

class TSortShapes : public ::testing::TestWithParam<TShapeCase> {};

TEST_P(TSortShapes, AgreeWithModel) {
    const auto& [shape, caseSensitive, threads] = GetParam();
    std::mt19937 random(caseSensitive ? 41u : 43u);
    // Around the size up to which buckets are sorted by comparisons, and far beyond it.
    for (const std::size_t count : {2u, 3u, 24u, 25u, 26u, 300u, 5000u}) {
        for (int round = 0; round < 4; ++round) {
            const auto lines = shape.Make(random, count);
            ASSERT_EQ(SortedByEngine(lines, caseSensitive, threads),
                      SortedByModel(lines, caseSensitive))
                << count << " lines, round " << round;
        }
    }
}

constexpr std::array<TShape, 8> Shapes = {{
    {"FoldDecidesAfterPrefix", FoldDecidesAfterPrefix},
    {"PrefixEndsAtLineEnd", PrefixEndsAtLineEnd},
    {"PrefixChains", PrefixChains},
    {"SharedRecordPrefix", SharedRecordPrefix},
    {"MixedLengths", MixedLengths},
    {"CaseBeyondPrefix", CaseBeyondPrefix},
    {"NearIdenticalLong", NearIdenticalLong},
    {"WordsPastTheKeys", WordsPastTheKeys},
}};

std::vector<TShapeCase> ShapeCases() {
    std::vector<TShapeCase> cases;
    for (const auto& shape : Shapes) {
        for (const bool caseSensitive : {true, false}) {
            for (const unsigned threads : {1u, 2u}) {
                cases.push_back({shape, caseSensitive, threads});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, TSortShapes, ::testing::ValuesIn(ShapeCases()),
                         [](const auto& testInfo) {
                             const auto& c = testInfo.param;
                             return std::string(c.Shape.Name) +
                                    (c.CaseSensitive ? "_CaseSensitive" : "_IgnoreCase") +
                                    std::to_string(c.Threads) + "Threads";
                         });

// Buckets of long lines large enough to be shared among the threads, which leave their keys
// behind when they hand a bucket on.
TEST_P(TSortLineRecords, AgreesWithModelOnLargeBucketsOfLongLines) {
    const auto [caseSensitive, threads] = GetParam();
    std::mt19937 random(23);
    const auto lines = WordsPastTheKeys(random, 150000);
    ASSERT_EQ(SortedByEngine(lines, caseSensitive, threads), SortedByModel(lines, caseSensitive));
}

// Tables large enough that the first pass over them is shared among the threads, each thread
// moving the records of its own stripes and the rest placed in later rounds: random lines, one
// bucket holding most of the table (its stripes fill at very different speeds), and many lines
// that end at the first byte or differ there in case only; on two, three and eight threads.
TEST(TSortSharedTopPass, AgreesWithModel) {
    std::mt19937 random(47);
    struct TTopShape {
        const char* Name;
        std::vector<std::string> Lines;
    };
    std::vector<TTopShape> shapes;
    shapes.push_back({"random lines", RandomLines(random, 200000)});
    std::vector<std::string> skewed = RandomLines(random, 180000);
    for (std::size_t i = 0; i < skewed.size(); ++i) {
        if (i % 10 != 0) {
            skewed[i].insert(0, 1, i % 3 == 0 ? 'A' : 'a');
        }
    }
    shapes.push_back({"one bucket holding most", std::move(skewed)});
    std::vector<std::string> short1(150000);
    for (auto& line : short1) {
        line = RandomText(random, Pick(random, 0, 2), FoldingBytes);
    }
    shapes.push_back({"lines of up to two bytes", std::move(short1)});
    for (const auto& [name, lines] : shapes) {
        for (const bool caseSensitive : {true, false}) {
            const auto expected = SortedByModel(lines, caseSensitive);
            for (const unsigned threads : {2u, 3u, 8u}) {
                SCOPED_TRACE(::testing::Message()
                             << name << (caseSensitive ? ", case-sensitive" : ", ignoring case")
                             << ", " << threads << " threads");
                ASSERT_EQ(SortedByEngine(lines, caseSensitive, threads), expected);
            }
            // The first pass on more threads than the sort goes on with, as the job sorts.
            TLineTable table;
            AddAll(table, lines);
            const std::atomic<bool> aborted{false};
            TLineSorting sorting(table.Records(), caseSensitive, aborted, 1, table.SharedPrefix(),
                                 4);
            ASSERT_TRUE(sorting.Finish());
            std::vector<std::string> sorted;
            for (const auto& record : table.Records()) {
                sorted.emplace_back(record.View());
            }
            ASSERT_EQ(sorted, expected) << name << ", one thread after a first pass on four";
        }
    }
}

// What the sort tells as its sorted front is in its final place already: the records taken from
// there while the sort goes on are the records of the sorted table, in its order.
TEST_P(TSortLineRecords, SortedFrontHoldsFinalRecords) {
    const auto [caseSensitive, threads] = GetParam();
    std::mt19937 random(caseSensitive ? 31u : 37u);
    std::vector<std::string> lines = WordsPastTheKeys(random, 100000);
    for (const auto& line : RandomLines(random, 100000)) {
        lines.push_back(line);
    }
    TLineTable table;
    AddAll(table, lines);
    const std::atomic<bool> aborted{false};
    std::vector<std::string> taken;
    std::size_t fronts = 0;
    {
        TLineSorting sorting(table.Records(), caseSensitive, aborted, threads);
        for (std::size_t known = 0; known < lines.size();) {
            const std::size_t front = sorting.SortedFront(known);
            ASSERT_GT(front, known) << "the sort ended before the whole table was in order";
            for (; known < front; ++known) {
                taken.emplace_back(table.Records()[known].View());
            }
            ++fronts;
        }
        EXPECT_TRUE(sorting.Finish());
    }
    EXPECT_TRUE(taken == SortedByModel(lines, caseSensitive));
    if (threads > 1) {
        EXPECT_GT(fronts, 1u) << "the front moved only once, at the end of the sort";
    }
}

TEST(TSortLineRecordsAbort, AbortAlreadySetLeavesRecordsAlone) {
    std::mt19937 random(9);
    const auto lines = RandomLines(random, 3000);
    TLineTable table;
    AddAll(table, lines);
    const std::atomic<bool> aborted{true};
    EXPECT_FALSE(SortLineRecords(table.Records(), true, aborted, 2));
    std::vector<std::string> after;
    for (const auto& record : table.Records()) {
        after.emplace_back(record.View());
    }
    EXPECT_EQ(after, lines);
}

TEST(TSortLineRecordsAbort, EmptyAndSingleTables) {
    const std::atomic<bool> aborted{false};
    EXPECT_TRUE(SortLineRecords({}, true, aborted, 2));
    TLineTable table;
    table.Add("only");
    table.Seal();
    EXPECT_TRUE(SortLineRecords(table.Records(), false, aborted, 2));
    EXPECT_EQ(table.Records()[0].View(), "only");
}

// A fingerprint of the records as a set: the sum of a hash of each record's 16 bytes does not
// depend on their order, and a record lost or doubled changes it.
std::uint64_t SetFingerprint(std::span<const TLineRecord> records) {
    std::uint64_t sum = 0;
    for (const auto& record : records) {
        std::array<std::uint64_t, 2> words{};
        std::memcpy(words.data(), &record, sizeof record);
        std::uint64_t z = words[0] * 0x9E3779B97F4A7C15 ^ words[1];
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        sum += z ^ (z >> 31);
    }
    return sum;
}

// After an abort the sorted front stops where it was: the write phase takes no record that the
// sort did not put in its place.
TEST(TSortLineRecordsAbort, SortedFrontStopsAtAnAbort) {
    std::mt19937 random(19);
    const auto lines = WordsPastTheKeys(random, 200000);
    TLineTable table;
    AddAll(table, lines);
    std::atomic<bool> aborted{false};
    TLineSorting sorting(table.Records(), false, aborted, 2);
    const std::size_t before = sorting.SortedFront(0);
    aborted.store(true);
    if (sorting.Finish()) {
        GTEST_SKIP() << "the whole table was sorted before the abort came";
    }
    EXPECT_LE(sorting.SortedFront(before), before);
}

// An abort may come in the middle of a pass that moves records between buckets: whenever it
// comes, the records left behind are the same as before, each once. The moments are spread
// over the time a whole sort of the table takes here.
TEST(TSortLineRecordsAbort, AbortAtAnyMomentKeepsEveryRecord) {
    using TMicroseconds = std::chrono::microseconds;
    std::mt19937 random(13);
    // A table sorted as it always was, and one whose first pass is shared among the threads.
    for (const std::size_t size : {std::size_t{100000}, std::size_t{300000}}) {
        SCOPED_TRACE(::testing::Message() << size << " lines");
        TLineTable table;
        AddAll(table, RandomLines(random, size));
        const std::vector<TLineRecord> original(table.Records().begin(), table.Records().end());
        const std::uint64_t expected = SetFingerprint(original);
        // Sorts a copy of the table's records, aborted after the delay, and tells how long it took.
        const auto sortCopy = [&original](std::optional<TMicroseconds> abortAfter,
                                          TMicroseconds& took) {
            std::vector<TLineRecord> records = original;
            std::atomic<bool> aborted{false};
            std::thread aborter;
            if (abortAfter) {
                aborter = std::thread([&aborted, delay = *abortAfter] {
                    std::this_thread::sleep_for(delay);
                    aborted.store(true);
                });
            }
            const auto start = std::chrono::steady_clock::now();
            SortLineRecords(records, false, aborted, 2);
            took =
                std::chrono::duration_cast<TMicroseconds>(std::chrono::steady_clock::now() - start);
            if (aborter.joinable()) {
                aborter.join();
            }
            return records;
        };
        TMicroseconds whole{};
        ASSERT_EQ(SetFingerprint(sortCopy(std::nullopt, whole)), expected);
        constexpr int Moments = 32;
        for (int moment = 0; moment < Moments; ++moment) {
            TMicroseconds took{};
            ASSERT_EQ(SetFingerprint(sortCopy(whole * moment / Moments, took)), expected)
                << "abort after " << moment << "/" << Moments << " of a whole sort";
        }
    }
}

class TSortHugeBucket : public ::testing::TestWithParam<TSortCase> {};

// Two lines of 8 MiB that differ only in their last byte, each standing in the table 100000
// times (the records share the two texts): the one pass over the prefix they share reads more
// than a terabyte, so only an abort looked at inside that pass ends the sort soon.
TEST_P(TSortHugeBucket, AbortStopsThePassOverItsSharedPrefix) {
    using namespace std::chrono_literals;
    const auto [caseSensitive, threads] = GetParam();
    const std::string body(std::size_t{8} << 20, 'q');
    TLineTable table;
    table.Add(body + "a");
    table.Add(body + "B");
    table.Seal();
    const auto texts = table.Records();
    std::vector<TLineRecord> records;
    for (std::size_t i = 0; i < 200000; ++i) {
        records.push_back(texts[i % 2]);
    }
    std::atomic<bool> aborted{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread aborter([&aborted] {
        std::this_thread::sleep_for(50ms);
        aborted.store(true);
    });
    const bool completed = SortLineRecords(records, caseSensitive, aborted, threads);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    aborter.join();
    EXPECT_FALSE(completed) << "the abort was not honoured";
    EXPECT_LT(elapsed, 60s) << "a safety limit far below the minutes of the whole pass";
    // Whatever order the sort left, every record is still there once.
    const auto first = std::count_if(records.begin(), records.end(), [&](const auto& record) {
        return record.Data() == texts[0].Data();
    });
    const auto second = std::count_if(records.begin(), records.end(), [&](const auto& record) {
        return record.Data() == texts[1].Data();
    });
    EXPECT_EQ(first, 100000);
    EXPECT_EQ(second, 100000);
}

INSTANTIATE_TEST_SUITE_P(Runs, TSortHugeBucket,
                         ::testing::Values(TSortCase{true, 1}, TSortCase{false, 2}),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param.CaseSensitive ? "CaseSensitive"
                                                                             : "IgnoreCase") +
                                    std::to_string(testInfo.param.Threads) + "Threads";
                         });

} // namespace
