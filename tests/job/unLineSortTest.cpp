// The order of a run's lines, against a plain model: std::sort on the decoded UTF-16 lines with
// a comparator stating the order (code units; when case is ignored, first the folded line).

#include "job/unLineSort.h"

#include "textlines/unLineModel.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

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
        TOrderCase{"abcdefghijklmnopq", "ABCDEFGHIJKLMNOPr", 1, -1}));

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
    for (const auto& line : lines) {
        table.Add(line);
    }
    table.Seal();
    const std::atomic<bool> aborted{false};
    SortLineRecords(table.Records(), caseSensitive, aborted, threads);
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
    for (const auto& line : lines) {
        table.Add(line);
    }
    table.Seal();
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

INSTANTIATE_TEST_SUITE_P(Runs, TSortLineRecords,
                         ::testing::Values(TSortCase{true, 1}, TSortCase{true, 2},
                                           TSortCase{false, 1}, TSortCase{false, 2}),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param.CaseSensitive ? "CaseSensitive"
                                                                             : "IgnoreCase") +
                                    std::to_string(testInfo.param.Threads) + "Threads";
                         });

TEST(TSortLineRecordsAbort, AbortAlreadySetLeavesRecordsAlone) {
    std::mt19937 random(9);
    const auto lines = RandomLines(random, 3000);
    TLineTable table;
    for (const auto& line : lines) {
        table.Add(line);
    }
    table.Seal();
    const std::atomic<bool> aborted{true};
    SortLineRecords(table.Records(), true, aborted, 2);
    std::vector<std::string> after;
    for (const auto& record : table.Records()) {
        after.emplace_back(record.View());
    }
    EXPECT_EQ(after, lines);
}

TEST(TSortLineRecordsAbort, EmptyAndSingleTables) {
    const std::atomic<bool> aborted{false};
    SortLineRecords({}, true, aborted, 2);
    TLineTable table;
    table.Add("only");
    table.Seal();
    SortLineRecords(table.Records(), false, aborted, 2);
    EXPECT_EQ(table.Records()[0].View(), "only");
}

} // namespace
