/*
 * Checks how updateVoice turns a channel's update flags into the state of a mixer voice: frequency
 * and step, gain and its left and right split, and the start or restart of a sample. The fixture
 * gives the channel a voice in the global voiceTable, and update sets the flags and makes the
 * call. Tests then change channel, song or voice fields between calls and read the voice back. A
 * trigger on a sounding voice moves the channel to a partner voice 32 entries away, so
 * channel.voice may point elsewhere after a call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mixer/voice.h"
#include "replayer/replay_rate.h"
#include "replayer/voice_update.h"

namespace gf {
namespace {

// One whole sample frame per output frame in a step with 32 fraction bits: 8363 Hz at 44100 gives
// 8363 * 2^32 / 44100 = 814485521, truncated.
constexpr uint64_t kOne = uint64_t{1} << 32;

// Holds one channel, its song and two samples. The output rate and voiceTable are globals shared
// between tests, so SetUp resets the voices before it picks entry 3, whose partner is entry 35.
class VoiceUpdate : public testing::Test {
protected:
    void SetUp() override {
        replayRate = 44100;
        resetVoices(44100);
        channel.voice = &voiceTable[3];
        // A channel at rest: full volume, envelopes at their resting values, no fade.
        channel.period = 4608;
        channel.volume = 64;
        channel.panning = 128;
        channel.volumeEnvelope.value = 64;
        channel.panningEnvelope.value = 32;
        channel.fadeoutVolume = 65536;
        // With the other factors full this gives a gain of 255 * 92 / 128 = 183, and the resting
        // panning of 128 splits it into 91 and 91. Many expectations below rest on these numbers.
        song.globalVolume = 92;
        looped.loopStart = 200;
        looped.loopLength = 800;
        looped.length = 1000;
        looped.loopType = kLoopForward;
        // Equal in content, so the tests tell the two samples apart by address.
        other = looped;
    }
    void TearDown() override { replayRate = 0; }

    // Replaces the flags left by the previous call instead of adding to them, so each call acts on
    // just the bits it names.
    void update(uint8_t flags, const Sample& sample) {
        channel.updateFlags = flags;
        updateVoice(channel, sample, song);
    }
    // For calls that start no new sample.
    void update(uint8_t flags) { update(flags, emptySample); }

    Channel channel{};
    Song song{};
    Sample looped{};
    Sample other{};
};

TEST_F(VoiceUpdate, FrequencyAndStepFromThePeriod) {
    struct Case {
        int32_t period, periodDelta, frequency;
        uint64_t step;
    };
    // The frequency is 8363 * 2^((4608 - p) / 768), rounded, so 768 units make an octave. A
    // positive delta is subtracted from the period: 4608 with 64 gives the same 8860 as 4544 with
    // 0. The step is computed from the rounded frequency, and below 100 Hz it is held at 9739154
    // while the voice still reports 65.
    const std::vector<Case> cases = {
        {4608, 0, 8363, 814485521},
        {3840, 0, 16726, 1628971042},
        {5376, 0, 4182, 407291456},  // 4181.5, ties to even
        {4544, 0, 8860, 862889121},
        {4608, 64, 8860, 862889121},
        {7680, 0, 523, 50935779},
        {2304, 0, 66904, kOne + 2220916875u},  // above the output rate: whole part 1
        // 8363 x exp2f(x) is 9909.4995 and 65766.5031 in double; a single-precision product
        // would round to the ties 9909.5 and 65766.5 and give 9910 and 65766.
        {4420, 0, 9909, 965052855},
        {2323, 0, 65767, kOne + 2110182684u},
        // x is rounded to single precision before exp2f; left in double it would give 20640.
        {3607, 0, 20641, 2010258955},
        {9984, 0, 65, 9739154},                // below 100 Hz: the step is that of 100 Hz
        {4608, -5376, 65, 9739154},
        // A frequency beyond 32 bits keeps the low 32 bits: 8363 * 2^20 mod 2^32.
        {-10752, 0, 179306496, 17462937330620},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << " delta " << c.periodDelta);
        channel.period = c.period;
        channel.periodDelta = c.periodDelta;
        update(kPitchBit);
        EXPECT_EQ(channel.voice->frequency, c.frequency);
        EXPECT_EQ(channel.voice->step, c.step);
    }
}

TEST_F(VoiceUpdate, ZeroPitchClearsThePitchBitAndKeepsTheRate) {
    channel.period = 4608;
    update(kPitchBit);
    const Voice before = *channel.voice;
    // The period and its delta now add up to zero. The call drops the pitch bit from the channel's
    // own flags, keeps the volume bit, and leaves the frequency and step of the previous call in
    // place.
    channel.period = 300;
    channel.periodDelta = -300;
    update(kPitchBit | kVolumeBit);
    EXPECT_EQ(channel.updateFlags, kVolumeBit);
    EXPECT_EQ(channel.voice->frequency, before.frequency);
    EXPECT_EQ(channel.voice->step, before.step);
}

TEST_F(VoiceUpdate, GainAndItsSplit) {
    struct Case {
        int32_t volume, volumeDelta, envelope, fadeout, globalVolume, panning;
        int32_t gain, left, right;
    };
    // The gain is 255 scaled by volume / 64, envelope / 64, fadeout / 65536 and global volume /
    // 128, rounded once at the end: 127.5 * 0.5 * 0.5 = 31.875 gives 32. Each side is then
    // truncated on its own, so the two may add up to less than the gain: 183 * 128 / 255 and 183 *
    // 127 / 255 both give 91.
    const std::vector<Case> cases = {
        {64, 0, 64, 65536, 92, 128, 183, 91, 91},
        {64, 0, 64, 65536, 64, 128, 128, 64, 63},  // 127.5 rounds to 128
        {64, 0, 64, 65536, 128, 128, 255, 128, 127},
        {40, 24, 64, 65536, 64, 128, 128, 64, 63},  // volumeDelta counts
        {64, 0, 32, 32768, 64, 255, 32, 32, 0},
        {64, 0, 64, 0, 64, 128, 0, 0, 0},
        {255, 0, 64, 65536, 92, 0, 730, 0, 730},    // effect C above 64: beyond 255 in proportion
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " global " << c.globalVolume);
        channel.volume = c.volume;
        channel.volumeDelta = c.volumeDelta;
        channel.volumeEnvelope.value = c.envelope;
        channel.fadeoutVolume = c.fadeout;
        song.globalVolume = c.globalVolume;
        // Set on the voice and not on the channel, because a volume update without the panning bit
        // splits by the panning already stored in the voice.
        channel.voice->mixPanning = c.panning;
        update(kVolumeBit);
        EXPECT_EQ(channel.voice->mixVolume, c.gain);
        EXPECT_EQ(channel.voice->volume, c.gain);
        EXPECT_EQ(channel.voice->leftTarget, c.left);
        EXPECT_EQ(channel.voice->rightTarget, c.right);
    }
}

TEST_F(VoiceUpdate, PanningEnvelopeMovesByAWholeFactor) {
    struct Case {
        int32_t panning, envelope, expected;
    };
    // The envelope's distance from 32 is multiplied by (128 - |panning - 128|) / 32, truncated to
    // a whole number. Panning 100 gives 100 / 32 = 3, so envelope 64 moves it by 32 * 3 to 196. At
    // 0 and 255 the factor is 0 and the envelope has no effect; at 128 it is 4, and 128 + 128 is
    // clamped to 255.
    const std::vector<Case> cases = {
        {128, 64, 255}, {128, 0, 0}, {100, 64, 196}, {160, 48, 208}, {128, 32, 128},
        {0, 0, 0}, {0, 64, 0}, {255, 0, 255}, {255, 64, 255},
        {-20, 32, 0}, {300, 32, 255},  // slides past the ends are clamped
    };
    // Given directly, since a panning update without the volume bit splits the gain already stored
    // in the voice.
    channel.voice->mixVolume = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "panning " << c.panning << " envelope " << c.envelope);
        channel.panning = c.panning;
        channel.panningEnvelope.value = c.envelope;
        update(kPanningBit);
        EXPECT_EQ(channel.voice->mixPanning, c.expected);
        EXPECT_EQ(channel.voice->panning, c.expected);
        EXPECT_EQ(channel.voice->leftTarget, 200 * c.expected / 255);
        EXPECT_EQ(channel.voice->rightTarget, (255 - c.expected) * 200 / 255);
    }
}

TEST_F(VoiceUpdate, VolumeAndPanningTogetherSplitTheNewGainByTheNewPanning) {
    // Panning 0 sends the whole gain to the right. Both new values must be stored before the
    // split, or one side would be worked out from an old gain or an old panning.
    channel.panning = 0;
    update(kVolumeBit | kPanningBit);
    EXPECT_EQ(channel.voice->mixVolume, 183);
    EXPECT_EQ(channel.voice->leftTarget, 0);
    EXPECT_EQ(channel.voice->rightTarget, 183);
}

TEST_F(VoiceUpdate, TriggerOnAnIdleVoiceStartsThere) {
    Voice& voice = voiceTable[3];
    // Leftovers that the trigger has to deal with: the offset is used once and then cleared, while
    // the gain and direction are reset. A null sample marks the voice as idle, so the channel
    // stays on it and the partner remains untouched.
    voice.startOffset = 300;
    voice.leftGain = 5000;
    voice.direction = 2;
    update(kTriggerBit | kVolumeBit | kPanningBit | kPitchBit, looped);
    EXPECT_EQ(channel.voice, &voice);
    EXPECT_EQ(voice.sample, &looped);
    EXPECT_EQ(voice.position, 300u);
    EXPECT_EQ(voice.positionFraction, 0u);
    EXPECT_EQ(voice.startOffset, 0u);
    EXPECT_EQ(voice.direction, 1);
    EXPECT_EQ(voice.leftGain, 0);  // fades in from silence
    EXPECT_EQ(voice.rightGain, 0);
    EXPECT_EQ(voice.leftTarget, 91);
    EXPECT_EQ(voice.frequency, 8363);
    EXPECT_EQ(voiceTable[35].sample, nullptr);
}

TEST_F(VoiceUpdate, TriggerWhileSoundingMovesToThePartnerAndBack) {
    update(kTriggerBit | kVolumeBit | kPanningBit | kPitchBit, looped);
    Voice& first = voiceTable[3];
    // Puts the first voice in mid-note, so that the checks below can tell a voice that plays on
    // from one that was restarted.
    first.position = 640;
    first.leftGain = 91 * 256;
    first.rightGain = 91 * 256;

    channel.period = 3840;
    update(kTriggerBit | kVolumeBit | kPitchBit, other);
    Voice& second = voiceTable[35];
    EXPECT_EQ(channel.voice, &second);
    // The new voice takes over values from the old one but must keep its own index.
    EXPECT_EQ(second.index, 35);
    EXPECT_EQ(second.sample, &other);
    EXPECT_EQ(second.position, 0u);
    EXPECT_EQ(second.leftGain, 0);
    EXPECT_EQ(second.leftTarget, 91);
    EXPECT_EQ(second.mixPanning, 128);  // copied from the old voice
    EXPECT_EQ(second.frequency, 16726);
    // The old note goes on where it was, heading for silence.
    EXPECT_EQ(first.index, 3);
    EXPECT_EQ(first.sample, &looped);
    EXPECT_EQ(first.position, 640u);
    EXPECT_EQ(first.frequency, 8363);
    EXPECT_EQ(first.leftGain, 91 * 256);
    EXPECT_EQ(first.mixVolume, 0);
    EXPECT_EQ(first.volume, 0);
    EXPECT_EQ(first.leftTarget, 0);
    EXPECT_EQ(first.rightTarget, 0);

    // No pitch or panning bit this time, so the first voice can get 16726 and its share of 91 only
    // from the second voice. Its own 8363 from before must not survive.
    update(kTriggerBit | kVolumeBit, looped);
    EXPECT_EQ(channel.voice, &first);
    EXPECT_EQ(first.index, 3);
    EXPECT_EQ(first.sample, &looped);
    EXPECT_EQ(first.position, 0u);
    EXPECT_EQ(first.frequency, 16726);
    EXPECT_EQ(first.leftTarget, 91);
    EXPECT_EQ(second.sample, &other);
    EXPECT_EQ(second.leftTarget, 0);
}

TEST_F(VoiceUpdate, PartnerOfAnUpperVoiceIsBelowIt) {
    // Entry 40 is idle, so the first trigger starts there and just the second one moves, to 40 -
    // 32 = 8. A partner rule that only added 32 would leave the valid pairs.
    channel.voice = &voiceTable[40];
    update(kTriggerBit, looped);
    update(kTriggerBit, other);
    EXPECT_EQ(channel.voice, &voiceTable[8]);
    EXPECT_EQ(voiceTable[8].index, 8);
}

TEST_F(VoiceUpdate, StartOffsetAtOrBeyondTheLoopEndStartsAtZero) {
    struct Case {
        uint32_t startOffset, position;
    };
    // The loop ends at 200 + 800 = 1000, so 999 is the last offset that is used and 1000 falls
    // back to 0. The stored offset is cleared in both cases.
    const std::vector<Case> cases = {{0, 0}, {256, 256}, {999, 999}, {1000, 0}, {70000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startOffset);
        // Makes the voice idle again; otherwise the second case would trigger on the partner and
        // leave entry 3 unchecked.
        voiceTable[3].sample = nullptr;
        voiceTable[3].startOffset = c.startOffset;
        update(kTriggerBit, looped);
        EXPECT_EQ(voiceTable[3].position, c.position);
        EXPECT_EQ(voiceTable[3].startOffset, 0u);
    }
}

TEST_F(VoiceUpdate, RewindRestartsTheSampleWithoutAFadeIn) {
    update(kTriggerBit | kVolumeBit | kPitchBit, looped);
    Voice& voice = *channel.voice;
    voice.position = 777;
    voice.positionFraction = 12345;
    voice.leftGain = 91 * 256;
    // A pending offset that the rewind must discard: the position goes to 0, not 50. The call
    // passes emptySample, so the check on the sample also shows that a rewind keeps the one
    // already playing.
    voice.startOffset = 50;
    update(kRewindBit);
    EXPECT_EQ(voice.sample, &looped);
    EXPECT_EQ(voice.position, 0u);
    EXPECT_EQ(voice.positionFraction, 0u);
    EXPECT_EQ(voice.startOffset, 0u);
    EXPECT_EQ(voice.leftGain, 91 * 256);
    EXPECT_EQ(voice.frequency, 8363);
}

TEST_F(VoiceUpdate, RewindLeavesAnIdleVoiceIdle) {
    // A stale position with no sample: the rewind clears the position but must not start the
    // voice.
    voiceTable[3].position = 12;
    update(kRewindBit);
    EXPECT_EQ(voiceTable[3].sample, nullptr);
    EXPECT_EQ(voiceTable[3].position, 0u);
    EXPECT_EQ(channel.voice, &voiceTable[3]);
}

}  // namespace
}  // namespace gf
