// Per-track replayer state and the global channel table.
#pragma once

#include <cstdint>

#include "mixer/voice.h"

namespace gf {

// While a segment runs, `point` names the point being approached and `tick` counts up to that
// point's tick. `done` stops the stepping, so `value` holds until a retrigger or effect L clears
// it.
struct EnvelopeState {
    int32_t tick;
    int32_t point;
    int32_t fixedValue;  // 16.16
    int32_t value;
    int32_t step;        // 16.16 per tick
    uint8_t done;
};

// updateFlags bits
inline constexpr uint8_t kPitchBit = 1;
inline constexpr uint8_t kVolumeBit = 2;
inline constexpr uint8_t kPanningBit = 4;
inline constexpr uint8_t kTriggerBit = 8;
// Raised by effect 9 in place of kTriggerBit when the offset lies at or past the sample's end.
inline constexpr uint8_t kRewindBit = 32;

struct Channel {
    uint8_t note;
    uint8_t updateFlags;
    Voice* voice;
    int32_t period;
    int32_t volume;
    int32_t panning;
    int32_t volumeDelta;
    int32_t periodDelta;
    EnvelopeState volumeEnvelope;
    EnvelopeState panningEnvelope;
    int32_t fadeoutVolume;
    int32_t autoVibratoPosition;
    int32_t autoVibratoSweep;
    uint8_t keyOff;
    uint8_t instrumentIndex;
    // Period of the latest note, kept apart from `period` so that tone portamento has a target to
    // slide to.
    int32_t notePeriod;
    uint8_t previousEffect;
    int32_t sampleOffset;
    uint8_t portaDownSpeed;
    uint8_t portaUpSpeed;
    uint8_t extraFinePortaDownSpeed;
    uint8_t extraFinePortaUpSpeed;
    uint8_t volumeSlideSpeed;
    uint8_t panningSlideSpeed;
    uint8_t retrigVolumeAction;
    uint8_t retrigInterval;
    int32_t tonePortaTarget;
    uint8_t tonePortaSpeed;
    int8_t vibratoPosition;
    uint8_t vibratoSpeed;
    uint8_t vibratoDepth;
    int8_t tremoloPosition;
    uint8_t tremoloSpeed;
    uint8_t tremoloDepth;
    uint8_t tremorCounter;
    uint8_t tremorOnTicks;
    uint8_t tremorOffTicks;
    int32_t patternLoopRow;
    int32_t patternLoopCount;
    // Vibrato's waveform in the low nibble, tremolo's in the high one; 4 or more keeps the phase
    // when an instrument is triggered.
    uint8_t waveControl;
    uint8_t fineVolumeSlideSpeed;
    uint8_t finePortaUpSpeed;
    uint8_t finePortaDownSpeed;
};

inline constexpr int kChannelCount = 32;
extern Channel channelTable[kChannelCount];

}  // namespace gf
