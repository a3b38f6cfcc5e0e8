// The three line comparisons, as a table of pairs of lines.

#include "textlines/unLineCompare.h"

#include <gtest/gtest.h>

namespace {

// Checks the three line comparisons against one table, then probes two properties that a table
// covers poorly. Each row gives a pair of lines, the sign of their order and whether they match
// without case; the parameterized test runs it both ways round, so a pair is listed once. The
// other tests cover units from 0x8000 up and a first difference at every position of short lines.
struct TCompareCase {
    std::u16string A;
    std::u16string B;
    int Order;       // sign of CompareLines(A, B)
    bool SameIgnore; // SameLinesIgnoreCase(A, B)
};

// Reduces a result of any size to the table's -1, 0 or 1: for 7 it gives 1 - 0, for -7 it gives 0
// - 1.
int Sign(std::int32_t value) {
    return (value > 0) - (value < 0);
}

// Building from a list keeps the length, so {u'a', 0} has two units; a plain literal would end at
// its zero.
std::u16string Units(std::initializer_list<char16_t> units) {
    return std::u16string(units);
}

class TLineComparison : public ::testing::TestWithParam<TCompareCase> {};

TEST_P(TLineComparison, AllThreeAgreeWithTable) {
    const auto& c = GetParam();
    EXPECT_EQ(Sign(CompareLines(c.A, c.B)), c.Order);
    EXPECT_EQ(Sign(CompareLines(c.B, c.A)), -c.Order) << "reversed";
    EXPECT_EQ(SameLines(c.A, c.B), c.Order == 0);
    EXPECT_EQ(SameLines(c.B, c.A), c.Order == 0);
    EXPECT_EQ(SameLinesIgnoreCase(c.A, c.B), c.SameIgnore);
    EXPECT_EQ(SameLinesIgnoreCase(c.B, c.A), c.SameIgnore);
    EXPECT_EQ(CompareLines(c.A, c.A), 0);
    EXPECT_TRUE(SameLinesIgnoreCase(c.A, c.A));
}

// Some rows sit at the edges of folding: '`' and '@' differ by 0x20 just as letters do, yet must
// not match. The pair 0xD83D 0xDE00 sorts before 0xE000 because units are compared, not code
// points.
INSTANTIATE_TEST_SUITE_P(
    Pairs, TLineComparison,
    ::testing::Values(
        TCompareCase{u"Apple", u"apple", -1, true}, TCompareCase{u"Zebra", u"apple", -1, false},
        TCompareCase{u"apple", u"apples", -1, false}, TCompareCase{u"10", u"9", -1, false},
        TCompareCase{u"a b", u"a-b", -1, false}, TCompareCase{u"", u"x", -1, false},
        TCompareCase{u"", u"", 0, true}, TCompareCase{u"\u00C4", u"\u00E4", -1, false},
        TCompareCase{u"z", u"\u00E4", -1, false},
        TCompareCase{Units({0xD83D, 0xDE00}), Units({0xE000}), -1, false},
        TCompareCase{Units({0xD800}), Units({0xFFFF}), -1, false},
        TCompareCase{u"a", Units({u'a', 0}), -1, false},
        TCompareCase{Units({u'a', 0, u'b'}), Units({u'a', 0, u'c'}), -1, false},
        TCompareCase{Units({0}), u"", 1, false}, TCompareCase{u"abc", u"abc ", -1, false},
        TCompareCase{u"abc", u"abc", 0, true}, TCompareCase{u"Apple", u"aPPLE", -1, true},
        TCompareCase{u"stra\u00DFe", u"STRASSE", 1, false}, TCompareCase{u"`", u"@", 1, false},
        TCompareCase{u"[", u"{", -1, false}, TCompareCase{u"Z", u"[", -1, false},
        TCompareCase{u"`", u"a", -1, false}, TCompareCase{u"\u00FF", u"\u0178", -1, false},
        TCompareCase{u"\u212A", u"k", 1, false}, TCompareCase{u"\u0131", u"I", 1, false},
        TCompareCase{u"xyzXYZ", u"XYZxyz", 1, true},
        TCompareCase{u"abcdefghijklmnopqrstuvwxyz", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, true},
        TCompareCase{u"same long prefix 1", u"same long prefix 2", -1, false},
        TCompareCase{u"odd", u"odD", 1, true}));

// Units compare unsigned: 0x8000 and above order after everything below.
TEST(TLineCompare, CodeUnitsCompareUnsigned) {
    for (const char16_t high : {char16_t{0x8000}, char16_t{0xFFFF}}) {
        // Read as signed 16-bit values, 0x8000 and 0xFFFF would be negative and sort before
        // 0x7FFF.
        EXPECT_LT(CompareLines(u"\u7FFF", std::u16string(1, high)), 0);
    }
}

// Only the sign matters, but it must be consistent for every position of the first difference.
TEST(TLineCompare, FirstDifferenceDecidesAtEveryPosition) {
    for (std::size_t length = 1; length <= 9; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            std::u16string a(length, u'm');
            std::u16string b = a;
            a[at] = u'n';
            b[at] = u'm';
            // The smaller line is made the longer one, so a result taken from the lengths would
            // have the wrong sign.
            b += u"zzz";
            EXPECT_GT(CompareLines(a, b), 0) << length << " " << at;
            EXPECT_LT(CompareLines(b, a), 0) << length << " " << at;
            // Cutting b back to equal length leaves the differing letter as the sole reason for a
            // mismatch.
            EXPECT_FALSE(SameLinesIgnoreCase(a, b.substr(0, length)));
        }
    }
}

} // namespace
