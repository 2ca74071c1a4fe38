/*
 * Steps a channel's per-tick modulators one tick at a time and compares the run of values with
 * exact integers: the volume envelope, the fade-out after key-off, and the auto-vibrato.
 * EnvelopeRun holds the points, shape, channel and state for one envelope and triggers it on
 * construction, so a test only has to step it. State carries over from call to call, so the number
 * of steps already taken decides which envelope tick the next expectation is about. The fade-out
 * tests drive a hand-set channel directly, while autoVibrato() starts from a fresh channel and
 * returns one contribution per tick.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "replayer/envelopes.h"

namespace gf {
namespace {

// One channel stepping one envelope. The points live in a heap block of exactly 12, so that a
// read past the array is caught by AddressSanitizer.
struct EnvelopeRun {
    std::vector<EnvelopePoint> points = std::vector<EnvelopePoint>(12);
    EnvelopeShape shape{};
    Channel channel{};
    EnvelopeState state{};

    // `used` must hold no more than 12 points, because they are copied by index into the fixed
    // block; the remaining entries stay zero. In `flags`, 1 switches the envelope on, 2 adds the
    // sustain point and 4 adds the loop, so 7 has all three.
    EnvelopeRun(std::initializer_list<EnvelopePoint> used, uint8_t flags, uint8_t sustain = 0,
                uint8_t loopStart = 0, uint8_t loopEnd = 0) {
        size_t i = 0;
        for (const EnvelopePoint& p : used) points[i++] = p;
        // The shape borrows the vector's buffer. Moving an EnvelopeRun keeps that buffer, but a
        // copy's shape would still point at the original's points, and resizing `points` would
        // leave the pointer dangling.
        shape = {points.data(), static_cast<uint8_t>(used.size()), sustain, loopStart, loopEnd, flags};
        trigger();
    }

    // What triggerInstrument does to a volume envelope.
    void trigger() {
        // fixedValue is not reset here, so a new envelope starts out with whatever the previous
        // one left there. The test with its first point at tick 5 depends on this.
        state.tick = 0;
        state.point = 0;
        state.step = 0;
        state.done = 0;
        state.value = 64;
        channel.keyOff = 0;
    }

    int32_t step() {
        // Clearing the flags first proves that this very call set the volume bit, and no other,
        // even on ticks where the value only holds.
        channel.updateFlags = 0;
        stepEnvelope(channel, state, shape, kVolumeBit);
        EXPECT_EQ(channel.updateFlags, kVolumeBit);
        return state.value;
    }

    std::vector<int32_t> steps(int count) {
        std::vector<int32_t> values;
        for (int i = 0; i < count; ++i) values.push_back(step());
        return values;
    }
};

TEST(StepEnvelope, SixPointEnvelopeValueByValue) {
    EnvelopeRun run({{0, 48}, {4, 64}, {8, 44}, {14, 8}, {24, 22}, {32, 8}}, 1);
    // Slopes are 16.16 fixed point with the fraction cut off. From (14, 8) to (24, 22) the step is
    // 14 * 65536 / 10 = 91750, a little under 1.4, so tick 19 shows 14 although 8 + 5 * 1.4 is 15.
    const std::vector<int32_t> expected = {48, 52, 56, 60, 64, 59, 54, 49, 44, 38, 32, 26, 20, 14, 8, 9, 10,
                                           12, 13, 14, 16, 17, 19, 20, 22, 20, 18, 16, 15, 13, 11, 9, 8};
    EXPECT_EQ(run.steps(33), expected);
    EXPECT_EQ(run.state.done, 1);
    // Once done the callers stop stepping; a further call still holds the last value.
    EXPECT_EQ(run.step(), 8);
    EXPECT_EQ(run.state.tick, 32);
}

// (0, 8), (31, 64), (58, 19), (164, 0) with the sustain point at 1.
EnvelopeRun sustainedEnvelope(uint8_t flags) { return EnvelopeRun({{0, 8}, {31, 64}, {58, 19}, {164, 0}}, flags, 1); }

TEST(StepEnvelope, SustainHoldsUntilReleaseThenShowsThePointOnceMore) {
    EnvelopeRun run = sustainedEnvelope(3);
    const std::vector<int32_t> rise = run.steps(32);
    EXPECT_EQ(rise.front(), 8);
    EXPECT_EQ(rise.back(), 64);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(run.step(), 64);
    EXPECT_EQ(run.state.tick, 31);
    EXPECT_EQ(run.state.point, 1);

    run.channel.keyOff = 1;
    // The first step after the release still shows the held 64. Then the slope to (58, 19) takes
    // over, -45 / 27 per tick: 62.3, 60.7 and 59, shown without their fractions.
    EXPECT_EQ(run.steps(4), (std::vector<int32_t>{64, 62, 60, 59}));
    // Down to 19 at tick 58, then on to the last point.
    run.steps(58 - 31 - 4);
    EXPECT_EQ(run.step(), 19);
    run.steps(164 - 58 - 1);
    EXPECT_EQ(run.step(), 0);
    EXPECT_EQ(run.state.done, 1);
}

TEST(StepEnvelope, ReleaseBeforeTheSustainPointPassesThroughIt) {
    EnvelopeRun released = sustainedEnvelope(3);
    EnvelopeRun plain = sustainedEnvelope(1);  // same points, sustain off
    released.steps(10);
    plain.steps(10);
    released.channel.keyOff = 1;
    // Steps 11 to 70 cover ticks 10 to 69, past both the sustain point at 31 and the next point at
    // 58, so a hold at either would make the two runs differ.
    EXPECT_EQ(released.steps(60), plain.steps(60));
    EXPECT_EQ(released.state.point, 3);
}

TEST(StepEnvelope, PointZeroAfterTickZeroKeepsThePreviousValueUntilItIsReached) {
    EnvelopeRun run({{5, 40}, {10, 60}}, 1);
    run.state.fixedValue = 20 << 16;  // left by the channel's previous envelope
    EXPECT_EQ(run.steps(11), (std::vector<int32_t>{20, 20, 20, 20, 20, 40, 44, 48, 52, 56, 60}));
    EXPECT_EQ(run.state.done, 1);
}

TEST(StepEnvelope, TwoPointsAtTheSameTickStayAtTheFirstOfThem) {
    EnvelopeRun run({{0, 10}, {4, 30}, {4, 50}, {8, 0}}, 1);
    // The second point at tick 4, with value 50, is not shown. The envelope rests at 30, does not
    // get to the last point at tick 8, and so does not report done.
    EXPECT_EQ(run.steps(6), (std::vector<int32_t>{10, 15, 20, 25, 30, 30}));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(run.step(), 30);
    EXPECT_EQ(run.state.done, 0);
}

TEST(StepEnvelope, LoopReturnsToTheLoopStartForEver) {
    EnvelopeRun run({{0, 0}, {20, 64}, {40, 0}, {50, 10}, {60, 50}, {70, 30}, {80, 0}}, 5, 0, 3, 5);
    const std::vector<int32_t> first = run.steps(71);
    EXPECT_EQ(first[50], 10);
    EXPECT_EQ(first[60], 50);
    EXPECT_EQ(first[69], 32);
    EXPECT_EQ(first[70], 10);  // on tick 70 the loop start's value shows, not the loop end's
    // Tick 70 jumped back to tick 50 and then counted on by one, so the next step shows tick 51.
    EXPECT_EQ(run.state.tick, 51);
    for (int lap = 0; lap < 5; ++lap) {
        const std::vector<int32_t> next = run.steps(20);
        // A lap is 70 - 50 = 20 ticks. Entries 51 to 70 of the first run are one full lap, ending
        // with the jump, and each later lap has to repeat them exactly.
        EXPECT_EQ(next, std::vector<int32_t>(first.begin() + 51, first.end()));
    }
    EXPECT_EQ(run.state.done, 0);
}

TEST(StepEnvelope, LoopEndingAtTheLastPointNeverFinishes) {
    EnvelopeRun run({{0, 0}, {10, 40}, {20, 0}}, 5, 0, 1, 2);
    run.steps(500);
    const std::vector<int32_t> lap = run.steps(10);
    EXPECT_EQ(run.steps(10), lap);
    EXPECT_EQ(run.state.done, 0);
}

TEST(StepEnvelope, SustainAtTheLoopEndNeverHolds) {
    // Point 2 is both sustain point and loop end, and the key is still down. The loop wins, so the
    // point at tick 30 is not reached.
    EnvelopeRun run({{0, 0}, {10, 40}, {20, 0}, {30, 64}}, 7, 2, 1, 2);
    EXPECT_EQ(run.steps(21).back(), 40);  // tick 20 jumps back to the loop start
    EXPECT_EQ(run.steps(3), (std::vector<int32_t>{36, 32, 28}));
}

TEST(StepEnvelope, FallingPointTicksWrapWithoutFault) {
    EnvelopeRun run({{0, 0}, {10, 64}, {5, 0}}, 1);
    run.steps(11);
    ASSERT_EQ(run.state.value, 64);
    const int32_t step = run.state.step;
    // Both differences are negative, which makes the step positive: 4194304 / 5 = 838860, or about
    // 12.8 per tick. The value climbs away from the target of 0, and the tick, already at 10, does
    // not come back to 5.
    EXPECT_EQ(step, (-64 * 65536) / -5);
    // 32-bit wrap-around of the fixed value: after enough ticks the value turns negative.
    uint32_t fixed = 64u << 16;
    bool wrapped = false;
    for (int i = 0; i < 6000; ++i) {
        // The expected value is added up as unsigned, where wrapping is defined. From 64 << 16 it
        // passes INT32_MAX on the 2556th step, well inside the 6000 steps.
        fixed += static_cast<uint32_t>(step);
        const int32_t value = run.step();
        ASSERT_EQ(value, static_cast<int32_t>(fixed) >> 16);
        wrapped = wrapped || value < 0;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(run.state.done, 0);

    // The tick counter wraps too.
    run.state.tick = INT32_MAX;
    run.step();
    EXPECT_EQ(run.state.tick, INT32_MIN);
}

TEST(StepEnvelope, OddShapesNeverIndexOutsideThePoints) {
    struct Case {
        const char* what;
        uint8_t pointCount, sustain, loopStart, loopEnd, flags;
        int32_t startPoint;
        std::vector<EnvelopePoint> points;
    };
    // The last two cases strain the slope arithmetic. 65535 * 65536 does not fit in 32 bits, and
    // going from (10, 32768) to (9, 0) gives INT32_MIN / -1, whose quotient does not fit either.
    const std::vector<Case> cases = {
        {"count above 12, loop start beyond", 200, 99, 50, 11, 7, 0, {{0, 0}, {2, 64}}},
        {"loop start beyond the used points", 3, 0, 9, 1, 5, 0, {{0, 0}, {2, 64}, {4, 0}}},
        {"one point", 1, 0, 0, 0, 7, 0, {{3, 10}}},
        {"no points", 0, 0, 0, 0, 7, 0, {}},
        {"negative point", 3, 0, 0, 0, 1, -4, {{0, 0}, {2, 64}, {4, 0}}},
        {"values beyond 16 bits of slope", 4, 0, 0, 0, 1, 0, {{0, 0}, {1, 65535}, {2, 0}, {3, 32768}}},
        {"INT32_MIN / -1 slope", 3, 0, 0, 0, 1, 0, {{0, 0}, {10, 32768}, {9, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvelopeRun run({}, c.flags, c.sustain, c.loopStart, c.loopEnd);
        for (size_t i = 0; i < c.points.size(); ++i) run.points[i] = c.points[i];
        run.shape.pointCount = c.pointCount;
        // This has to come after construction, because the constructor's trigger sets the point
        // back to 0.
        run.state.point = c.startPoint;
        for (int i = 0; i < 300; ++i) {
            run.step();
            ASSERT_LE(run.state.point, 12);
        }
    }
}

TEST(Fadeout, ReleasedNoteFadesByTheInstrumentsFadeoutEachTick) {
    Instrument instrument{};
    instrument.fadeout = 256;
    Channel channel{};
    channel.fadeoutVolume = 65536;

    stepFadeout(channel, instrument);
    EXPECT_EQ(channel.fadeoutVolume, 65536);
    EXPECT_EQ(channel.updateFlags, 0);

    channel.keyOff = 1;
    std::vector<int32_t> levels;
    // 65536 / 256 = 256 ticks bring the level to 0 at index 255; the one extra tick checks that it
    // stays there.
    for (int i = 0; i < 257; ++i) {
        channel.updateFlags = 0;
        stepFadeout(channel, instrument);
        EXPECT_EQ(channel.updateFlags, kVolumeBit);  // also once the level is 0
        levels.push_back(channel.fadeoutVolume);
    }
    EXPECT_EQ(levels[0], 65280);
    EXPECT_EQ(levels[1], 65024);
    EXPECT_EQ(levels[254], 256);
    EXPECT_EQ(levels[255], 0);
    EXPECT_EQ(levels[256], 0);
}

TEST(Fadeout, NeverFadesWithFadeoutZeroAndStopsAtZero) {
    Instrument instrument{};
    Channel channel{};
    channel.keyOff = 1;
    channel.fadeoutVolume = 65536;
    stepFadeout(channel, instrument);
    EXPECT_EQ(channel.fadeoutVolume, 65536);

    instrument.fadeout = 65535;  // 65536 is not a multiple: the floor holds it at 0
    stepFadeout(channel, instrument);
    EXPECT_EQ(channel.fadeoutVolume, 1);
    stepFadeout(channel, instrument);
    EXPECT_EQ(channel.fadeoutVolume, 0);
}

// The auto-vibrato's contribution to periodDelta on each of `ticks` ticks after a trigger.
std::vector<int32_t> autoVibrato(uint8_t type, uint8_t depth, uint8_t sweep, uint8_t rate, int ticks,
                                 int32_t startPosition = 0) {
    Instrument instrument{};
    instrument.vibratoType = type;
    instrument.vibratoDepth = depth;
    instrument.vibratoSweep = sweep;
    instrument.vibratoRate = rate;
    // A zeroed channel stands for one just triggered: the sweep counter starts at 0, so with a
    // nonzero sweep the first tick contributes nothing.
    Channel channel{};
    channel.autoVibratoPosition = startPosition;
    std::vector<int32_t> contributions;
    for (int i = 0; i < ticks; ++i) {
        channel.periodDelta = 100;  // added to, not replaced
        channel.updateFlags = 0;
        applyAutoVibrato(channel, instrument);
        EXPECT_EQ(channel.updateFlags, kPitchBit);
        EXPECT_GE(channel.autoVibratoPosition, 0);
        EXPECT_LE(channel.autoVibratoPosition, 255);
        EXPECT_LE(channel.autoVibratoSweep, sweep);
        contributions.push_back(channel.periodDelta - 100);
    }
    return contributions;
}

TEST(AutoVibrato, ContributionsAfterATrigger) {
    struct Case {
        const char* what;
        uint8_t type, depth, sweep, rate;
        int32_t startPosition;
        std::vector<int32_t> expected;
    };
    // With a sweep, the waveform times the depth is scaled by counter / sweep and then shifted
    // down by 6. For the square at depth 16 and sweep 4 that is 1024 * 1 / 4 = 256 on the second
    // tick, giving 4. Without a sweep the full depth applies from the first tick.
    const std::vector<Case> cases = {
        {"sine depth 8 rate 4", 0, 8, 0, 4, 0, {0, 0, 1, 2, 3, 3, 4, 5, 5, 6}},
        {"square depth 16 sweep 4 rate 1", 1, 16, 4, 1, 0, {0, 4, 8, 12, 16, 16, 16}},
        // Truncating division, then a shift that rounds toward minus infinity: 341 gives 5, -341 gives -6.
        {"square sweep 3, upper half", 1, 16, 3, 0, 0, {0, 5, 10, 16, 16}},
        {"square sweep 3, lower half", 1, 16, 3, 0, 128, {0, -6, -11, -16, -16}},
        {"phase wraps past 255", 1, 16, 0, 200, 0, {16, -16, -16, 16, 16}},
        {"sine at the quarters", 0, 64, 0, 64, 0, {0, 64, 0, -64, 0}},
        {"no defined waveform", 4, 64, 0, 1, 0, {0, 0, 0, 0}},
        {"no defined waveform, 255", 255, 255, 2, 99, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(autoVibrato(c.type, c.depth, c.sweep, c.rate, static_cast<int>(c.expected.size()), c.startPosition),
                  c.expected);
    }
}

TEST(AutoVibrato, SquareTurnsNegativeOncePastHalfThePeriod) {
    const std::vector<int32_t> values = autoVibrato(1, 16, 4, 1, 256);
    EXPECT_EQ(values[127], 16);
    EXPECT_EQ(values[128], -16);
    EXPECT_EQ(values[255], -16);
}

TEST(AutoVibrato, RampWaveforms) {
    // Depth 64 with no sweep shows the waveform itself; rate 1 makes tick i phase i.
    struct Case {
        uint8_t type;
        int phase;
        int32_t expected;
    };
    // Type 2 falls and type 3 rises, each by half the phase rounded down. Their jumps differ by
    // one phase: type 2 is already at 64 on phase 128, while type 3 is still at 64 there and drops
    // to -64 on 129.
    const std::vector<Case> cases = {
        {2, 0, 0}, {2, 1, -1}, {2, 127, -64}, {2, 128, 64}, {2, 255, 0},
        {3, 0, 0}, {3, 1, 0}, {3, 127, 63}, {3, 128, 64}, {3, 129, -64}, {3, 255, -1},
        {0, 64, 64}, {0, 128, 0}, {0, 192, -64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int{c.type} << " phase " << c.phase);
        EXPECT_EQ(autoVibrato(c.type, 64, 0, 1, 256)[static_cast<size_t>(c.phase)], c.expected);
    }
}

TEST(AutoVibrato, CountersStillRunWithoutAWaveform) {
    Instrument instrument{};
    instrument.vibratoType = 7;
    instrument.vibratoDepth = 32;
    instrument.vibratoSweep = 3;
    instrument.vibratoRate = 100;
    Channel channel{};
    for (int i = 0; i < 3; ++i) applyAutoVibrato(channel, instrument);
    EXPECT_EQ(channel.periodDelta, 0);
    // 3 * 100 = 300 wraps to 300 - 256 = 44.
    EXPECT_EQ(channel.autoVibratoPosition, 44);
    EXPECT_EQ(channel.autoVibratoSweep, 3);
}

}  // namespace
}  // namespace gf
