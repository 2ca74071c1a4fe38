/*
 * Resolves the channel's numbers on each call and answers with the shared empty record when one is
 * out of range, so callers get a reference they need not test.
 */
#include "replayer/instrument_lookup.h"

namespace gf {

const Instrument& channelInstrument(const Song& song, const Channel& channel) {
    if (channel.instrumentIndex >= song.instrumentCount) return emptyInstrument;
    return song.instruments[channel.instrumentIndex];
}

const Sample& channelSample(const Song& song, const Channel& channel) {
    if (channel.instrumentIndex >= song.instrumentCount) return emptySample;
    const Instrument& instrument = song.instruments[channel.instrumentIndex];
    // Cell notes 1..96 are stored as 0..95, and this test keeps the keymap index in that range.
    if (channel.note >= 96) return emptySample;
    const uint8_t slot = instrument.keymap[channel.note];
    if (slot >= 16 || instrument.samples[slot] == nullptr) return emptySample;
    return *instrument.samples[slot];
}

}  // namespace gf
