// Instrument envelopes, fade-out and auto-vibrato, stepped once per channel and tick.
#pragma once

#include <cstdint>

#include "replayer/channel.h"
#include "song/song.h"

namespace gf {

// One envelope of an instrument, as stepEnvelope reads it.
struct EnvelopeShape {
    const EnvelopePoint* points;
    uint8_t pointCount;
    uint8_t sustainPoint;
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t flags;
};

EnvelopeShape volumeEnvelopeOf(const Instrument& instrument);
EnvelopeShape panningEnvelopeOf(const Instrument& instrument);

// Advances one envelope by one tick and raises `updateBit`. Safe for any shape: a point count
// above 12 is cut to 12 and a loop start outside the used points is not followed.
void stepEnvelope(Channel& channel, EnvelopeState& state, const EnvelopeShape& shape, uint8_t updateBit);
// Lowers fadeoutVolume by the instrument's fadeout once the note is released (floor 0). Runs
// after both envelope steps of the tick.
void stepFadeout(Channel& channel, const Instrument& instrument);
// Adds the instrument's auto-vibrato to periodDelta and raises the pitch bit; runs just
// before updateVoice.
void applyAutoVibrato(Channel& channel, const Instrument& instrument);

}  // namespace gf
