#include "replayer/voice_update.h"

#include <cstdlib>

#include "mixer/voice.h"
#include "replayer/effects.h"
#include "replayer/replay_rate.h"
#include "replayer/pitch_math.h"

namespace gf {

namespace {

// Single-precision constants of the linear frequency table and of the gain scale; the float
// values themselves are part of the results.
constexpr float kBaseFrequency = 8363.0f;
constexpr float kBasePeriod = 4608.0f;
constexpr float kInvOctave = static_cast<float>(1.0 / 768.0);  // 0.00130208337
constexpr float kGainScale = 255.0f / 34359738368.0f;          // 255 * 2^-35, exact
constexpr int32_t kLowestFrequency = 100;

// g * share / 255 with the product in 64 bits: gains beyond 0..255 (odd envelope values or
// global volume) must not overflow on the way.
int32_t splitGain(int32_t gain, int32_t share) {
    return static_cast<int32_t>(static_cast<int64_t>(gain) * share / 255);
}

void setTargets(Voice& voice) {
    voice.leftTarget = splitGain(voice.mixVolume, voice.mixPanning);
    voice.rightTarget = splitGain(voice.mixVolume, 255 - voice.mixPanning);
}

int32_t partnerIndex(const Voice& voice) {
    return voice.index < kPartnerDistance ? voice.index + kPartnerDistance : voice.index - kPartnerDistance;
}

void startNote(Channel& channel, const Sample& sample) {
    Voice* voice = channel.voice;
    if (voice->sample != nullptr) {
        // The old note keeps playing where it is and ramps to silence on its own voice; the new
        // one takes the other voice of the pair.
        const int32_t index = partnerIndex(*voice);
        Voice& partner = voiceTable[index];
        partner = *voice;
        partner.index = index;
        voice->mixVolume = 0;
        voice->volume = 0;
        voice->leftTarget = 0;
        voice->rightTarget = 0;
        channel.voice = &partner;
        voice = &partner;
    }
    voice->sample = &sample;
    // Unsigned: a loop end that wraps is as odd as the data that produced it, but defined.
    // Only effect 9 sets a start offset.
    constexpr bool offsets = songUses(Effect::sampleOffset);
    if (offsets && voice->startOffset >= sample.loopStart + sample.loopLength) voice->startOffset = 0;
    voice->position = offsets ? voice->startOffset : 0;
    voice->positionFraction = 0;
    voice->direction = 1;
    voice->startOffset = 0;
    // Gains from 0: the mixer's next ramp fades the note in toward the targets.
    voice->leftGain = 0;
    voice->rightGain = 0;
    voice->rampFramesLeft = 0;
}

void setVolume(const Channel& channel, const Song& song) {
    // Every factor is an integer and the product stays far below 2^53, so the double product
    // is exact and roundToInt is the only rounding.
    const double product = static_cast<double>(static_cast<int64_t>(channel.volume) + channel.volumeDelta) *
                           channel.volumeEnvelope.value * channel.fadeoutVolume * song.globalVolume *
                           static_cast<double>(kGainScale);
    const int32_t gain = roundToInt(product);
    Voice& voice = *channel.voice;
    voice.mixVolume = gain;
    voice.volume = gain;
    setTargets(voice);
}

void setPanning(const Channel& channel) {
    // 64-bit: volume-column slides leave `panning` unbounded.
    const int64_t panning = channel.panning;
    // Quotient first, so the envelope's offset from 32 moves by a whole factor (0..4).
    const int64_t factor = (128 - std::llabs(panning - 128)) / 32;
    int64_t p = panning + factor * (static_cast<int64_t>(channel.panningEnvelope.value) - 32);
    if (p < 0) p = 0;
    if (p > 255) p = 255;
    Voice& voice = *channel.voice;
    voice.mixPanning = static_cast<int32_t>(p);
    voice.panning = voice.mixPanning;
    setTargets(voice);
}

void setPitch(const Channel& channel) {
    // x is rounded to single precision before exp2f, as the stored float would be.
    const int64_t units = static_cast<int64_t>(kBasePeriod) - channel.period + channel.periodDelta;
    const float x = static_cast<float>(static_cast<double>(units) * static_cast<double>(kInvOctave));
    // The product is formed in double: 13 significant bits of 8363 times 24 of the float fit in
    // 53, so it is exact and the only rounding is roundToInt's (4181.5 gives 4182).
    const int32_t frequency = roundToInt(static_cast<double>(kBaseFrequency) * static_cast<double>(exp2f(x)));
    Voice& voice = *channel.voice;
    voice.frequency = frequency;
    // Not before playback was reset: there is no rate to divide by yet.
    if (replayRate <= 0) return;
    // The floor keeps the mixer advancing (and covers the negative wrap of huge frequencies).
    const int32_t floored = frequency < kLowestFrequency ? kLowestFrequency : frequency;
    voice.step = (static_cast<uint64_t>(floored) << 32) / static_cast<uint64_t>(replayRate);
}

[[maybe_unused]] void rewind(Voice& voice) {
    voice.positionFraction = 0;
    voice.position = 0;
    voice.startOffset = 0;
}

}  // namespace

void updateVoice(Channel& channel, const Sample& sample, const Song& song) {
    if (static_cast<int64_t>(channel.period) + channel.periodDelta == 0) channel.updateFlags &= static_cast<uint8_t>(~kPitchBit);
    const uint8_t flags = channel.updateFlags;
    if ((flags & kTriggerBit) != 0) startNote(channel, sample);
    if ((flags & kVolumeBit) != 0) setVolume(channel, song);
    if ((flags & kPanningBit) != 0) setPanning(channel);
    if ((flags & kPitchBit) != 0) setPitch(channel);
    if (songUses(Effect::sampleOffset) && (flags & kRewindBit) != 0) rewind(*channel.voice);
}

}  // namespace gf
