// Work shared among threads: every share done once, and the sort on several threads giving what
// one sort gives, for sizes on both sides of the least that is shared and stripes of uneven
// length, with many equal keys.

#include "job/unWorkShares.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

namespace {

TEST(TWorkShares, EachShareIsDoneOnce) {
    for (const unsigned shares : {1u, 2u, 7u}) {
        std::vector<std::atomic<int>> done(shares);
        WorkInShares(shares, [&](unsigned share) { ++done[share]; });
        for (unsigned share = 0; share < shares; ++share) {
            EXPECT_EQ(done[share].load(), 1) << share << " of " << shares;
        }
    }
}

TEST(TWorkShares, SortAgreesWithOneSort) {
    std::mt19937 random(33);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535},
                                   std::size_t{65536}, std::size_t{100003}, std::size_t{300001}}) {
        // Few keys, so that most are equal, and the index beside each to tell them apart.
        std::uniform_int_distribution<std::uint64_t> key(0, 999);
        std::vector<std::pair<std::uint64_t, std::uint32_t>> items(size);
        for (std::size_t i = 0; i < size; ++i) {
            items[i] = {key(random), static_cast<std::uint32_t>(i)};
        }
        std::vector<std::pair<std::uint64_t, std::uint32_t>> expected = items;
        std::sort(expected.begin(), expected.end());
        for (const unsigned threads : {1u, 2u, 3u, 5u, 8u}) {
            auto sorted = items;
            SortInShares(sorted, threads, [](const auto& a, const auto& b) { return a < b; });
            ASSERT_EQ(sorted, expected) << size << " items on " << threads << " threads";
        }
    }
}

} // namespace
