// The optimised mixer, with each kernel this processor runs, against the plain reference:
// bit-identical floats and voice state over random voices, samples, steps, loops, directions,
// ramps and span lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mixer/mix_kernel_choice.h"
#include "mixer/voice.h"
#include "mixer_test_support.h"
#include "tools/fixtures/reference_mixer.h"

namespace gf::test {
namespace {

// One whole frame in 32.32 fixed point: the upper 32 bits of a step count frames, the lower 32
// bits hold the fraction.
constexpr uint64_t kOne = uint64_t{1} << 32;

// Wraps one seeded engine, so a run repeats exactly with the same standard library. A draw added,
// dropped or moved anywhere changes every value after it, and with it the cases the test meets.
class Random {
public:
    explicit Random(uint64_t seed) : engine_(seed) {}
    // Both ends are included: between(0, 5) can return 5 and so index the last of six entries. lo
    // must not be above hi.
    int64_t between(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(engine_); }
    uint64_t bits() { return engine_(); }
    bool chance(int percent) { return between(0, 99) < percent; }

private:
    std::mt19937_64 engine_;
};

// Samples of every kind the mixer meets, loop start 0 among them for the frame before the data.
std::vector<std::unique_ptr<TestSample>> makeSamples(Random& rnd) {
    // Held by pointer because TestSample can't be copied and voices keep the address of the Sample
    // inside it, which must not move when the vector grows.
    std::vector<std::unique_ptr<TestSample>> samples;
    auto frames = [&](int64_t count) {
        std::vector<int16_t> f(static_cast<size_t>(count));
        for (auto& x : f) x = static_cast<int16_t>(rnd.between(-32768, 32767));
        return f;
    };
    auto add = [&](int64_t length, uint8_t type, int64_t start, int64_t loopLength) {
        samples.push_back(std::make_unique<TestSample>(frames(length), type, static_cast<uint32_t>(start),
                                                       static_cast<uint32_t>(loopLength)));
    };
    // The zeros for loop start and length are placeholders: for kLoopNone the TestSample
    // constructor replaces them with 0 and the full length, so the loop end is the sample's end.
    for (int64_t length : {1, 2, 5, 650, 2000}) add(length, kLoopNone, 0, 0);
    // Each loop type gets the same shapes: the whole sample, a loop behind a lead-in, loops of one
    // and two frames, and loops that end before the data does. For 100 + 250 of 400 frames the
    // guard frame replaces frame 350.
    for (uint8_t type : {kLoopForward, kLoopPingPong}) {
        add(32, type, 0, 32);
        add(36, type, 4, 32);
        add(10, type, 0, 1);
        add(10, type, 9, 1);
        add(40, type, 3, 2);
        add(400, type, 100, 250);
        add(3000, type, 0, 2999);
        add(30, type, 12, 0);  // loop of length 0
    }
    return samples;
}

uint64_t randomStep(Random& rnd) {
    // Values 5 to 7 fall to the default, so three draws in eight give an ordinary step below 2
    // frames and each special kind gets one in eight.
    switch (rnd.between(0, 7)) {
        case 0: return kOne;
        case 1: return kOne / 2;
        // 256 is the smallest step that the reference's boundaryFrames can still divide by, since
        // it drops the low 8 bits: 256 >> 8 = 1.
        case 2: return rnd.between(256, 1 << 20);  // far below one frame per frame
        case 3: return static_cast<uint64_t>(rnd.between(256, 1000)) << 32 | (rnd.bits() >> 32);  // whole part >= 256
        case 4: return rnd.bits() >> 28;  // up to 16 frames
        default: return rnd.bits() >> 31;  // up to 2 frames
    }
}

// Mostly steps a ramp could have; sometimes far finer ones, whose double adds to the running gain
// round.
float randomRampStep(Random& rnd) {
    // Up to 0.01 either way. For comparison, a change from 0 to 255 over 128 frames needs 1 / 128,
    // about 0.0078 a frame.
    if (rnd.chance(70)) return static_cast<float>(rnd.between(-1000, 1000)) * 1e-5f;
    // An integer below 2^24 in size fits a float exactly, and ldexp changes only its exponent. The
    // smallest non-zero result is 2^-90, still a normal float, so no mantissa bit is lost.
    const auto mantissa = static_cast<float>(rnd.between(-(1 << 24) + 1, (1 << 24) - 1));
    return std::ldexp(mantissa, static_cast<int>(rnd.between(-90, -40)));
}

// Needs resetVoices first, since the ramp part reads rampLength. It leaves index alone, and a
// voice placed at its targets keeps whatever ramp steps the slot already had.
void randomVoice(Random& rnd, Voice& v, const Sample* sample) {
    v.sample = sample;
    const int64_t start = sample->loopStart;
    const int64_t end = start + sample->loopLength;
    // Mostly inside; sometimes on or beyond a boundary, or just below a loop start of 0.
    bool pastEnd = false;
    switch (rnd.between(0, 9)) {
        case 0:
            // Up to three loop lengths and two frames past the end, so a wrap has to take off the
            // length more than once. A loop of 4 + 32 gives positions 36 to 134.
            v.position = static_cast<uint32_t>(end + rnd.between(0, 3 * sample->loopLength + 2));
            pastEnd = true;
            break;
        case 1: v.position = static_cast<uint32_t>(rnd.between(0, start)); break;
        // 0xFFFFFFFF is -1 when taken as signed, which selects the copy of frame 0 in front of the
        // data. With a later loop start, the frame before it is ordinary data.
        case 2: v.position = start == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(start - 1); break;
        default: v.position = static_cast<uint32_t>(rnd.between(0, end > 0 ? end - 1 : 0)); break;
    }
    v.positionFraction = rnd.chance(20) ? 0u : static_cast<uint32_t>(rnd.bits());
    if (v.position == 0xFFFFFFFFu) v.positionFraction |= 0xFFFFFF00u;  // within 2^-24 of frame 0
    v.step = randomStep(rnd);
    const int64_t dir = rnd.between(0, 5);
    // The reference takes any direction but 1 as backward, and 7 checks that the mixer does so
    // too. A backward voice past the end would read beyond the data, because the boundary it runs
    // towards is the loop start.
    v.direction = dir < 3 || pastEnd ? 1 : dir < 5 ? 2 : 7;  // only forward may lie past the end
    // One draw in ten widens the left range to 600, a gain above unity, as 255 is full level.
    v.leftTarget = static_cast<int32_t>(rnd.chance(15) ? 0 : rnd.between(0, rnd.chance(10) ? 600 : 255));
    v.rightTarget = static_cast<int32_t>(rnd.chance(15) ? 0 : rnd.between(0, 255));
    if (rnd.chance(40)) {  // at its targets
        // Gains are kept in 1/256 of a target unit, so a target of 255 is stored as 65280.
        v.leftGain = v.leftTarget * 256;
        v.rightGain = v.rightTarget * 256;
        v.lastLeftTarget = v.leftTarget;
        v.lastRightTarget = v.rightTarget;
        v.rampFramesLeft = 0;
    } else {  // within or before a ramp
        v.leftGain = static_cast<int32_t>(rnd.between(0, 65280));
        v.rightGain = static_cast<int32_t>(rnd.between(0, 65280));
        // Drawing 0 here leaves gains away from their targets with no ramp running, so the next
        // call has to start one.
        v.rampFramesLeft = rampLength > 0 ? static_cast<int32_t>(rnd.between(0, rampLength)) : 0;
        // In three cases of ten the last target is off by one, which makes the mixer drop the
        // running ramp and work out a new one.
        v.lastLeftTarget = rnd.chance(70) ? v.leftTarget : v.leftTarget + 1;
        v.lastRightTarget = v.rightTarget;
        v.leftRampStep = randomRampStep(rnd);
        v.rightRampStep = randomRampStep(rnd);
    }
}

// Non-zero random values or a cleared buffer; never -0, which a cleared buffer cannot hold.
std::vector<float> randomBuffer(Random& rnd, int32_t frames) {
    std::vector<float> out(2 * static_cast<size_t>(frames), 0.0f);
    // The added half step keeps values off zero: a draw of 0 gives 0.0005 and a draw of -1 gives
    // -0.0005.
    if (rnd.chance(50))
        for (auto& x : out) x = static_cast<float>(rnd.between(-2000000, 2000000)) * 0.001f + 0.0005f;
    return out;
}

// Ramp steps are compared by their bits, so 0 and -0 count as different. A field added here must
// be in expectSameVoice as well: otherwise the test would find a difference, report nothing and
// return as passed.
bool sameVoice(const Voice& a, const Voice& b) {
    return a.index == b.index && a.sample == b.sample && a.leftTarget == b.leftTarget &&
           a.rightTarget == b.rightTarget && a.position == b.position && a.positionFraction == b.positionFraction &&
           a.step == b.step && a.direction == b.direction && a.lastLeftTarget == b.lastLeftTarget &&
           a.lastRightTarget == b.lastRightTarget && a.leftGain == b.leftGain && a.rightGain == b.rightGain &&
           bitsOf(a.leftRampStep) == bitsOf(b.leftRampStep) && bitsOf(a.rightRampStep) == bitsOf(b.rightRampStep) &&
           a.rampFramesLeft == b.rampFramesLeft;
}

// The active voices before a failing call, to replay it.
std::string describe(const Voice* voices, int32_t frames) {
    // Follows each sample pointer, so it has to run while the samples still exist.
    std::ostringstream text;
    text << "span " << frames << " frames, ramp " << rampLength << "; voices before the call:";
    for (int v = 0; v < kMixedVoices; ++v) {
        const Voice& b = voices[v];
        if (b.sample == nullptr) continue;
        text << "\n  voice " << v << ": loop " << b.sample->loopStart << "+" << b.sample->loopLength << " type "
             << int{b.sample->loopType} << (b.sample->data ? "" : " no data") << ", position " << b.position << " + "
             << b.positionFraction << "/2^32, step 0x" << std::hex << b.step << std::dec << ", direction "
             << b.direction << ", targets " << b.leftTarget << "/" << b.rightTarget << " last " << b.lastLeftTarget
             << "/" << b.lastRightTarget << ", gains " << b.leftGain << "/" << b.rightGain << ", ramp steps "
             << b.leftRampStep << "/" << b.rightRampStep << " for " << b.rampFramesLeft;
    }
    return text.str();
}

// Runs the test with one kernel and puts the one picked at start-up back afterwards.
class MixerProperty : public ::testing::TestWithParam<MixKernelId> {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still follows and
        // restores the shared kernel choice.
        if (!useMixKernel(GetParam())) GTEST_SKIP() << mixKernelName(GetParam()) << " does not run here";
    }
    void TearDown() override {
        useMixKernel(bestMixKernel());
        // The samples belong to the test body and are already destroyed here, so the table must
        // let go of its pointers to them.
        resetVoices(44100);
    }
};

// Both mixers start from the same voices and the same buffer contents, then run the same spans.
// Their states are carried on separately from call to call, so a small difference in a position or
// gain shows up even if that call's floats agree.
TEST_P(MixerProperty, MatchesThePlainReferenceBitForBit) {
    Random rnd(0x6c696d6d65726665ull);
    const auto samples = makeSamples(rnd);
    // 44100 stands twice and so gets a third of the rounds. 300 gives a ramp length of 0, where
    // gains jump.
    const uint32_t rates[] = {44100, 44100, 22050, 8000, 300, 192000};
    for (int iteration = 0; iteration < 3000; ++iteration) {
        SCOPED_TRACE(iteration);
        // Comes before the voices are drawn, as it empties the table and sets the rampLength that
        // randomVoice uses.
        resetVoices(rates[rnd.between(0, 5)]);
        const int voices = static_cast<int>(rnd.between(1, 6));
        for (int i = 0; i < voices; ++i) {
            const auto& s = samples[static_cast<size_t>(rnd.between(0, static_cast<int64_t>(samples.size()) - 1))];
            // The slot may be drawn twice; the later voice then replaces the earlier one, so fewer
            // than `voices` may sound.
            randomVoice(rnd, voiceTable[rnd.between(0, kMixedVoices - 1)], s->get());
        }
        if (rnd.chance(10)) voiceTable[rnd.between(0, kMixedVoices - 1)].sample = &emptySample;
        Voice reference[kMixedVoices];
        // Copied only after the last change to the table. The copies share the sample pointers,
        // which is fine because mixing only reads samples.
        std::copy(voiceTable, voiceTable + kMixedVoices, reference);

        for (int call = static_cast<int>(rnd.between(1, 4)); call > 0; --call) {
            const auto frames = static_cast<int32_t>(rnd.between(1, rnd.chance(20) ? 3000 : 300));
            auto out = randomBuffer(rnd, frames);
            auto expected = out;
            Voice before[kMixedVoices];
            // Taken before mixing, since mixVoices overwrites the state that describe needs for a
            // replay.
            std::copy(voiceTable, voiceTable + kMixedVoices, before);
            mixVoices(out.data(), frames);
            referenceMix(reference, kMixedVoices, expected.data(), frames, rampLength, invRampLength);
            // The usual pass compares with plain bools. The slower assertions and the description
            // are built only once a difference is known.
            bool same = out.size() == expected.size();
            for (size_t i = 0; same && i < out.size(); ++i) same = bitsOf(out[i]) == bitsOf(expected[i]);
            for (int v = 0; same && v < kMixedVoices; ++v) same = sameVoice(voiceTable[v], reference[v]);
            if (!same) {
                SCOPED_TRACE(describe(before, frames));
                for (size_t i = 0; i < out.size(); ++i)
                    ASSERT_EQ(bitsOf(out[i]), bitsOf(expected[i])) << "float " << i << " of " << out.size();
                for (int v = 0; v < kMixedVoices; ++v) {
                    SCOPED_TRACE(v);
                    expectSameVoice(voiceTable[v], reference[v]);
                }
                // The two states have parted, so later calls would only repeat the first
                // difference.
                return;
            }
            // A tick between calls: new targets now and then.
            for (int v = 0; v < kMixedVoices; ++v) {
                if (voiceTable[v].sample == nullptr || !rnd.chance(30)) continue;
                const auto target = static_cast<int32_t>(rnd.between(0, 255));
                // Both copies get the same target, or they would part here. It usually differs
                // from the last target, so the next call starts a ramp from the gain reached,
                // sometimes in the middle of another ramp.
                voiceTable[v].leftTarget = reference[v].leftTarget = target;
                voiceTable[v].rightTarget = reference[v].rightTarget = 255 - target;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, MixerProperty, ::testing::ValuesIn(kMixKernelIds),
                         [](const ::testing::TestParamInfo<MixKernelId>& info) {
                             // The name becomes part of the test name, where googletest accepts
                             // only letters, digits and underscores and needs each one to be
                             // unique.
                             return std::string(mixKernelName(info.param));
                         });

}  // namespace
}  // namespace gf::test
