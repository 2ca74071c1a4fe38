/*
 * Plays the ticks of a row after its first. songTick calls processTickEffects, which rereads the
 * same row's cells and, for each played channel, clears the one-tick offsets, steps envelopes and
 * fadeout, runs the volume column and the effect, and passes the result to updateVoice. Lasting
 * slides change volume, period or panning, while vibrato, tremolo, arpeggio and tremor write only
 * volumeDelta or periodDelta. Speeds and depths come from channel memories filled on the first
 * tick. The vibrato, tremor and tone portamento steps are also open to other callers.
 */
#include "replayer/tick_effects.h"

#include <algorithm>

#include "replayer/effects.h"
#include "replayer/envelopes.h"
#include "replayer/instrument_lookup.h"
#include "replayer/pattern_position.h"
#include "replayer/row_processing.h"
#include "replayer/voice_update.h"
#include "replayer/volume_column.h"

namespace gf {

namespace {

// round(|sin(2 * p * 0.049087375)| * 256) for p = 0..31, in double precision; a negative
// phase reads the entry of p + 32.
constexpr int16_t kSineTable[32] = {0,   25,  50,  74,  98,  121, 142, 162, 181, 198, 213,
                                    226, 237, 245, 251, 255, 256, 255, 251, 245, 237, 226,
                                    213, 198, 181, 162, 142, 121, 98,  74,  50,  25};

constexpr int32_t kSquareMagnitude = 255;

// Only E4 and E7 change a waveform from the sine.
[[maybe_unused]] int32_t vibratoMagnitude(uint8_t waveform, int8_t phase) {
    if constexpr (!songUses(ExtendedEffect::vibratoWaveform)) return sineMagnitude(phase);
    // The whole waveControl byte arrives here. The mask removes tremolo's nibble and the bit that
    // keeps the phase across notes. Both 2 and 3 give the square.
    switch (waveform & 3) {
        case 0: return sineMagnitude(phase);
        case 1: return rampMagnitude(phase);
        default: return kSquareMagnitude;
    }
}

[[maybe_unused]] int32_t tremoloMagnitude(uint8_t waveform, int8_t phase) {
    if constexpr (!songUses(ExtendedEffect::tremoloWaveform)) return sineMagnitude(phase);
    // The caller has already shifted tremolo's nibble down. Here 3 falls back to the sine, unlike
    // vibrato, where it is a square.
    switch (waveform & 3) {
        case 1: return rampMagnitude(phase);
        case 2: return kSquareMagnitude;
        default: return sineMagnitude(phase);
    }
}

// Phases run over 64 positions, -32..31, in signed 8 bits.
int8_t advancePhase(int8_t phase, uint8_t speed) {
    // Phase 30 with speed 4 gives 34, which wraps to -30. One subtraction is enough for nibble
    // speeds: at most 31 + 15 = 46, which becomes -18.
    int8_t next = static_cast<int8_t>(phase + speed);
    if (next > 31) next = static_cast<int8_t>(next - 64);
    return next;
}

// The slides of A, 5, 6, H and P: a high nibble slides up to `ceiling`, otherwise a low
// nibble slides down to 0.
[[maybe_unused]] int32_t slideByNibbles(int32_t value, uint8_t speed, int32_t ceiling) {
    const int32_t up = speed >> 4;
    const int32_t down = speed & 15;
    // If both nibbles are set, the upper one wins and the lower is ignored. A value already above
    // the ceiling, such as volume 128, drops to the ceiling on the first upward step.
    if (up != 0) return std::min(value + up, ceiling);
    if (down != 0) return std::max(value - down, 0);
    return value;
}

// Effects A, 5 and 6 share one memory.
[[maybe_unused]] void volumeSlide(Channel& channel) {
    channel.volume = slideByNibbles(channel.volume, channel.volumeSlideSpeed, 64);
    channel.updateFlags |= kVolumeBit;
}

// The result may leave 0..64, and the caller clamps it. Division truncates: action 6 turns 64 into
// 42, and action 14 turns 50 into 75, which is then clamped to 64.
[[maybe_unused]] int32_t retriggerVolume(int32_t volume, uint8_t action) {
    switch (action) {
        case 1: return volume - 1;
        case 2: return volume - 2;
        case 3: return volume - 4;
        case 4: return volume - 8;
        case 5: return volume - 16;
        case 6: return volume * 2 / 3;
        case 7: return volume / 2;
        case 9: return volume + 1;
        case 10: return volume + 2;
        case 11: return volume + 4;
        case 12: return volume + 8;
        case 13: return volume + 16;
        case 14: return volume * 3 / 2;
        case 15: return volume * 2;
        default: return volume;  // 8 (and 0, which callers skip)
    }
}

[[maybe_unused]] void extendedEffectTick(Song& song, Channel& channel, const Sample& sample, const PatternCell& cell) {
    const int32_t y = cell.param & 15;
    switch (extendedEffectOf(cell.param)) {
        case ExtendedEffect::retrigger:
            if constexpr (songUses(ExtendedEffect::retrigger)) {
                // Counts ticks within the row: y = 4 at speed 12 restarts the note on ticks 4 and
                // 8. Tick 0 belongs to processRow, so the note's own start isn't repeated. The y
                // != 0 test also prevents a division by zero.
                if (y != 0 && song.tick % y == 0) channel.updateFlags |= kPitchBit | kVolumeBit | kTriggerBit;
            }
            break;
        case ExtendedEffect::noteCut:
            // Only the volume drops. The voice isn't stopped, so a later volume command can make
            // the note audible again. If the row ends before tick y, no cut happens.
            if (songUses(ExtendedEffect::noteCut) && song.tick == y) {
                channel.volume = 0;
                channel.updateFlags |= kVolumeBit;
            }
            break;
        case ExtendedEffect::noteDelay:
            if constexpr (!songUses(ExtendedEffect::noteDelay)) break;
            if (song.tick == y) {
                // Does now what the first tick held back. The reset comes first so that the volume
                // column can override the sample's volume, and it happens even when the cell has
                // no instrument number.
                triggerInstrument(channel, sample);
                channel.period = channel.notePeriod;
                channel.updateFlags |= kPitchBit;
                if (feature::volumeColumn != 0 && cell.volume != 0) applyVolumeColumn(channel, cell.volume);
                channel.updateFlags |= kTriggerBit;
            } else {
                // Until the delayed note starts, the voice keeps what it had.
                channel.updateFlags &= static_cast<uint8_t>(~(kPitchBit | kVolumeBit | kPanningBit | kTriggerBit));
            }
            break;
        default:
            break;
    }
}

// Relies on processChannelTick having zeroed the deltas and flags: several cases set an offset
// only on some ticks and leave it at 0 on the others.
void effectTick(Song& song, Channel& channel, const Sample& sample, const PatternCell& cell) {
    const int32_t x = cell.param >> 4;
    const int32_t y = cell.param & 15;
    switch (effectOf(cell.effect)) {
        case Effect::arpeggio:
            // Effect 0 with parameter 0 is simply an empty effect column, so it must not count as
            // an arpeggio.
            if (songUses(Effect::arpeggio) && cell.param != 0) {
                // The cycle is base note, x semitones, y semitones, at 64 units each. Parameter
                // 0x47 gives offsets 0, 256, 448 on ticks 3, 4 and 5. Pushing the pitch on each
                // tick brings the base note back.
                const int32_t step = song.tick % 3;
                if (step == 1) channel.periodDelta = x * 64;
                if (step == 2) channel.periodDelta = y * 64;
                channel.updateFlags |= kPitchBit;
            }
            break;
        case Effect::portaUp:
            if constexpr (songUses(Effect::portaUp)) {
                // Each tick moves 4 units per speed step, so speed 16 is one semitone a tick. The
                // floor of 56 stops the period from sliding to 0 or below.
                channel.period = std::max(channel.period - 4 * channel.portaUpSpeed, 56);
                channel.periodDelta = 0;
                channel.updateFlags |= kPitchBit;
            }
            break;
        case Effect::portaDown:
            if constexpr (songUses(Effect::portaDown)) {
                channel.period += 4 * channel.portaDownSpeed;
                channel.periodDelta = 0;
                channel.updateFlags |= kPitchBit;
            }
            break;
        case Effect::tonePorta:
            if constexpr (songUses(Effect::tonePorta)) {
                channel.periodDelta = 0;
                tonePortaStep(channel);
            }
            break;
        case Effect::vibrato:
            if constexpr (songUses(Effect::vibrato)) vibratoTick(channel);
            break;
        case Effect::tonePortaVolumeSlide:
            if constexpr (songUses(Effect::tonePortaVolumeSlide)) {
                channel.periodDelta = 0;
                // The parameter belongs to the volume slide, so the portamento uses the remembered
                // speed and the target taken on the first tick.
                tonePortaStep(channel);
                volumeSlide(channel);
            }
            break;
        case Effect::vibratoVolumeSlide:
            if constexpr (songUses(Effect::vibratoVolumeSlide)) {
                vibratoTick(channel);
                volumeSlide(channel);
            }
            break;
        case Effect::tremolo:
            if constexpr (songUses(Effect::tremolo)) applyTremolo(channel);
            break;
        case Effect::volumeSlide:
            if constexpr (songUses(Effect::volumeSlide)) volumeSlide(channel);
            break;
        case Effect::extended:
            if constexpr (songUses(Effect::extended)) extendedEffectTick(song, channel, sample, cell);
            break;
        case Effect::globalVolumeSlide:  // no bit; voices take the new level when their volume is next pushed
            if constexpr (songUses(Effect::globalVolumeSlide))
                song.globalVolume = slideByNibbles(song.globalVolume, song.globalVolumeSlideSpeed, 64);
            break;
        case Effect::panningSlide:
            if constexpr (songUses(Effect::panningSlide)) {
                // Same nibble rule as the volume slides, but over the panning range 0..255.
                channel.panning = slideByNibbles(channel.panning, channel.panningSlideSpeed, 255);
                channel.updateFlags |= kPanningBit;
            }
            break;
        case Effect::retrigger:
            if constexpr (!songUses(Effect::retrigger)) break;
            // The interval counts from the row's start, not from the last retrigger: interval 4 at
            // speed 6 fires on tick 4 of each row. Interval 0 means off and must be tested before
            // the remainder.
            if (channel.retrigInterval != 0 && song.tick % channel.retrigInterval == 0) {
                if (channel.retrigVolumeAction != 0) {
                    const int32_t volume = retriggerVolume(channel.volume, channel.retrigVolumeAction);
                    // Keeps the outcome in the normal volume range: volume 3 with action 4 gives
                    // -5 and becomes 0.
                    channel.volume = std::clamp(volume, 0, 64);
                    channel.updateFlags |= kVolumeBit;
                }
                channel.updateFlags |= kTriggerBit;
            }
            break;
        case Effect::tremor:
            if constexpr (songUses(Effect::tremor)) applyTremor(channel);
            break;
        default:  // 8, 9, B, C, D, F, G, K, L, X and the numbers without a per-tick action
            break;
    }
}

void processChannelTick(Song& song, Channel& channel, const PatternCell& cell) {
    const Instrument& instrument = channelInstrument(song, channel);
    const Sample& sample = channelSample(song, channel);
    // Offsets last one tick and are rebuilt by whichever effect is active. The flags start empty,
    // so just what this tick touches is pushed to the voice.
    channel.volumeDelta = 0;
    channel.periodDelta = 0;
    channel.updateFlags = 0;
    if (feature::volumeEnvelope && (instrument.volumeEnvelopeFlags & 1) != 0 && channel.volumeEnvelope.done == 0)
        stepEnvelope(channel, channel.volumeEnvelope, volumeEnvelopeOf(instrument), kVolumeBit);
    if (feature::panningEnvelope && (instrument.panningEnvelopeFlags & 1) != 0 && channel.panningEnvelope.done == 0)
        stepEnvelope(channel, channel.panningEnvelope, panningEnvelopeOf(instrument), kPanningBit);
    stepFadeout(channel, instrument);
    // Runs before the effect, so where both write the same field the effect has the last word.
    if (feature::volumeColumn != 0) volumeColumnTick(channel, cell.volume);
    effectTick(song, channel, sample, cell);
    applyAutoVibrato(channel, instrument);
    // Has to be last, since it acts on the flags and offsets gathered above.
    updateVoice(channel, sample, song);
}

}  // namespace

// Returns just the size; callers take the sign from the phase. The mask folds the negative half
// onto the table: -24 & 31 is 8, so both phases read 181.
int32_t sineMagnitude(int8_t phase) { return kSineTable[phase & 31]; }

// Uses the phase first and moves it afterwards. As the row's first tick applies vibrato without
// moving the phase, the second tick repeats that offset.
void vibratoTick(Channel& channel) {
    applyVibrato(channel);
    channel.vibratoPosition = advancePhase(channel.vibratoPosition, channel.vibratoSpeed);
}

int32_t rampMagnitude(int8_t phase) {
    // The low byte of 8 x phase, complemented in the negative half.
    const int32_t low = (8 * phase) & 0xFF;
    // Phases 0..31 give 0..248, and -32..-1 give 255 down to 7. Once callers negate one half, the
    // two join into a single sawtooth.
    return phase < 0 ? 255 - low : low;
}

void processTickEffects(Song& song) {
    const PatternCell* cells = currentRowCells(song);
    const int channels = playedChannels(song);
    for (int c = 0; c < channels; ++c) processChannelTick(song, channelTable[c], cells[c]);
}

void tonePortaStep(Channel& channel) {
    // The step is limited by the target, so it can't overshoot: from 4600 towards 4608 with speed
    // 5, the stride of 20 lands on 4608. Speed 0 leaves the period where it is.
    const int32_t stride = 4 * channel.tonePortaSpeed;
    if (channel.period < channel.tonePortaTarget) {
        channel.period = std::min(channel.period + stride, channel.tonePortaTarget);
    } else if (channel.period > channel.tonePortaTarget) {
        channel.period = std::max(channel.period - stride, channel.tonePortaTarget);
    }
    channel.updateFlags |= kPitchBit;
}

void applyVibrato(Channel& channel) {
    const int32_t magnitude = vibratoMagnitude(channel.waveControl, channel.vibratoPosition);
    // At most 256 x 15 >> 5 = 120; the two low bits are dropped.
    const int32_t depth = ((magnitude * channel.vibratoDepth) >> 5) & ~3;
    // The sign comes from the phase's half. At phase 8 with depth 4 the sine gives 181 * 4 >> 5 =
    // 22, masked to 20, so the offset is -20 units, a little under a third of a semitone.
    channel.periodDelta = channel.vibratoPosition >= 0 ? -depth : depth;
    channel.updateFlags |= kPitchBit;
}

void applyTremolo(Channel& channel) {
    const int32_t magnitude = tremoloMagnitude(static_cast<uint8_t>(channel.waveControl >> 4), channel.tremoloPosition);
    // At most 256 * 15 >> 6 = 60, before the limits below.
    int32_t delta = (magnitude * channel.tremoloDepth) >> 6;
    // Keep volume + delta within 0..64.
    if (channel.tremoloPosition >= 0) {
        // Volume 60 with a delta of 10 is cut to 4. For a volume already above 64 the delta turns
        // negative and brings the sum down to 64.
        if (channel.volume + delta > 64) delta = 64 - channel.volume;
    } else {
        if (channel.volume - delta < 0) delta = channel.volume;
        delta = -delta;
    }
    // The volume itself stays untouched while tremolo runs. processChannelRow adds the last offset
    // to it on the first row with a different effect.
    channel.volumeDelta = delta;
    channel.tremoloPosition = advancePhase(channel.tremoloPosition, channel.tremoloSpeed);
    channel.updateFlags |= kVolumeBit;
}

void applyTremor(Channel& channel) {
    // The counter is tested before it moves. With 3 ticks on and 2 off, counts 0, 1 and 2 sound
    // and counts 3 and 4 are silent. Silence is an offset that cancels the volume, so the volume
    // is still there when the tremor opens again.
    if (channel.tremorCounter >= channel.tremorOnTicks) channel.volumeDelta = -channel.volume;
    channel.tremorCounter = static_cast<uint8_t>(channel.tremorCounter + 1);
    // Wraps after a full cycle: in that example 4 becomes 5, which resets to 0.
    if (channel.tremorCounter >= channel.tremorOnTicks + channel.tremorOffTicks) channel.tremorCounter = 0;
    channel.updateFlags |= kVolumeBit;
}

}  // namespace gf
