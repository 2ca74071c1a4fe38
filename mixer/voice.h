// Mixer voices: each plays one sample at its own rate and gains into the float mix.
#pragma once

#include <cstdint>

#include "song/song.h"

namespace gf {

struct Voice {
    int32_t index;
    int32_t volume;     // copy of mixVolume for observers
    int32_t frequency;  // Hz before the 100 Hz floor, for observers
    int32_t panning;    // copy of mixPanning for observers
    int32_t mixVolume;
    int32_t mixPanning;
    uint32_t startOffset;
    const Sample* sample;  // null: idle
    int32_t leftTarget;
    int32_t rightTarget;
    uint32_t position;
    uint32_t positionFraction;
    uint64_t step;      // 32.32 fixed point
    int32_t direction;  // 1 forward, anything else backward (the mixer writes 2)
    int32_t lastLeftTarget;
    int32_t lastRightTarget;
    int32_t leftGain;   // 24.8 fixed point
    int32_t rightGain;
    float leftRampStep;
    float rightRampStep;
    int32_t rampFramesLeft;
};

inline constexpr int kVoiceCount = 256;
inline constexpr int kMixedVoices = 64;
inline constexpr int kPartnerDistance = 32;

extern Voice voiceTable[kVoiceCount];
extern int32_t rampLength;
extern float invRampLength;

// Sets the ramp length from the output rate and puts every voice into its initial state.
void resetVoices(uint32_t rate);

// Adds `frames` frames of voices 0..63 to the stereo float pairs at `out`.
void mixVoices(float* out, int32_t frames);

}  // namespace gf
