#include <gtest/gtest.h>

#include "song/memory.h"
#include "song/song.h"

namespace gf {
namespace {

TEST(Memory, BlocksAreZeroedAndSizeZeroGivesNull) {
    EXPECT_EQ(allocZeroed(0), nullptr);
    auto* block = static_cast<unsigned char*>(allocZeroed(4096));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;
    freeBlock(block);
    freeBlock(nullptr);
}

TEST(Memory, SampleFramesHaveZeroLeadAndTail) {
    int16_t* frames = allocSampleFrames(64);
    ASSERT_NE(frames, nullptr);
    for (int i = -static_cast<int>(kSampleLeadBytes / 2); i < 32 + static_cast<int>(kSampleTailBytes / 2); ++i)
        ASSERT_EQ(frames[i], 0) << i;
    freeSampleFrames(frames);
    freeSampleFrames(nullptr);
}

// The hook the out-of-memory tests use: it fails exactly the chosen allocation, counting only
// allocations of at least one byte, and then none.
TEST(Memory, FailAllocationFailsOnlyTheNthBlock) {
    const int64_t start = allocationCount();
    failAllocation(2);
    void* first = allocZeroed(8);
    EXPECT_EQ(allocZeroed(0), nullptr);  // not counted
    void* second = allocZeroed(8);
    void* third = allocZeroed(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(allocationCount() - start, 3);
    failAllocation(1);
    failAllocation(0);
    void* fourth = allocZeroed(8);
    EXPECT_NE(fourth, nullptr);
    for (void* block : {first, third, fourth}) freeBlock(block);
}

}  // namespace
}  // namespace gf
