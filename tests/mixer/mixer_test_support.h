// Hand-built samples and voice comparison for the mixer tests.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mixer/voice.h"
#include "song/song.h"

namespace gf::test {

// A sample laid out as the loader leaves it: frames, the guard frame at the loop end, and the
// copy of frame 0 in front of the data.
class TestSample {
public:
    TestSample(const std::vector<int16_t>& frames, uint8_t loopType, uint32_t loopStart, uint32_t loopLength) {
        const auto length = static_cast<uint32_t>(frames.size());
        sample_.data = allocSampleFrames(length * 2);
        std::memcpy(sample_.data, frames.data(), frames.size() * sizeof(int16_t));
        sample_.length = length;
        sample_.loopType = loopType;
        if (loopType == kLoopNone) {
            loopStart = 0;
            loopLength = length;
        }
        sample_.loopStart = loopStart;
        sample_.loopLength = loopLength;
        if (loopType == kLoopForward && loopLength > 0) sample_.data[loopStart + loopLength] = sample_.data[loopStart];
        if (loopType == kLoopPingPong && loopLength > 0)
            sample_.data[loopStart + loopLength] = sample_.data[loopStart + loopLength - 1];
        if (length > 0) sample_.data[-1] = sample_.data[0];
    }
    ~TestSample() { freeSampleFrames(sample_.data); }
    TestSample(const TestSample&) = delete;
    TestSample& operator=(const TestSample&) = delete;

    const Sample* get() const { return &sample_; }
    int16_t frame(int64_t i) const { return sample_.data[i]; }

private:
    Sample sample_{};
};

// Frames with distinct, sign-changing values.
inline std::vector<int16_t> patternFrames(uint32_t count, int32_t scale = 97) {
    std::vector<int16_t> frames(count);
    for (uint32_t i = 0; i < count; ++i)
        frames[i] = static_cast<int16_t>(static_cast<int32_t>((i * 7919u) % 601u) * scale / 10 - 3000);
    return frames;
}

// The state a trigger leaves (sample, position 0, forward, gains 0, no ramp) with given targets.
inline Voice& startVoice(int index, const Sample* sample, int32_t leftTarget, int32_t rightTarget,
                         uint64_t step = uint64_t{1} << 32) {
    Voice& v = voiceTable[index];
    v.sample = sample;
    v.position = 0;
    v.positionFraction = 0;
    v.direction = 1;
    v.leftGain = 0;
    v.rightGain = 0;
    v.rampFramesLeft = 0;
    v.leftTarget = leftTarget;
    v.rightTarget = rightTarget;
    v.step = step;
    return v;
}

// A voice already at its targets: no ramp runs.
inline Voice& steadyVoice(int index, const Sample* sample, int32_t leftTarget, int32_t rightTarget,
                          uint64_t step = uint64_t{1} << 32) {
    Voice& v = startVoice(index, sample, leftTarget, rightTarget, step);
    v.leftGain = leftTarget * 256;
    v.rightGain = rightTarget * 256;
    v.lastLeftTarget = leftTarget;
    v.lastRightTarget = rightTarget;
    return v;
}

// Rounds to single precision so that it stays rounded when widened again: GCC 12's SLP vectoriser
// drops paired double -> float -> double round trips, so the float is hidden from it.
inline float single(double value) {
    float f = static_cast<float>(value);
    asm("" : "+m"(f));
    return f;
}

inline uint64_t stepOf(double frames) { return static_cast<uint64_t>(frames * 4294967296.0); }

inline uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

inline void expectSameVoice(const Voice& a, const Voice& b) {
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.volume, b.volume);
    EXPECT_EQ(a.frequency, b.frequency);
    EXPECT_EQ(a.panning, b.panning);
    EXPECT_EQ(a.mixVolume, b.mixVolume);
    EXPECT_EQ(a.mixPanning, b.mixPanning);
    EXPECT_EQ(a.startOffset, b.startOffset);
    EXPECT_EQ(a.sample, b.sample);
    EXPECT_EQ(a.leftTarget, b.leftTarget);
    EXPECT_EQ(a.rightTarget, b.rightTarget);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.positionFraction, b.positionFraction);
    EXPECT_EQ(a.step, b.step);
    EXPECT_EQ(a.direction, b.direction);
    EXPECT_EQ(a.lastLeftTarget, b.lastLeftTarget);
    EXPECT_EQ(a.lastRightTarget, b.lastRightTarget);
    EXPECT_EQ(a.leftGain, b.leftGain);
    EXPECT_EQ(a.rightGain, b.rightGain);
    EXPECT_EQ(bitsOf(a.leftRampStep), bitsOf(b.leftRampStep));
    EXPECT_EQ(bitsOf(a.rightRampStep), bitsOf(b.rightRampStep));
    EXPECT_EQ(a.rampFramesLeft, b.rampFramesLeft);
}

// Puts the voice table back into its initial state, so no voice points at a freed sample.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override { resetVoices(44100); }
    void TearDown() override { resetVoices(44100); }
};

}  // namespace gf::test
