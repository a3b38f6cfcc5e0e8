// The job's line table: growth in steps of 20000 records that never move, the exact cut by Seal,
// and records that give back every line as it was stored, short, at the 15/16-byte boundary,
// long, and beyond the longest length a record holds itself.

#include "job/unLineTable.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

std::string LineNumber(std::size_t i) {
    return "line " + std::to_string(i);
}

class TLineTableGrowth : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TLineTableGrowth, GrowsInStepsAndSealsToExactSize) {
    const std::size_t count = GetParam();
    TLineTable table;
    EXPECT_EQ(table.Size(), 0u);
    const TLineRecord* first = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        table.Add(LineNumber(i));
        const std::size_t size = i + 1;
        ASSERT_EQ(table.Size(), size);
        ASSERT_EQ(table.Capacity(), (size + TLineTable::GrowthStep - 1) / TLineTable::GrowthStep *
                                        TLineTable::GrowthStep)
            << "after " << size << " lines";
        if (i == 0) {
            first = table.Records().data();
        }
        ASSERT_EQ(table.Records().data(), first) << "records never move";
    }
    table.Seal();
    const auto records = table.Records();
    ASSERT_EQ(records.size(), count);
    EXPECT_LE(table.Capacity(), count) << "cut to its exact length";
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(records[i].View(), LineNumber(i)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, TLineTableGrowth,
                         ::testing::Values(std::size_t{1}, std::size_t{19999}, std::size_t{20000},
                                           std::size_t{20001}, std::size_t{40000},
                                           std::size_t{40001}));

TEST(TLineTable, EmptyTableSealsEmpty) {
    TLineTable table;
    EXPECT_EQ(table.Capacity(), 0u);
    table.Seal();
    EXPECT_TRUE(table.Records().empty());
}

std::string Pattern(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string line(size, '\0');
    for (auto& c : line) {
        c = static_cast<char>(byte(random));
    }
    return line;
}

// The memory a budget is held against is what the lines take, records and text, not the
// room the text store has taken ahead: a budget below one text chunk must still hold many lines.
TEST(TLineTable, MemoryUsedIsWhatTheLinesTake) {
    TLineTable table;
    std::size_t expected = 0;
    for (const std::size_t size : {std::size_t{3}, std::size_t{15}, std::size_t{16},
                                   std::size_t{1000}, std::size_t{65535}}) {
        table.Add(std::string(size, 'x'));
        expected += sizeof(TLineRecord) + (size > TLineRecord::InlineCapacity ? size : 0);
        EXPECT_EQ(table.MemoryUsed(), expected) << size;
    }
    // A long line the same as the one before it shares that line's text; one that differs from
    // it in its last byte only has text of its own.
    table.Add(std::string(65535, 'x'));
    expected += sizeof(TLineRecord);
    EXPECT_EQ(table.MemoryUsed(), expected);
    table.Add(std::string(65534, 'x') + 'z');
    expected += sizeof(TLineRecord) + 65535;
    EXPECT_EQ(table.MemoryUsed(), expected);
    // A line too long for its record's length field also keeps its length in front of its text.
    table.Add(std::string(70000, 'y'));
    EXPECT_GE(table.MemoryUsed(), expected + sizeof(TLineRecord) + 70000);
    EXPECT_LE(table.MemoryUsed(), expected + sizeof(TLineRecord) + 70000 + 16);
    table.Clear();
    EXPECT_EQ(table.MemoryUsed(), 0u);
}

// Every length from 0 to 40, with every byte value (0x00 and 0xFF too), and lines long enough to
// need chunks of their own.
TEST(TLineTable, RecordsGiveBackEveryLine) {
    std::vector<std::string> lines;
    for (std::size_t size = 0; size <= 40; ++size) {
        lines.push_back(Pattern(size, static_cast<unsigned>(size)));
        lines.push_back(std::string(size, '\xFF'));
        lines.push_back(std::string(size, '\0'));
    }
    lines.push_back(Pattern(5000, 1));
    lines.push_back(Pattern(300000, 2)); // larger than a quarter of a text chunk
    lines.push_back("after the huge line");
    for (int i = 0; i < 3000; ++i) {
        lines.push_back(
            Pattern(1000 + static_cast<std::size_t>(i % 7), 100u + static_cast<unsigned>(i)));
    }
    lines.push_back(Pattern(600000, 3));
    lines.push_back(Pattern(16, 4));
    // Around the longest length a record holds itself, and lines of some 60 KiB that fill the
    // text store's chunks to their last bytes.
    for (const std::size_t size : {65534u, 65535u, 65536u, 65537u}) {
        lines.push_back(Pattern(size, static_cast<unsigned>(size)));
    }
    for (unsigned i = 0; i < 40; ++i) {
        lines.push_back(Pattern(61000 + i * 97, 200u + i));
        lines.push_back(Pattern(17, 300u + i));
    }

    // Long lines repeated side by side, and ones that differ from the line before them in one
    // byte only, packed and headed.
    for (const std::size_t size : {16u, 300u, 70000u}) {
        const std::string line = Pattern(size, static_cast<unsigned>(size));
        std::string last = line;
        last.back() = static_cast<char>(last.back() ^ 1);
        std::string first = line;
        first.front() = static_cast<char>(first.front() ^ 1);
        lines.insert(lines.end(), {line, line, line, last, line, first, first});
    }

    TLineTable table;
    for (const auto& line : lines) {
        table.Add(line);
    }
    table.Seal();
    const auto records = table.Records();
    ASSERT_EQ(records.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        const TLineRecord& record = records[i];
        ASSERT_EQ(record.Size(), line.size()) << i;
        ASSERT_TRUE(record.View() == line) << "line " << i << " of " << line.size() << " bytes";
        for (std::size_t at = 0; at < std::min<std::size_t>(line.size(), 40); ++at) {
            ASSERT_EQ(record.ByteAt(at), static_cast<std::uint8_t>(line[at])) << i << " " << at;
            ASSERT_EQ(record.ByteOrEnd(at), static_cast<std::uint8_t>(line[at])) << i << " " << at;
        }
        ASSERT_EQ(record.ByteOrEnd(line.size()), -1) << i;
        ASSERT_EQ(record.ByteOrEnd(line.size() + 9), -1) << i;
        if (record.IsInline()) {
            // The sort reads a short line's record a word at a time: the bytes past its end are 0.
            for (std::size_t at = line.size(); at < TLineRecord::InlineCapacity; ++at) {
                ASSERT_EQ(record.Head()[at], 0) << i << " " << at;
            }
        }
    }
}

// Records given back lose their lines only within the whole pages of the stretch: the records
// around it, in the pages it shares with them too, keep theirs, as does the long lines' text.
// A table emptied with its records' memory given back fills again as a new one does.
TEST(TLineTable, ForgottenRecordsAreOnlyThoseOfTheWholePagesGiven) {
    constexpr std::size_t Count = 20000;
    constexpr std::size_t First = 1003;
    constexpr std::size_t Last = 17001;
    TLineTable table;
    for (std::size_t i = 0; i < Count; ++i) {
        table.Add(i % 5 == 0 ? Pattern(40, static_cast<unsigned>(i)) : LineNumber(i));
    }
    table.Seal();
    table.ForgetRecords(First, Last);
    const auto records = table.Records();
    std::size_t emptied = 0;
    for (std::size_t i = 0; i < Count; ++i) {
        const std::string line = i % 5 == 0 ? Pattern(40, static_cast<unsigned>(i)) : LineNumber(i);
        if (records[i].View() == line) {
            continue;
        }
        ASSERT_TRUE(i >= First && i < Last) << "record " << i << " lost its line";
        ASSERT_EQ(records[i].Size(), 0u) << i;
        ASSERT_TRUE(emptied == 0 || records[i - 1].Size() == 0) << "not one stretch: " << i;
        ++emptied;
    }
    EXPECT_GT(emptied, (Last - First) / 2) << "the whole pages within the stretch go back";

    table.ClearAndRelease();
    for (std::size_t i = 0; i < 300; ++i) {
        table.Add(LineNumber(i));
    }
    ASSERT_EQ(table.Size(), 300u);
    for (std::size_t i = 0; i < 300; ++i) {
        ASSERT_TRUE(table.Records()[i].View() == LineNumber(i)) << i;
    }
}

struct TPrefixCase {
    std::vector<std::string> Lines;
    std::size_t Shared;
};

class TLineTablePrefix : public ::testing::TestWithParam<TPrefixCase> {};

// The prefix all lines share, byte for byte: it never reaches past the shortest line, counts
// letters of another case as different, and is found in short and long lines alike.
TEST_P(TLineTablePrefix, IsTheLongestAllLinesShare) {
    const auto& c = GetParam();
    TLineTable table;
    for (const auto& line : c.Lines) {
        table.Add(line);
    }
    EXPECT_EQ(table.SharedPrefix(), c.Shared);
    table.Clear();
    EXPECT_EQ(table.SharedPrefix(), 0u);
    table.Add("again");
    EXPECT_EQ(table.SharedPrefix(), 5u) << "a cleared table starts afresh";
}

const std::string Long(100, 'L');

INSTANTIATE_TEST_SUITE_P(
    Tables, TLineTablePrefix,
    ::testing::Values(TPrefixCase{{}, 0}, TPrefixCase{{"only"}, 4}, TPrefixCase{{"", "a"}, 0},
                      TPrefixCase{{"abc", "abd"}, 2}, TPrefixCase{{"abc", "ab", "abc"}, 2},
                      TPrefixCase{{"abc", "Abc"}, 0}, TPrefixCase{{"same", "same", "same"}, 4},
                      TPrefixCase{{Long + "x", Long + "y", Long}, 100},
                      TPrefixCase{{Long + "x", Long.substr(0, 9) + "M" + Long}, 9},
                      TPrefixCase{{"fifteen bytes!!", "fifteen bytes!!x"}, 15},
                      TPrefixCase{{Long, "L", Long}, 1}, TPrefixCase{{Long, Long, "Lz"}, 1}));

} // namespace
