/*
 * Checks convertToPcm16 by feeding it chosen floats and comparing each 16-bit sample in the
 * destination. The destination is filled with a marker value first, so samples that were skipped,
 * and writes past the requested count, both show. The counts are in frames of two samples, while
 * the buffers are sized in samples.
 */
#include "mixer/pcm_conversion.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace gf {
namespace {

struct Case {
    float in;
    int16_t out;
};

// Half to even first, then the 16-bit bounds.
constexpr Case kCases[] = {
    {0.5f, 0},          {1.5f, 2},        {2.5f, 2},        {-0.5f, 0},         {-1.5f, -2},
    {0.49999997f, 0},   {-2.5f, -2},      {3.5f, 4},        {1234.4f, 1234},    {-1234.6f, -1235},
    {32767.4f, 32767},  {32767.5f, 32767}, {40000.0f, 32767}, {-32768.5f, -32768}, {-32769.0f, -32768},
    {-40000.0f, -32768}, {1e30f, 32767},   {-1e30f, -32768},  {std::numeric_limits<float>::infinity(), 32767},
    {-std::numeric_limits<float>::infinity(), -32768}, {0.0f, 0}, {-0.0f, 0},
};

// Every table entry at every place of a block, so both the vector body and the tail see it.
TEST(ConvertToPcm16, RoundsHalfToEvenAndClamps) {
    // 26 samples are no multiple of 4, 8 or 16, so a block loop of such a width leaves a tail: 26
    // = 3 x 8 + 2.
    constexpr int kFrames = 13;
    for (const Case& c : kCases) {
        for (int at = 0; at < 2 * kFrames; ++at) {
            SCOPED_TRACE(testing::Message() << c.in << " at " << at);
            // The neighbours hold 7, so a result that lands in the wrong place or spills over is
            // seen.
            std::vector<float> src(2 * kFrames, 7.0f);
            src[static_cast<size_t>(at)] = c.in;
            std::vector<int16_t> dst(2 * kFrames, 99);
            convertToPcm16(dst.data(), src.data(), kFrames);
            for (int i = 0; i < 2 * kFrames; ++i) ASSERT_EQ(dst[static_cast<size_t>(i)], i == at ? c.out : 7) << i;
        }
    }
}

TEST(ConvertToPcm16, WritesExactlyTwoSamplesPerFrameInOrder) {
    constexpr int kFrames = 884;
    std::vector<float> src(2 * kFrames + 6);
    // Even places are positive and odd ones negative, so swapped sides show. The largest size
    // compared is 1767, which needs no clamping.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(i % 2 == 0 ? i : -static_cast<float>(i));
    std::vector<int16_t> dst(src.size(), 555);
    convertToPcm16(dst.data(), src.data(), kFrames);
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(dst[2 * i], static_cast<int16_t>(2 * i)) << i;
        ASSERT_EQ(dst[2 * i + 1], static_cast<int16_t>(-(2 * i + 1))) << i;
    }
    for (size_t i = 2 * kFrames; i < dst.size(); ++i) EXPECT_EQ(dst[i], 555) << i;
}

TEST(ConvertToPcm16, NothingForEmptyCountsOrMissingBuffers) {
    std::vector<float> src(8, 3.0f);
    std::vector<int16_t> dst(8, 555);
    // 2^30 frames would be 2^31 samples, one more than int32_t can hold. The buffers have room for
    // 8.
    for (int32_t frames : {0, -1, -884, std::numeric_limits<int32_t>::min(), 1 << 30, std::numeric_limits<int32_t>::max()}) {
        convertToPcm16(dst.data(), src.data(), frames);
    }
    convertToPcm16(nullptr, src.data(), 4);
    convertToPcm16(dst.data(), nullptr, 4);
    for (int16_t s : dst) EXPECT_EQ(s, 555);
}

}  // namespace
}  // namespace gf
