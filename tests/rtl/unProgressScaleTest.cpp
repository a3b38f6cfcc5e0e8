// The bar's scale for counts beyond its range.

#include "rtl/unProgressScale.h"

#include <gtest/gtest.h>

namespace {

// Maximum and Count are 64-bit because they may exceed int; the bar's two values must always fit
// in one.
struct TScaleCase {
    std::int64_t Maximum;
    std::int64_t Count;
    int BarMaximum;
    int BarPosition;
};

class TProgressScaleTest : public ::testing::TestWithParam<TScaleCase> {};

TEST_P(TProgressScaleTest, KeepsThePositionProportional) {
    const TScaleCase& c = GetParam();
    const TProgressScale scale(c.Maximum);
    EXPECT_EQ(scale.Maximum(), c.BarMaximum);
    EXPECT_EQ(scale.Position(c.Count), c.BarPosition);
}

constexpr std::int64_t TenBillion = 10'000'000'000;
constexpr int IntMax = std::numeric_limits<int>::max();

// Rows beyond int's range expect a whole divisor. For 9,999,999,999 it is 5, the smallest that
// fits: the maximum becomes 1,999,999,999 and count 5,000,000,000 becomes 1,000,000,000. Count
// 10,000,000,000 would give 2,000,000,000, so it is held at the maximum. A maximum of 0 or less
// gives a bar of 1, and a negative count gives 0.
INSTANTIATE_TEST_SUITE_P(
    Counts, TProgressScaleTest,
    ::testing::Values(TScaleCase{100, 50, 100, 50}, TScaleCase{0, 0, 1, 0}, TScaleCase{0, 1, 1, 1},
                      TScaleCase{-1, 5, 1, 1},
                      // The last position of a write phase is one above its maximum: a full bar.
                      TScaleCase{9, 10, 9, 9}, TScaleCase{IntMax, IntMax, IntMax, IntMax},
                      TScaleCase{std::int64_t{IntMax} + 1, std::int64_t{IntMax} + 1, 1073741824,
                                 1073741824},
                      TScaleCase{TenBillion - 1, TenBillion / 2, 1999999999, 1000000000},
                      TScaleCase{TenBillion - 1, TenBillion, 1999999999, 1999999999},
                      TScaleCase{TenBillion - 1, -3, 1999999999, 0}));

} // namespace
