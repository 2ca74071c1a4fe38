#include <gtest/gtest.h>

#include <cstdlib>

#include "mixer/voice.h"
#include "output/output_device.h"
#include "output/output_session.h"

namespace gf {
namespace {

class OutputDevice : public testing::Test {
protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    void TearDown() override { closeOutput(); }
};

struct Geometry {
    uint32_t rate;
    int32_t chunkFrames;
    int32_t ringFrames;
};

TEST_F(OutputDevice, GeometryFollowsTheRate) {
    const Geometry cases[] = {
        {44100, 884, 5304},  // 882 frames in 20 ms, rounded up to a multiple of 4
        {22050, 444, 2664},  // 441 rounded up
        {48000, 960, 5760},  // already a multiple of 4
        {8000, 160, 960},
    };
    for (const Geometry& expected : cases) {
        SCOPED_TRACE(expected.rate);
        openOutput(expected.rate);
        ASSERT_NE(waveOut, nullptr);
        EXPECT_EQ(sampleRate, static_cast<int32_t>(expected.rate));
        EXPECT_EQ(chunkFrames, expected.chunkFrames);
        EXPECT_EQ(ringFrames, expected.ringFrames);
        EXPECT_EQ(ringFrames / chunkFrames, 6);
        EXPECT_EQ(invSampleRate, static_cast<float>(1.0 / expected.rate));
        EXPECT_EQ(rampLength, static_cast<int32_t>(expected.rate * 128 / 44100)) << "voices reset from the rate";
    }
}

TEST_F(OutputDevice, OpeningPutsEveryVoiceIntoItsInitialState) {
    voiceTable[37].index = 99;
    voiceTable[37].position = 1234;
    voiceTable[37].leftGain = 77;
    openOutput(44100);
    const Voice& voice = voiceTable[37];
    EXPECT_EQ(voice.index, 37);
    EXPECT_EQ(voice.step, uint64_t{1} << 32);
    EXPECT_EQ(voice.position, 0u);
    EXPECT_EQ(voice.leftGain, 0);
    EXPECT_EQ(voice.sample, nullptr);
}

TEST_F(OutputDevice, CloseReportsTheDeviceStatus) {
    openOutput(44100);
    EXPECT_EQ(closeOutput(), 0);
    EXPECT_EQ(waveOut, nullptr);
    // Nothing open any more: the status of closing an invalid handle, as before any open.
    EXPECT_EQ(closeOutput(), kInvalidDeviceStatus);
    // Reopening closes the old device first and works the same.
    openOutput(48000);
    openOutput(44100);
    EXPECT_EQ(chunkFrames, 884);
    EXPECT_EQ(closeOutput(), 0);
}

}  // namespace
}  // namespace gf
