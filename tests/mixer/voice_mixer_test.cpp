/*
 * Places hand-built samples in the shared voice table, mixes short spans and compares the floats
 * and the voice state with values worked out by hand or by a few lines of the same arithmetic. The
 * cases go from resetting the table through the ends of samples, both loop kinds, large and tiny
 * steps and gain ramps to how voices and spans combine. Mixing adds to the buffer, so tests fill
 * it with a known value first. Tests built on MixerTest get a reset before and after; the plain
 * TEST cases that change the rate must restore it themselves.
 */
#include "mixer/voice.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "mixer_test_support.h"

namespace gf::test {
namespace {

constexpr uint64_t kOne = uint64_t{1} << 32;
// Kept as a float and widened where used, so the expected gains go through the same rounding as
// the mixed ones.
constexpr float kInv255 = 1.0f / 255.0f;

// Sized in frames: each one takes two floats, left at 2 * j and right at 2 * j + 1.
std::vector<float> span(int frames, float fill = 0.0f) { return std::vector<float>(2 * static_cast<size_t>(frames), fill); }

// What one frame adds at a fixed gain: the gain is rounded to float, the sum to float.
float added(float before, double value, int32_t target) {
    // Comparisons with this are exact, so both roundings must stay. A gain left in double
    // precision could change the last bit of the sum.
    const double gain = single(target * static_cast<double>(kInv255));
    return static_cast<float>(before + value * gain);
}

// --- resetVoices ----------------------------------------------------------------------------

struct RateCase {
    uint32_t rate;
    int32_t rampLength;
};

// The expected lengths fit rate x 128 / 44100 with the fraction dropped: 48000 gives 139.3, hence
// 139, and 8000 gives 23.2, hence 23.
TEST(ResetVoices, RampLengthFollowsTheRateAndEveryVoiceStartsIdle) {
    for (const RateCase& c : {RateCase{44100, 128}, RateCase{22050, 64}, RateCase{48000, 139}, RateCase{8000, 23}}) {
        SCOPED_TRACE(c.rate);
        // Dirties a voice first, so the reset has something to clear.
        voiceTable[37].sample = &emptySample;
        voiceTable[37].leftGain = 99;
        resetVoices(c.rate);
        EXPECT_EQ(rampLength, c.rampLength);
        EXPECT_EQ(invRampLength, static_cast<float>(1.0 / c.rampLength));
        Voice expected{};
        expected.index = 37;
        expected.step = kOne;
        // Compares one voice in full, while the loop below checks index and sample for the whole
        // table, including voices that are not mixed.
        expectSameVoice(voiceTable[37], expected);
        for (int v = 0; v < kVoiceCount; ++v) {
            EXPECT_EQ(voiceTable[v].index, v);
            EXPECT_EQ(voiceTable[v].sample, nullptr);
        }
    }
    resetVoices(44100);
    // 1 / 128 is a power of two, so this float is exact.
    EXPECT_EQ(invRampLength, 0.0078125f);
}

// At 300 the ramp length comes out as 0, and its reciprocal must be 0 instead of infinity.
TEST(ResetVoices, RatesWithoutRampLeaveAFiniteReciprocal) {
    resetVoices(300);
    EXPECT_EQ(rampLength, 0);
    EXPECT_EQ(invRampLength, 0.0f);
    resetVoices(44100);
}

// --- voices that end at once ------------------------------------------------------------------

// A page that faults on any access: a sample whose data points there must never be read.
class FaultingPage {
public:
    FaultingPage() {
        size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // With PROT_NONE a read or write in this page stops the process, so a stray access can't
        // pass unnoticed.
        page_ = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    ~FaultingPage() { munmap(page_, size_); }
    // 64 samples in, so that the frame before the data, data[-1], also lies in the page.
    int16_t* data() const { return static_cast<int16_t*>(page_) + 64; }

private:
    void* page_;
    size_t size_;
};

using EndAtOnce = MixerTest;

// A fresh voice stands at position 0. Where the loop end is 0 too, the distance is 0 and the voice
// must stop before its first read. The two cases without data have a loop of 12 frames, so only
// the missing pointer can stop them.
TEST_F(EndAtOnce, SamplesWithNothingToPlayStopWithoutReading) {
    const FaultingPage page;
    struct Case {
        const char* name;
        Sample sample;
    };
    const Case cases[] = {
        {"no loop, loop end 0", Sample{page.data(), 0, 0, 0, 64, 0, 0, 0, 0}},
        {"no-loop type 1, loop end 0", Sample{page.data(), 0, 0, 0, 64, 0, kLoopNone, 0, 0}},
        {"forward loop of length 0 at 0", Sample{page.data(), 0, 0, 0, 64, 0, kLoopForward, 0, 0}},
        {"ping-pong loop of length 0 at 0", Sample{page.data(), 0, 0, 0, 64, 0, kLoopPingPong, 0, 0}},
        {"no data, forward loop bits", Sample{nullptr, 0, 4, 12, 64, 0, kLoopForward, 0, 0}},
        {"no data, ping-pong loop bits", Sample{nullptr, 0, 0, 12, 64, 0, kLoopPingPong, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startVoice(5, &c.sample, 100, 80);
        // A non-zero fill shows any change to the buffer.
        auto out = span(884, 0.25f);
        mixVoices(out.data(), 884);
        EXPECT_EQ(voiceTable[5].sample, nullptr);
        EXPECT_EQ(voiceTable[5].position, 0u);
        EXPECT_EQ(voiceTable[5].positionFraction, 0u);
        for (float f : out) ASSERT_EQ(f, 0.25f);
    }
    startVoice(5, &emptySample, 100, 80);
    auto out = span(16);
    mixVoices(out.data(), 16);
    EXPECT_EQ(voiceTable[5].sample, nullptr);
    // Compared by bits, so a -0 would fail as well.
    for (float f : out) ASSERT_EQ(bitsOf(f), 0u);
}

TEST_F(EndAtOnce, SpansBelowOneFrameChangeNothing) {
    const TestSample s(patternFrames(40), kLoopForward, 0, 40);
    startVoice(0, s.get(), 100, 100);
    // A full copy, since a call without frames must not even start the ramp that the fresh targets
    // ask for.
    const Voice before = voiceTable[0];
    auto out = span(4, 1.0f);
    mixVoices(out.data(), 0);
    mixVoices(out.data(), -5);
    expectSameVoice(voiceTable[0], before);
    for (float f : out) EXPECT_EQ(f, 1.0f);
}

TEST_F(EndAtOnce, LoopOfLengthZeroEndsAtItsLoopEnd) {
    const auto frames = patternFrames(16);
    for (uint8_t type : {kLoopForward, kLoopPingPong}) {
        SCOPED_TRACE(static_cast<int>(type));
        const TestSample s(frames, type, 8, 0);
        // The loop end is 8 + 0, so frames 0 to 7 sound once and the voice stops there for both
        // loop types. A steady voice keeps the expected gain constant.
        steadyVoice(2, s.get(), 255, 255);
        auto out = span(20, 0.5f);
        mixVoices(out.data(), 20);
        for (int j = 0; j < 8; ++j) EXPECT_EQ(out[2 * j], added(0.5f, frames[j], 255)) << j;
        for (int j = 8; j < 20; ++j) EXPECT_EQ(out[2 * j], 0.5f) << j;
        EXPECT_EQ(voiceTable[2].sample, nullptr);
    }
}

// --- sample without a loop --------------------------------------------------------------------

using NoLoop = MixerTest;

TEST_F(NoLoop, SampleOf650FramesFillsExactlyItsPairsWithTheFadeInFirst) {
    const auto frames = patternFrames(650);
    const TestSample s(frames, kLoopNone, 0, 0);
    // Three stretches follow: 128 frames of fade-in, steady gain up to frame 650, and then an
    // untouched buffer.
    startVoice(0, s.get(), 128, 127);
    auto out = span(884, 0.5f);
    mixVoices(out.data(), 884);

    // Fade-in: the running gain starts at 0 and grows by the float step in double precision.
    const double stepL = single(128 * static_cast<double>(kInv255) * 0.0078125f);
    const double stepR = single(127 * static_cast<double>(kInv255) * 0.0078125f);
    double gL = 0.0;
    double gR = 0.0;
    for (int j = 0; j < 128; ++j) {
        // The sum is formed in double precision and rounded to float once.
        ASSERT_EQ(out[2 * j], static_cast<float>(0.5 + frames[j] * gL)) << j;
        ASSERT_EQ(out[2 * j + 1], static_cast<float>(0.5 + frames[j] * gR)) << j;
        // The step is added again and again, not multiplied by j, because only that collects the
        // same rounding as the mixer.
        gL += stepL;
        gR += stepR;
    }
    for (int j = 128; j < 650; ++j) {
        // After the ramp the gain comes from the target itself, not from the running sum.
        ASSERT_EQ(out[2 * j], added(0.5f, frames[j], 128)) << j;
        ASSERT_EQ(out[2 * j + 1], added(0.5f, frames[j], 127)) << j;
    }
    for (int j = 650; j < 884; ++j) {
        ASSERT_EQ(out[2 * j], 0.5f) << j;
        ASSERT_EQ(out[2 * j + 1], 0.5f) << j;
    }
    const Voice& v = voiceTable[0];
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(v.position, 0u);
    EXPECT_EQ(v.positionFraction, 0u);
    // Ending clears the sample and position, but the gains stay where the ramp left them.
    EXPECT_EQ(v.leftGain, 128 * 256);
    EXPECT_EQ(v.rightGain, 127 * 256);
}

TEST_F(NoLoop, PlayingBackwardEndsAtFrameZero) {
    const auto frames = patternFrames(30);
    const TestSample s(frames, kLoopNone, 0, 0);
    Voice& v = steadyVoice(1, s.get(), 255, 0);
    v.position = 10;
    v.direction = 2;
    auto out = span(20);
    mixVoices(out.data(), 20);
    // Frames 10 down to 1 sound. Frame 0 does not: the voice ends as soon as its position lies on
    // the start.
    for (int j = 0; j < 10; ++j) EXPECT_EQ(out[2 * j], static_cast<float>(frames[10 - j])) << j;
    for (int j = 10; j < 20; ++j) EXPECT_EQ(out[2 * j], 0.0f) << j;
    EXPECT_EQ(v.sample, nullptr);
}

// --- forward loop -----------------------------------------------------------------------------

using ForwardLoop = MixerTest;

TEST_F(ForwardLoop, StepOneRepeatsTheLoopFrames) {
    const auto frames = patternFrames(32);
    const TestSample s(frames, kLoopForward, 0, 32);
    steadyVoice(0, s.get(), 255, 255);
    auto out = span(70);
    mixVoices(out.data(), 70);
    for (int j = 0; j < 70; ++j) {
        ASSERT_EQ(out[2 * j], static_cast<float>(frames[j % 32])) << j;  // unity gain
        ASSERT_EQ(out[2 * j + 1], static_cast<float>(frames[j % 32])) << j;
    }
    // 70 frames are two loops of 32 and 6 more.
    EXPECT_EQ(voiceTable[0].position, 6u);
    EXPECT_EQ(voiceTable[0].positionFraction, 0u);
}

TEST_F(ForwardLoop, HalfStepInterpolatesTheLastFrameWithTheGuard) {
    const auto frames = patternFrames(32);
    const TestSample s(frames, kLoopForward, 0, 32);
    steadyVoice(0, s.get(), 255, 255, kOne / 2);
    auto out = span(66);
    mixVoices(out.data(), 66);
    EXPECT_EQ(out[2 * 62], static_cast<float>(frames[31]));
    // Output 63 lies at 31.5, halfway between the last frame and the guard, which holds frame 0.
    // Without the guard copy this would mix in whatever follows the loop.
    EXPECT_EQ(out[2 * 63], static_cast<float>(frames[31] + 0.5 * (frames[0] - frames[31])));
    EXPECT_EQ(out[2 * 64], static_cast<float>(frames[0]));
    EXPECT_EQ(out[2 * 65], static_cast<float>(frames[0] + 0.5 * (frames[1] - frames[0])));
}

TEST_F(ForwardLoop, BoundaryAtTheEndOfTheSpanWrapsInTheSameCall) {
    const auto frames = patternFrames(40);
    const TestSample s(frames, kLoopForward, 8, 24);
    Voice& v = steadyVoice(0, s.get(), 255, 255);
    v.position = 20;
    auto out = span(12);
    mixVoices(out.data(), 12);  // frames 20..31, and 32 is the loop end
    // The voice must already be wrapped when the call returns: 20 + 12 = 32, less the loop length
    // of 24, is 8.
    EXPECT_EQ(v.position, 8u);
    EXPECT_EQ(v.positionFraction, 0u);
    auto next = span(1);
    mixVoices(next.data(), 1);
    EXPECT_EQ(next[0], static_cast<float>(frames[8]));
}

TEST_F(ForwardLoop, PositionPastTheLoopEndWrapsBeforeAnyRead) {
    const auto frames = patternFrames(40);
    const TestSample s(frames, kLoopForward, 8, 24);
    Voice& v = steadyVoice(0, s.get(), 255, 255);
    v.position = 100;  // 100 - 3 x 24 = 28
    auto out = span(1);
    mixVoices(out.data(), 1);
    EXPECT_EQ(out[0], static_cast<float>(frames[28]));
    v.position = 60;  // 60 - 2 x 24 = 12
    mixVoices(out.data(), 1);
    // The buffer is not cleared between the calls, so the second frame is added to the first.
    EXPECT_EQ(out[0], static_cast<float>(frames[28] + frames[12]));
}

// Just short of a loop end at 0's loop: the wrap lands below frame 0, which reads as frame 0 and
// counts as below the loop end, so the voice does not wrap again.
TEST_F(ForwardLoop, WrapJustBelowFrameZeroReadsTheCopyOfFrameZero) {
    const auto frames = patternFrames(8);
    const TestSample s(frames, kLoopForward, 0, 8);
    Voice& v = steadyVoice(0, s.get(), 255, 255);
    v.position = 7;
    v.positionFraction = 0xFFFFFFFFu;  // 2^-32 short of the loop end: the cut distance is 0
    auto out = span(3);
    mixVoices(out.data(), 3);
    // No frame is read before the wrap, which puts the position at -2^-32. The frames on both
    // sides, -1 and 0, hold the same value, so the weight does not matter.
    EXPECT_EQ(out[0], static_cast<float>(frames[0]));
    // The weight drops the lowest fraction bit, so 0xFFFFFFFF and the later 0xFFFFFFFE both give
    // 0x7FFFFFFF.
    const double w = static_cast<double>(0x7FFFFFFFu) * 0x1p-31;
    EXPECT_EQ(out[2], static_cast<float>(frames[0] + w * (frames[1] - frames[0])));
    EXPECT_EQ(out[4], static_cast<float>(frames[1] + w * (frames[2] - frames[1])));
    EXPECT_EQ(v.position, 2u);
    EXPECT_EQ(v.positionFraction, 0xFFFFFFFEu);
}

// --- ping-pong loop ---------------------------------------------------------------------------

using PingPong = MixerTest;

TEST_F(PingPong, TurnsJustBelowTheLoopEndAndPlaysBack) {
    const auto frames = patternFrames(36);
    const TestSample s(frames, kLoopPingPong, 4, 32);
    // Checks the guard itself first: in a ping-pong loop the frame at the loop end repeats the
    // last one.
    ASSERT_EQ(s.frame(36), frames[35]);
    Voice& v = steadyVoice(0, s.get(), 255, 255);
    auto out = span(36);
    mixVoices(out.data(), 36);
    for (int j = 0; j < 36; ++j) ASSERT_EQ(out[2 * j], static_cast<float>(frames[j])) << j;
    // The position reaches 36 and mirrors to 72 - 36 - 2^-32, just below the loop end, ready for
    // the next call.
    EXPECT_EQ(v.position, 35u);
    EXPECT_EQ(v.positionFraction, 0xFFFFFFFFu);
    EXPECT_EQ(v.direction, 2);

    auto back = span(3);
    mixVoices(back.data(), 3);
    const double w = static_cast<double>(0x7FFFFFFFu) * 0x1p-31;
    EXPECT_EQ(back[0], static_cast<float>(frames[35]));  // frames 35 and 36, both frame 35
    EXPECT_EQ(back[2], static_cast<float>(frames[34] + w * (frames[35] - frames[34])));
    EXPECT_EQ(back[4], static_cast<float>(frames[33] + w * (frames[34] - frames[33])));
    // Three steps back from 35. The fraction has lost its lowest bit, which is cleared at each
    // step.
    EXPECT_EQ(v.position, 32u);
    EXPECT_EQ(v.positionFraction, 0xFFFFFFFEu);
}

TEST_F(PingPong, BackwardRunEndingOnTheLoopStartTurnsJustBelowIt) {
    const auto frames = patternFrames(12);
    const TestSample s(frames, kLoopPingPong, 4, 8);
    Voice& v = steadyVoice(0, s.get(), 255, 255);
    v.position = 6;
    v.direction = 2;
    auto out = span(3);
    mixVoices(out.data(), 2);  // frames 6 and 5; the position then lies on the start, 4
    EXPECT_EQ(out[0], static_cast<float>(frames[6]));
    EXPECT_EQ(out[2], static_cast<float>(frames[5]));
    // Mirrored about the start: 8 - 4 - 2^-32 is just below 4, so the whole part is 3, one frame
    // before the loop.
    EXPECT_EQ(v.position, 3u);
    EXPECT_EQ(v.positionFraction, 0xFFFFFFFFu);
    EXPECT_EQ(v.direction, 1);
    mixVoices(out.data() + 4, 1);
    const double w = static_cast<double>(0x7FFFFFFFu) * 0x1p-31;
    // The first frame after the turn therefore blends frame 3 with frame 4, almost all of it frame
    // 4.
    EXPECT_EQ(out[4], static_cast<float>(frames[3] + w * (frames[4] - frames[3])));
    EXPECT_EQ(v.position, 4u);
    EXPECT_EQ(v.positionFraction, 0xFFFFFFFEu);
}

// Rewound to frame 0 while playing backward, the voice lies below its loop start: it turns there
// at once instead of running off the front of its data.
TEST_F(PingPong, BackwardVoiceBelowTheLoopStartTurnsAtOnce) {
    const auto frames = patternFrames(30);
    const TestSample s(frames, kLoopPingPong, 8, 16);
    Voice& v = steadyVoice(0, s.get(), 255, 255);
    // startVoice has put the position at 0, which is 8 below the loop start. The distance to run
    // is negative, so the voice turns before it reads.
    v.direction = 2;
    auto out = span(1);
    mixVoices(out.data(), 1);
    // Reflected about 8: 16 - 2^-32.
    const double w = static_cast<double>(0x7FFFFFFFu) * 0x1p-31;
    EXPECT_EQ(out[0], static_cast<float>(frames[15] + w * (frames[16] - frames[15])));
    EXPECT_EQ(v.direction, 1);
    EXPECT_EQ(v.position, 16u);
    EXPECT_EQ(v.positionFraction, 0xFFFFFFFEu);
}

// A backward run that ends exactly on a loop start of 0 reflects to -2^-32: frame -1 is read as
// the copy of frame 0.
TEST_F(PingPong, ReflectionBelowFrameZeroReadsTheCopyOfFrameZero) {
    const auto frames = patternFrames(10);
    const TestSample s(frames, kLoopPingPong, 0, 10);
    Voice& v = steadyVoice(0, s.get(), 255, 255);
    v.position = 0;
    v.direction = 2;
    auto out = span(2);
    // The turn comes first and both frames are played forward, from -2^-32 and then from just
    // below 1.
    mixVoices(out.data(), 2);
    EXPECT_EQ(out[0], static_cast<float>(frames[0]));
    const double w = static_cast<double>(0x7FFFFFFFu) * 0x1p-31;
    EXPECT_EQ(out[2], static_cast<float>(frames[0] + w * (frames[1] - frames[0])));
    EXPECT_EQ(v.direction, 1);
}

TEST_F(PingPong, LoopShorterThanTheStepEndsInside) {
    const auto frames = patternFrames(20);
    const TestSample s(frames, kLoopPingPong, 10, 3);
    // One step from 10 gives 17.25. That mirrors about 13 to just below 8.75, still outside, and
    // then about 10 to 11.25, so the voice is moving forward again.
    Voice& v = steadyVoice(0, s.get(), 255, 255, stepOf(7.25));
    v.position = 10;
    auto out = span(200);
    for (int call = 0; call < 50; ++call) {
        // The span length cycles through 1 to 4 frames, so calls end at varying points of the
        // bounce.
        mixVoices(out.data(), 1 + call % 4);
        ASSERT_GE(v.position, 10u);
        ASSERT_LE(v.position, 13u);
    }
}

// --- steps with a whole part of 256 or more -----------------------------------------------------

using HighStep = MixerTest;

TEST_F(HighStep, NonLoopingSampleStopsAtItsEnd) {
    const auto frames = patternFrames(1000);
    const TestSample s(frames, kLoopNone, 0, 0);
    Voice& v = steadyVoice(0, s.get(), 255, 255, stepOf(300.0));
    auto out = span(10, 0.5f);
    mixVoices(out.data(), 10);
    // Frames 0, 300, 600 and 900 are read; the next would be 1200, past the end.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(out[2 * j], added(0.5f, frames[300 * j], 255)) << j;
    for (int j = 4; j < 10; ++j) EXPECT_EQ(out[2 * j], 0.5f) << j;
    EXPECT_EQ(v.sample, nullptr);
}

TEST_F(HighStep, LoopsKeepThePositionInsideTheLoop) {
    const auto frames = patternFrames(64);
    for (uint8_t type : {kLoopForward, kLoopPingPong}) {
        SCOPED_TRACE(static_cast<int>(type));
        const TestSample s(frames, type, 20, 10);
        // One step spans about 400 loop lengths, so each frame needs many wraps or reflections.
        Voice& v = steadyVoice(0, s.get(), 255, 255, stepOf(4000.37));
        v.position = 25;
        auto out = span(300);
        for (int call = 0; call < 20; ++call) {
            mixVoices(out.data(), 300);
            ASSERT_GE(v.position, 19u);  // a wrap may land a hair below the start
            ASSERT_LE(v.position, 30u);
        }
    }
}

// --- frame counts beyond 32 bits --------------------------------------------------------------

TEST_F(MixerTest, FrameCountsAbove32BitsAreNotCut) {
    // 2^16 + 5 x 2^-16 frames to the end at 2^-16 frames a step: 2^40 + 5 frames. Cut to 32 bits it
    // would be 5, and the voice would stop after 5 frames.
    const TestSample s(std::vector<int16_t>(65537, 1000), kLoopNone, 0, 0);
    Voice& v = steadyVoice(0, s.get(), 255, 255, kOne >> 16);
    // This is 0xFFFB0000, five steps of 2^16 short of frame 1. The 65536 frames after that take
    // another 2^32 steps.
    v.positionFraction = 0u - (5u << 16);
    auto out = span(100);
    mixVoices(out.data(), 100);
    // Still playing after 100 frames, which a count of 5 would not allow.
    EXPECT_EQ(v.sample, s.get());
    for (int j = 0; j < 100; ++j) ASSERT_EQ(out[2 * j], 1000.0f) << j;
}

// --- ramps ------------------------------------------------------------------------------------

using Ramp = MixerTest;

TEST_F(Ramp, FadeInReachesTheTargetsAfterRampLengthFrames) {
    // With a constant sample the output follows the gain alone.
    const TestSample s(std::vector<int16_t>(64, 1000), kLoopForward, 0, 64);
    Voice& v = startVoice(0, s.get(), 128, 127);
    auto out = span(200);
    mixVoices(out.data(), 100);
    mixVoices(out.data() + 200, 100);  // the ramp goes on across calls
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    for (int j = 1; j < 128; ++j) {
        // Each frame has to be louder than the one before, also where the second call takes over
        // at frame 100.
        ASSERT_GT(out[2 * j], out[2 * j - 2]) << j;
        // The left gain grows by 32768 / 128 = 256 units a frame and the right by 254. The gains
        // stored between the calls are therefore whole numbers, 25600 and 25400, and the cut adds
        // no visible error.
        ASSERT_NEAR(out[2 * j], 1000.0 * 128 / 255 * j / 128, 1e-3) << j;
        ASSERT_NEAR(out[2 * j + 1], 1000.0 * 127 / 255 * j / 128, 1e-3) << j;
    }
    for (int j = 128; j < 200; ++j) {
        ASSERT_EQ(out[2 * j], added(0.0f, 1000, 128)) << j;
        ASSERT_EQ(out[2 * j + 1], added(0.0f, 1000, 127)) << j;
    }
    // 128 x 256 and 127 x 256: the exact targets, not the sum of the steps.
    EXPECT_EQ(v.leftGain, 32768);
    EXPECT_EQ(v.rightGain, 32512);
    EXPECT_EQ(v.rampFramesLeft, 0);
    EXPECT_EQ(v.leftRampStep, 0.0f);
    EXPECT_EQ(v.rightRampStep, 0.0f);
}

TEST_F(Ramp, MidRampGainsAreStoredRounded) {
    const TestSample s(std::vector<int16_t>(64, 1000), kLoopForward, 0, 64);
    Voice& v = startVoice(0, s.get(), 128, 127);
    auto out = span(100);
    mixVoices(out.data(), 100);
    const double stepL = single(128 * static_cast<double>(kInv255) * 0.0078125f);
    double gL = 0.0;
    for (int j = 0; j < 100; ++j) gL += stepL;
    // The running gain is a double, but the voice stores an integer in 1/256 of a target unit,
    // rounded to the nearest.
    EXPECT_EQ(v.leftGain, static_cast<int32_t>(std::nearbyint(gL * 255 * 256)));
    EXPECT_EQ(v.rampFramesLeft, 28);
    EXPECT_EQ(v.lastLeftTarget, 128);
    EXPECT_EQ(v.lastRightTarget, 127);
    // The step is cleared only at the end of the ramp, as the next call still needs it.
    EXPECT_EQ(v.leftRampStep, static_cast<float>(stepL));
}

TEST_F(Ramp, FadeOutEndsInSilenceWhileThePositionRuns) {
    const TestSample s(patternFrames(64), kLoopForward, 0, 64);
    // Starts steady and then changes the targets, so the first call sees them differ from the last
    // ones and begins a ramp down.
    Voice& v = steadyVoice(0, s.get(), 200, 90);
    v.leftTarget = 0;
    v.rightTarget = 0;
    auto out = span(300);
    mixVoices(out.data(), 300);
    // Frame 1 still sounds, so the silence below comes from the ramp and not from a gain cut at
    // once.
    EXPECT_NE(out[2], 0.0f);
    for (int j = 128; j < 300; ++j) {
        // The bits must be those of +0. A negative frame times gain 0 is -0, but added to the +0
        // in the buffer it leaves +0.
        ASSERT_EQ(bitsOf(out[2 * j]), 0u) << j;
        ASSERT_EQ(bitsOf(out[2 * j + 1]), 0u) << j;
    }
    EXPECT_EQ(v.leftGain, 0);
    EXPECT_EQ(v.rightGain, 0);
    // A silent voice keeps moving: 300 frames are four loops of 64 and 44 more.
    EXPECT_EQ(v.position, 300u % 64u);
    EXPECT_EQ(v.sample, s.get());
}

TEST_F(Ramp, NewTargetsDuringARampRestartItFromTheGainReached) {
    const TestSample s(std::vector<int16_t>(64, 1000), kLoopForward, 0, 64);
    Voice& v = startVoice(0, s.get(), 200, 200);
    auto out = span(64);
    mixVoices(out.data(), 64);
    // Half of a ramp from 0 to 200, so about 100 x 256 = 25600.
    const int32_t reached = v.leftGain;
    v.leftTarget = 10;
    mixVoices(out.data(), 1);
    // A new ramp of 128 frames, of which one has been played. The 64 frames left of the old ramp
    // are dropped.
    EXPECT_EQ(v.rampFramesLeft, 127);
    EXPECT_EQ(v.lastLeftTarget, 10);
    // The new step covers the way from the gain reached to the new target, 10 - 100 = -90 units,
    // and not the way from the old target.
    EXPECT_EQ(v.leftRampStep,
              static_cast<float>((10 - (reached >> 8)) * static_cast<double>(kInv255) * 0.0078125f));
}

TEST(RampLengthZero, GainsJumpToTheirTargets) {
    // Gives a ramp length of 0. This test has no fixture, so it sets and restores the rate itself.
    resetVoices(300);
    const TestSample s(std::vector<int16_t>(64, 1000), kLoopForward, 0, 64);
    Voice& v = startVoice(0, s.get(), 100, 50);
    auto out = span(4);
    mixVoices(out.data(), 4);
    for (int j = 0; j < 4; ++j) {
        // Full gain from the first frame on, where a ramp would begin with silence.
        EXPECT_EQ(out[2 * j], added(0.0f, 1000, 100));
        EXPECT_EQ(out[2 * j + 1], added(0.0f, 1000, 50));
    }
    EXPECT_EQ(v.leftGain, 100 * 256);
    EXPECT_EQ(v.rightGain, 50 * 256);
    EXPECT_EQ(v.rampFramesLeft, 0);
    EXPECT_EQ(v.leftRampStep, 0.0f);
    // Also makes the table let go of s before s is destroyed.
    resetVoices(44100);
}

// --- spans, panning, voice order -----------------------------------------------------------------

using Spans = MixerTest;

TEST_F(Spans, SplittingASpanRepeatsAndSkipsNoFrame) {
    const TestSample s(patternFrames(300), kLoopPingPong, 40, 200);
    const std::vector<std::vector<int32_t>> splits = {{884}, {1, 883}, {100, 1, 383, 400}, {441, 443}, {7, 7, 870}};
    std::vector<float> whole;
    for (const auto& split : splits) {
        // Clears what the previous split left, so each one starts from the same voice.
        resetVoices(44100);
        // At its targets: a ramp cut by a call stores rounded gains, so only steady voices split freely.
        steadyVoice(3, s.get(), 90, 200, stepOf(1.7371));
        auto out = span(884, 0.125f);
        int32_t at = 0;
        for (int32_t part : split) {
            // `at` counts frames, and the buffer holds two floats for each.
            mixVoices(out.data() + 2 * at, part);
            at += part;
        }
        // The first split is a single call of 884 frames, and its output is the measure for the
        // others.
        if (whole.empty()) {
            whole = out;
            continue;
        }
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(bitsOf(out[i]), bitsOf(whole[i])) << i;
    }
}

TEST_F(Spans, PanningSendsTheWholeGainToOneSide) {
    const auto frames = patternFrames(64);
    const TestSample s(frames, kLoopForward, 0, 64);
    // leftTarget = volume x panning / 255, rightTarget = volume x (255 - panning) / 255.
    for (int32_t panning : {255, 0}) {
        SCOPED_TRACE(panning);
        resetVoices(44100);
        startVoice(0, s.get(), 200 * panning / 255, 200 * (255 - panning) / 255);
        auto out = span(200);
        mixVoices(out.data(), 200);
        // Panning 255 puts everything on the left, so the right float of each pair has to stay at
        // +0.
        const int silent = panning == 255 ? 1 : 0;
        for (int j = 0; j < 200; ++j) ASSERT_EQ(bitsOf(out[2 * j + silent]), 0u) << j;
        // Frame 150 lies past the 128 frames of fade-in, so the gain is exactly the target of 200.
        EXPECT_EQ(out[2 * 150 + (1 - silent)], added(0.0f, frames[150 % 64], 200));
    }
}

TEST_F(Spans, VoicesAddInAscendingOrder) {
    // Near 2^24 floats are 2 apart: adding 1 then 2 gives 2^24 + 2, adding 2 then 1 gives 2^24 + 4.
    const TestSample one(std::vector<int16_t>(8, 1), kLoopForward, 0, 8);
    const TestSample two(std::vector<int16_t>(8, 2), kLoopForward, 0, 8);
    // Voice 63 is started first, so the order of starting cannot pass for the order in the table.
    steadyVoice(63, two.get(), 255, 255);
    steadyVoice(0, one.get(), 255, 255);
    auto out = span(1, 16777216.0f);
    mixVoices(out.data(), 1);
    // 2^24 + 1 is a tie and rounds to the even 2^24, then adding 2 is exact. The other way round,
    // 2^24 + 3 is a tie that rounds up to 2^24 + 4.
    EXPECT_EQ(out[0], 16777218.0f);
}

TEST_F(Spans, OnlyVoicesBelow64AreMixed) {
    const TestSample s(patternFrames(16), kLoopForward, 0, 16);
    steadyVoice(64, s.get(), 255, 255);
    auto out = span(8);
    mixVoices(out.data(), 8);
    for (float f : out) EXPECT_EQ(bitsOf(f), 0u);
    // The position has not moved either: the voice was left out, not merely mixed in silence.
    EXPECT_EQ(voiceTable[64].position, 0u);
}

}  // namespace
}  // namespace gf::test
