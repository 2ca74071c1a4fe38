#include <gtest/gtest.h>

#include "song/sample_loop.h"

namespace gf {
namespace {

// A sample of `frames` frames whose frame i holds 100 + i, loop fields as the loader has them
// just before normalising (loop start and loop length).
Sample rampSample(uint32_t frames, uint32_t loopStart, uint32_t loopLength) {
    Sample s{};
    s.data = allocSampleFrames(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) s.data[i] = static_cast<int16_t>(100 + i);
    s.length = frames;
    s.loopStart = loopStart;
    s.loopLength = loopLength;
    return s;
}

TEST(SampleLoop, GuardFramesAndLeadFrame) {
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t frames, loopStart, loopLength;
        uint32_t guardAt;   // frame written after the loop; frames when none
        int16_t guard;      // its value
    };
    const Case cases[] = {
        // Forward loop to the sample's end: the guard lies in the spare bytes, a copy of the loop start.
        {"forward 0..32 of 32", 1, 32, 0, 32, 32, 100},
        // Ping-pong: the loop's last frame repeated.
        {"ping-pong 4..36 of 36", 2, 36, 4, 32, 36, 135},
        // A loop ending early: the audio frame at the loop end is replaced, the rest kept.
        {"forward 4..20 of 36", 1, 36, 4, 16, 20, 104},
        {"type 3 4..20 of 36", 3, 36, 4, 16, 20, 104},
        {"ping-pong 4..20 of 36", 2, 36, 4, 16, 20, 119},
        {"ping-pong of one frame", 2, 10, 9, 1, 10, 109},
        {"no loop", 0, 36, 4, 16, 36, 0},
        {"type 16", 16, 36, 4, 16, 36, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sample s = rampSample(c.frames, c.loopStart, c.loopLength);
        normaliseSampleLoop(s, c.type);
        EXPECT_EQ(s.data[-1], 100);  // frame 0, read before frame 0
        for (uint32_t i = 0; i < c.frames + 16; ++i) {
            int16_t want = i < c.frames ? static_cast<int16_t>(100 + i) : 0;
            if (i == c.guardAt) want = c.guard;
            ASSERT_EQ(s.data[i], want) << "frame " << i;
        }
        // The rest of the spare bytes stays zero.
        for (uint32_t i = c.frames + 16; i < c.frames + kSampleTailBytes / 2; ++i) ASSERT_EQ(s.data[i], 0) << i;
        freeSampleFrames(s.data);
    }
}

TEST(SampleLoop, LoopKindAndFields) {
    struct Case {
        uint8_t type;
        uint8_t wantType;
        uint32_t wantStart, wantLength;
    };
    const Case cases[] = {
        {0, kLoopNone, 0, 650}, {1, kLoopForward, 10, 20},   {2, kLoopPingPong, 10, 20},
        {3, kLoopForward, 10, 20}, {16, kLoopNone, 0, 650}, {0x16, kLoopPingPong, 10, 20},
    };
    for (const Case& c : cases) {
        Sample s = rampSample(650, 10, 20);
        normaliseSampleLoop(s, c.type);
        EXPECT_EQ(s.loopType, c.wantType) << int{c.type};
        EXPECT_EQ(s.loopStart, c.wantStart) << int{c.type};
        EXPECT_EQ(s.loopLength, c.wantLength) << int{c.type};
        freeSampleFrames(s.data);
    }
}

TEST(SampleLoop, SampleWithoutDataOnlyGetsItsLoopKind) {
    Sample s{};
    s.loopStart = 3;
    s.loopLength = 5;
    normaliseSampleLoop(s, 1);
    EXPECT_EQ(s.loopType, kLoopForward);
    EXPECT_EQ(s.data, nullptr);
}

}  // namespace
}  // namespace gf
