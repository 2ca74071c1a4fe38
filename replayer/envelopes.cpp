#include "replayer/envelopes.h"

namespace gf {

EnvelopeShape volumeEnvelopeOf(const Instrument& instrument) {
    return {instrument.volumePoints, instrument.volumePointCount, instrument.volumeSustainPoint,
            instrument.volumeLoopStart, instrument.volumeLoopEnd, instrument.volumeEnvelopeFlags};
}

EnvelopeShape panningEnvelopeOf(const Instrument& instrument) {
    return {instrument.panningPoints, instrument.panningPointCount, instrument.panningSustainPoint,
            instrument.panningLoopStart, instrument.panningLoopEnd, instrument.panningEnvelopeFlags};
}

// Placeholders until envelopes land.
void stepEnvelope(Channel& channel, EnvelopeState& state, const EnvelopeShape& shape, uint8_t updateBit) {
    (void)channel;
    (void)state;
    (void)shape;
    (void)updateBit;
}
void stepFadeout(Channel& channel, const Instrument& instrument) {
    (void)channel;
    (void)instrument;
}
void applyAutoVibrato(Channel& channel, const Instrument& instrument) {
    (void)channel;
    (void)instrument;
}

}  // namespace gf
