#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "output/render_schedule.h"

namespace gf {
namespace {

constexpr int32_t kChunkFrames = 884;
constexpr int32_t kCount = 6;
constexpr uint64_t kRingBytes = 21216;  // 5304 frames: 2^32 is not a multiple of it

uint64_t framesAtChunk(uint64_t chunk) { return chunk * kChunkFrames; }

TEST(RenderSchedule, RendersWhatTheDeviceFinishedAndNoMore) {
    struct Case {
        const char* what;
        uint64_t next;
        uint64_t playedFrames;
        int32_t render;
        uint64_t nextAfter;
    };
    const uint64_t nearWrap = (uint64_t{1} << 32) / 4;  // frame 2^30: the 32-bit byte count wraps here
    const Case cases[] = {
        {"just primed, device in chunk 0", 6, 0, 0, 6},
        {"last frame of chunk 0", 6, framesAtChunk(1) - 1, 0, 6},
        {"first frame of chunk 1", 6, framesAtChunk(1), 1, 7},
        {"three chunks on", 6, framesAtChunk(3) + 5, 3, 9},
        {"a lap less one on", 6, framesAtChunk(5), 5, 11},
        {"exactly a lap on: the device is in the next chunk's place", 6, framesAtChunk(6), 0, 12},
        {"a lap and three on", 6, framesAtChunk(9), 3, 15},
        {"standing still", 10, framesAtChunk(4) + 100, 0, 10},
        {"stepped back a chunk", 10, framesAtChunk(3), 0, 10},
        {"stepped back to 0", 10, 0, 0, 10},
        {"jumped a million laps and two chunks", 10, framesAtChunk(6'000'006), 2, 6'000'012},
        {"across frame 2^30, one chunk", nearWrap / kChunkFrames + kCount, (nearWrap / kChunkFrames + 1) * kChunkFrames,
         1, nearWrap / kChunkFrames + kCount + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RenderStep step = planRender(c.next, c.playedFrames, kChunkFrames, kCount);
        EXPECT_EQ(step.chunksToRender, c.render);
        EXPECT_EQ(step.nextChunk, c.nextAfter);
    }
}

// Days of playback through the arithmetic, the position read at uneven moments and now and
// then after a stall of many laps: every chunk rendered is one whose place a ring earlier the
// device has finished, none is left out, and the ring place of the next chunk is the device's
// own (frames mod ring) across every 2^32 bytes where the old 32-bit count wrapped.
TEST(RenderSchedule, DaysOfPlaybackKeepTheRingInStep) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<uint64_t> pollGap(1, 4 * kChunkFrames);
    std::uniform_int_distribution<uint64_t> stallGap(kCount * kChunkFrames, 50 * kCount * kChunkFrames);
    const uint64_t end = uint64_t{3} * 86400 * 44100;  // three days
    uint64_t next = kCount;
    uint64_t played = 0;
    uint64_t rendered = 0;
    uint64_t expected = 0;  // chunks finished, less those lost in stalls
    uint64_t steps = 0;
    while (played < end) {
        const bool stall = ++steps % 100'000 == 0;
        const uint64_t before = played;
        played += stall ? stallGap(random) : pollGap(random);
        const RenderStep step = planRender(next, played, kChunkFrames, kCount);
        for (int32_t i = 0; i < step.chunksToRender; ++i) {
            const uint64_t chunk = next + static_cast<uint64_t>(i);
            // Its place held chunk - kCount, which the device must have finished.
            ASSERT_LE(framesAtChunk(chunk - kCount + 1), played) << "chunk " << chunk << " at frame " << played;
        }
        ASSERT_LT(step.chunksToRender, kCount);
        const uint64_t finished = played / kChunkFrames - before / kChunkFrames;
        expected += stall ? finished % kCount : finished;
        rendered += static_cast<uint64_t>(step.chunksToRender);
        next = step.nextChunk;
        // Caught up: the next chunk's place is the one the device is in, by the frame count.
        ASSERT_EQ(next % kCount, (played * 4 % kRingBytes) / 4 / kChunkFrames) << "at frame " << played;
    }
    EXPECT_EQ(rendered, expected);
    EXPECT_GT(played * 4, uint64_t{10} << 32) << "ten wraps of a 32-bit byte count";
}

TEST(RenderSchedule, SleepLastsUntilTheChunkEnds) {
    EXPECT_EQ(nsUntilChunkEnd(0, kChunkFrames, 44100), int64_t{884} * 1'000'000'000 / 44100);
    EXPECT_EQ(nsUntilChunkEnd(883, kChunkFrames, 44100), 1'000'000'000 / 44100);
    EXPECT_EQ(nsUntilChunkEnd(884, kChunkFrames, 44100), nsUntilChunkEnd(0, kChunkFrames, 44100));
    EXPECT_EQ(nsUntilChunkEnd(uint64_t{1} << 40, kChunkFrames, 44100),
              static_cast<int64_t>(884 - (uint64_t{1} << 40) % 884) * 1'000'000'000 / 44100);
}

}  // namespace
}  // namespace gf
