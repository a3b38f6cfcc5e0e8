// The processors the process may run on.

#include "system/unProcessors.h"

#include <gtest/gtest.h>
#include <cstddef>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

TEST(TProcessors, AtLeastOneAndNoMoreThanTheMachineHas) {
    const unsigned usable = UsableProcessors();
    EXPECT_GE(usable, 1u);
    if (std::thread::hardware_concurrency() > 0) {
        EXPECT_LE(usable, std::thread::hardware_concurrency());
    }
}

#if defined(__linux__)
// A process held to fewer processors than the machine has (taskset, a container's set) counts
// those it may use.
TEST(TProcessors, FollowTheAffinity) {
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    std::size_t first = 0;
    while (!CPU_ISSET(first, &saved)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned usable = UsableProcessors();
    ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(usable, 1u);
    EXPECT_EQ(UsableProcessors(), static_cast<unsigned>(CPU_COUNT(&saved)));
}
#endif

} // namespace
