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

}  // namespace
}  // namespace gf
