#include "replayer/envelopes.h"

#include <cmath>

#include "replayer/pitch_math.h"
#include "song/song_features.h"

namespace gf {

namespace {

// The instrument record holds 12 points per envelope; a larger count is odd data and is cut
// here so that no index can leave the array.
constexpr int32_t kMaxEnvelopePoints = 12;

// Wrapping 32-bit addition: envelope ticks and values keep counting when point ticks fall and
// a segment's end is never met.
int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Per-tick 16.16 slope from point a to point b. The numerator is wrapped to 32 bits and the
// quotient too, so values outside 0..64 give a defined (if useless) slope.
int32_t segmentStep(const EnvelopePoint& a, const EnvelopePoint& b) {
    const int32_t ticks = static_cast<int32_t>(b.tick) - static_cast<int32_t>(a.tick);
    if (ticks == 0) return 0;
    const int32_t rise = static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<int32_t>(b.value) - static_cast<int32_t>(a.value)) << 16);
    // int64 so that INT32_MIN / -1 cannot trap; the quotient truncates toward zero.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(rise) / ticks));
}

// Auto-vibrato waveform at phase p (0..255), -64..64.
[[maybe_unused]] int32_t autoVibratoWave(uint8_t type, int32_t p) {
    switch (type) {
    case 0: {
        // A waveform no instrument with a depth has is only ever multiplied by a depth of 0.
        if constexpr (!feature::autoVibratoWaveform(0)) return 0;
        // pi/128 as stored in single precision; p * c is exact, the sine is taken at
        // extended precision. Rounded to double before the integer: no phase lands within
        // 1e-6 of a half (tests/replayer), so that rounding never moves the result.
        constexpr float c = static_cast<float>(3.14159265358979323846 / 128.0);
        return roundToInt(static_cast<double>(std::sin(static_cast<long double>(p) * static_cast<long double>(c)) * 64.0L));
    }
    case 1:
        if constexpr (!feature::autoVibratoWaveform(1)) return 0;
        return p < 128 ? 64 : -64;
    case 2:
        if constexpr (!feature::autoVibratoWaveform(2)) return 0;
        return (128 - (p + 128) % 256) >> 1;
    case 3:
        if constexpr (!feature::autoVibratoWaveform(3)) return 0;
        return (128 - (384 - p) % 256) >> 1;
    default:
        // No defined waveform: the counters still run but the pitch does not move.
        return 0;
    }
}

}  // namespace

EnvelopeShape volumeEnvelopeOf(const Instrument& instrument) {
    return {instrument.volumePoints, instrument.volumePointCount, instrument.volumeSustainPoint,
            instrument.volumeLoopStart, instrument.volumeLoopEnd, instrument.volumeEnvelopeFlags};
}

EnvelopeShape panningEnvelopeOf(const Instrument& instrument) {
    return {instrument.panningPoints, instrument.panningPointCount, instrument.panningSustainPoint,
            instrument.panningLoopStart, instrument.panningLoopEnd, instrument.panningEnvelopeFlags};
}

void stepEnvelope(Channel& channel, EnvelopeState& state, const EnvelopeShape& shape, uint8_t updateBit) {
    const int32_t n = shape.pointCount < kMaxEnvelopePoints ? shape.pointCount : kMaxEnvelopePoints;
    const EnvelopePoint* points = shape.points;

    // A point index outside the used points (past the last one, or negative from odd state)
    // leaves the value where it is.
    if (state.point >= 0 && state.point < n) {
        if (state.tick != points[state.point].tick) {
            state.fixedValue = wrapAdd(state.fixedValue, state.step);
        } else {
            int32_t k = state.point;
            // Loop. A loop start outside the used points is ignored rather than followed.
            if (feature::envelopeLoop && (shape.flags & 4) != 0 && k == shape.loopEnd && shape.loopStart < n) {
                k = shape.loopStart;
                state.point = k;
                state.tick = points[k].tick;
            }
            // End: hold the last value for good, without advancing the tick.
            if (k == n - 1) {
                state.value = points[k].value;
                state.done = 1;
                channel.updateFlags |= updateBit;
                return;
            }
            // Sustain: hold until the note is released.
            if (feature::envelopeSustain && (shape.flags & 2) != 0 && k == shape.sustainPoint && channel.keyOff == 0) {
                state.value = points[k].value;
                channel.updateFlags |= updateBit;
                return;
            }
            // Segment from point k to point k + 1 (k < n - 1 here).
            state.step = segmentStep(points[k], points[k + 1]);
            state.fixedValue = static_cast<int32_t>(static_cast<uint32_t>(points[k].value) << 16);
            state.point = k + 1;
        }
    }
    state.value = state.fixedValue >> 16;
    state.tick = wrapAdd(state.tick, 1);
    channel.updateFlags |= updateBit;
}

void stepFadeout(Channel& channel, const Instrument& instrument) {
    if (!feature::keyOff || channel.keyOff == 0) return;
    if constexpr (feature::fadeout) {
        channel.fadeoutVolume -= instrument.fadeout;
        if (channel.fadeoutVolume < 0) channel.fadeoutVolume = 0;
    }
    channel.updateFlags |= kVolumeBit;
}

[[maybe_unused]] static void autoVibratoStep(Channel& channel, const Instrument& instrument) {
    int32_t d = autoVibratoWave(instrument.vibratoType, channel.autoVibratoPosition) * instrument.vibratoDepth;
    if (instrument.vibratoSweep != 0) d = channel.autoVibratoSweep * d / instrument.vibratoSweep;
    // Arithmetic shift: rounds toward minus infinity, so the swing is not symmetric.
    channel.periodDelta += d >> 6;

    channel.autoVibratoSweep += 1;
    if (channel.autoVibratoSweep > instrument.vibratoSweep) channel.autoVibratoSweep = instrument.vibratoSweep;
    channel.autoVibratoPosition += instrument.vibratoRate;
    if (channel.autoVibratoPosition > 255) channel.autoVibratoPosition -= 256;
}

void applyAutoVibrato(Channel& channel, const Instrument& instrument) {
    // With a depth of 0 everywhere the swing is 0 and only the pitch bit is left.
    if constexpr (feature::autoVibrato) autoVibratoStep(channel, instrument);
    channel.updateFlags |= kPitchBit;
}


}  // namespace gf
