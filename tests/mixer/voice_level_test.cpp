// Level of a voice for meters: gain times the peak of the stretch it plays next.
#include <gtest/gtest.h>

#include <vector>

#include "mixer/voice_level.h"

namespace {

struct LevelCase {
    const char* name;
    bool idle;
    int32_t leftTarget, rightTarget;
    uint32_t position;
    uint64_t step;  // 32.32
    int32_t frames;
    int32_t expected;
};

TEST(VoiceLevel, GainTimesThePeakOfTheStretchPlayed) {
    // 1000 frames: quiet everywhere but a peak of 20000 at frame 480 (a multiple of the
    // stride the reads take over 800 frames: the level reads a sample of places, not every one) and -30000 at frame 900.
    std::vector<int16_t> data(1001, 100);
    data[1 + 480] = 20000;
    data[1 + 900] = -30000;
    gf::Sample sample{};
    sample.data = data.data() + 1;
    sample.length = 1000;
    constexpr uint64_t kOne = uint64_t{1} << 32;
    const LevelCase cases[] = {
        {"idle voice", true, 255, 255, 0, kOne, 100, 0},
        {"gain 0", false, 0, 0, 450, kOne, 100, 0},
        {"peak inside the stretch, full gain", false, 255, 0, 450, kOne, 100, 20000},
        {"the louder side counts", false, 10, 255, 450, kOne, 100, 20000},
        {"half gain", false, 0, 127, 450, kOne, 100, 20000 * 127 / 255},
        {"peak beyond the stretch", false, 255, 255, 0, kOne, 400, 100},
        {"twice the rate reaches it", false, 255, 255, 0, 2 * kOne, 400, 20000},
        {"negative peak, stretch cut at the sample's end", false, 255, 255, 850, kOne, 5000, 30000},
        {"position past the end reads the last frame", false, 255, 255, 5000, kOne, 10, 100},
        {"gain above 255 is capped at the sample scale", false, 300, 0, 880, kOne, 40, 32767},
        {"no frames", false, 255, 255, 450, kOne, 0, 0},
    };
    for (const LevelCase& c : cases) {
        gf::Voice voice{};
        voice.sample = c.idle ? nullptr : &sample;
        voice.leftTarget = c.leftTarget;
        voice.rightTarget = c.rightTarget;
        voice.position = c.position;
        voice.step = c.step;
        EXPECT_EQ(gf::voiceLevel(voice, c.frames), c.expected) << c.name;
    }
}

}  // namespace
