// The memory the process may use, and the limits that control groups state.

#include "system/unSystemMemory.h"

#include <gtest/gtest.h>

namespace {

TEST(TMemoryLimit, ReadsWhatAControlGroupStates) {
    EXPECT_EQ(ParseMemoryLimit("536870912\n"), 536870912u);
    EXPECT_EQ(ParseMemoryLimit("9223372036854771712\n"), 9223372036854771712u);
    EXPECT_EQ(ParseMemoryLimit("max\n"), std::nullopt);
    EXPECT_EQ(ParseMemoryLimit(""), std::nullopt);
    EXPECT_EQ(ParseMemoryLimit("12ab\n"), std::nullopt);
    EXPECT_GT(UsableMemory(), 0u);
}

} // namespace
