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

void stepEnvelope(Channel& channel, EnvelopeState& state, const EnvelopeShape& shape, uint8_t updateBit);
void stepFadeout(Channel& channel, const Instrument& instrument);
void applyAutoVibrato(Channel& channel, const Instrument& instrument);

}  // namespace gf
