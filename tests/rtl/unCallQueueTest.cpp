#include "rtl/unCallQueue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

// Each call wakes the front end once and is taken in the order posted; after Close nothing
// waits and nothing posted later is kept or wakes the front end.
TEST(TCallQueue, TakesCallsInOrderUntilClosed) {
    int wakes = 0;
    TCallQueue queue([&wakes] { ++wakes; });
    std::vector<int> ran;
    queue.Post([&ran] { ran.push_back(1); });
    queue.Post([&ran] { ran.push_back(2); });
    queue.Post([&ran] { ran.push_back(3); });
    EXPECT_EQ(wakes, 3);
    queue.Take()();
    queue.Take()();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    queue.Close();
    EXPECT_FALSE(queue.Take()); // the call still waiting went with the close
    queue.Post([&ran] { ran.push_back(4); });
    EXPECT_EQ(wakes, 3);
    EXPECT_FALSE(queue.Take());
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// Calls posted from several threads at once all arrive, each exactly once.
TEST(TCallQueue, TakesEveryCallOfSeveralThreads) {
    constexpr int Threads = 4;
    constexpr int CallsEach = 500;
    std::atomic<int> wakes{0};
    TCallQueue queue([&wakes] { wakes.fetch_add(1, std::memory_order_relaxed); });
    int ran = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < CallsEach; ++i) {
                queue.Post([&ran] { ++ran; });
            }
        });
    }
    int taken = 0;
    while (taken < Threads * CallsEach) {
        if (const auto call = queue.Take()) {
            call();
            ++taken;
        }
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    EXPECT_EQ(ran, Threads * CallsEach);
    EXPECT_EQ(wakes.load(), Threads * CallsEach);
    EXPECT_FALSE(queue.Take());
}
