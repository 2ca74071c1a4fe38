// The in-memory song model: fully unpacked patterns, instrument bodies and decoded samples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gf {

struct Song;
using SongOperation = void (*)(Song&);

struct PatternCell {
    uint8_t note;        // 0 none, 1..96, 97 key-off
    uint8_t instrument;  // 0 none, 1..128
    uint8_t volume;      // volume-column byte
    uint8_t effect;
    uint8_t param;
};
static_assert(sizeof(PatternCell) == 5);

struct PatternSlot {
    int32_t rowCount;
    PatternCell* cells;  // channelCount x rowCount, row-major
};

struct EnvelopePoint {
    uint16_t tick;
    uint16_t value;
};

struct Sample {
    int16_t* data;  // frames; data[-1] is a copy of frame 0, see kSampleLeadBytes
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopLength;
    uint8_t volume;
    int8_t finetune;
    uint8_t loopType;  // 1 no loop, 2 forward, 4 ping-pong
    int32_t panning;
    int8_t relativeNote;
};

inline constexpr uint8_t kLoopNone = 1;
inline constexpr uint8_t kLoopForward = 2;
inline constexpr uint8_t kLoopPingPong = 4;

struct Instrument {
    uint32_t sampleCount;
    // Slots below sampleCount own their Sample; a sample-less instrument points all 16 at
    // emptySample, which may live in read-only memory, hence const.
    const Sample* samples[16];
    // From keymap through fadeout the layout is the 208-byte instrument body of the module.
    uint8_t keymap[96];
    EnvelopePoint volumePoints[12];
    EnvelopePoint panningPoints[12];
    uint8_t volumePointCount;
    uint8_t panningPointCount;
    uint8_t volumeSustainPoint;
    uint8_t volumeLoopStart;
    uint8_t volumeLoopEnd;
    uint8_t panningSustainPoint;
    uint8_t panningLoopStart;
    uint8_t panningLoopEnd;
    uint8_t volumeEnvelopeFlags;  // bit 0 on, bit 1 sustain, bit 2 loop
    uint8_t panningEnvelopeFlags;
    uint8_t vibratoType;
    uint8_t vibratoSweep;
    uint8_t vibratoDepth;
    uint8_t vibratoRate;
    uint16_t fadeout;  // twice the module's value
};
static_assert(offsetof(Instrument, fadeout) + sizeof(uint16_t) - offsetof(Instrument, keymap) == 208);

struct Song {
    PatternSlot* patterns;
    Instrument* instruments;
    // Both count output frames (one stereo pair each), whatever the names say.
    int32_t samplesLeftInTick;
    int32_t samplesPerTick;
    uint8_t songLength;
    uint8_t restartPosition;
    uint8_t channelCount;
    uint8_t patternCount;
    uint8_t instrumentCount;
    uint8_t initialSpeed;
    uint8_t initialBpm;
    uint8_t orderTable[256];
    int32_t globalVolume;
    uint8_t globalVolumeSlideSpeed;
    int32_t tick;
    int32_t speed;
    int32_t bpm;
    int32_t row;
    int32_t orderPosition;
    int32_t patternDelayTicks;
    int32_t nextRow;
    int32_t nextOrder;
    int32_t elapsedMs;
    SongOperation startHook;
    SongOperation tickHandler;
};

// Stand-ins for a missing sample or instrument; owned by nobody, never written. The instrument
// (344 bytes of zeros) is zero-filled storage rather than a constant, so that it takes no room
// in a program file; the sample stays read-only, where a stray write would fault.
extern const Sample emptySample;
extern Instrument emptyInstrument;

// A sample's frame buffer starts this many bytes before `data`, so that the frame before
// frame 0 can be read (as a copy of frame 0) after a wrap just below a loop that starts at 0.
inline constexpr uint32_t kSampleLeadBytes = 16;
// Zero bytes after the decoded audio: room for the guard frame and the interpolation read.
inline constexpr uint32_t kSampleTailBytes = 1024;

// Frame buffer for `decodedBytes` bytes of audio, with the lead and tail bytes zeroed around it.
int16_t* allocSampleFrames(uint32_t decodedBytes);
void freeSampleFrames(int16_t* data);

}  // namespace gf
