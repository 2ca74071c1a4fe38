/*
 * Plays the first tick of a row on the played channels. processRow marks the next position as
 * undecided, then takes the channels in index order. For each one it settles instrument and note,
 * steps envelopes and fadeout, applies the cell's effect and hands the result to updateVoice.
 * Changes gather in the channel's updateFlags, which later steps may clear again to hold a note
 * back. One RowState passes from channel to channel, so a jump on one can shape a break on a later
 * one, and its outcome goes back to songTick. Slides are mostly just remembered here and carried
 * out on the row's later ticks.
 */
#include "replayer/row_processing.h"

#include <algorithm>

#include "replayer/effects.h"
#include "replayer/envelopes.h"
#include "replayer/instrument_lookup.h"
#include "replayer/pattern_position.h"
#include "replayer/sequencer.h"
#include "replayer/tick_effects.h"
#include "replayer/voice_update.h"
#include "replayer/volume_column.h"

namespace gf {

namespace {

constexpr uint8_t kKeyOffNote = 97;

// A channel's volume, period and panning before the row touched them (for a delayed note).
struct HeldState {
    // Captured before a leftover tremolo offset is folded into the volume, so restoring it gives
    // the volume without that offset.
    int32_t volume;
    int32_t period;
    int32_t panning;
};

// What the channels of one row decide together.
struct RowState {
    // Set by a position jump and read by a pattern break on the same or a later channel. A break
    // before the jump is overridden instead, since the jump writes both nextOrder and nextRow.
    bool positionJumped = false;
    RowOutcome outcome;
};

// Cell notes 1..96 are notes; 97 is key-off; anything above is no note at all.
bool isNote(uint8_t cellNote) { return cellNote != 0 && cellNote < kKeyOffNote; }

// Effect L: moves the volume envelope to tick `position`.
[[maybe_unused]] void setEnvelopePosition(Channel& channel, const Instrument& instrument, int32_t position) {
    // Bit 0 is the envelope's on switch, the same test that decides whether the envelope is
    // stepped at all.
    if ((instrument.volumeEnvelopeFlags & 1) == 0) return;
    // An envelope that is on has 2..12 points; the guard only keeps odd records in bounds.
    const int n = std::min<int>(instrument.volumePointCount, 12);
    // Without this, a point count of 0 would make the hold branch below read points[-1].
    if (n < 1) return;
    const EnvelopePoint* points = instrument.volumePoints;
    EnvelopeState& envelope = channel.volumeEnvelope;
    // Finds the segment whose end tick is the first at or after `position`. With points at ticks
    // 0, 10 and 30, position 10 stays in segment 0, position 11 gives segment 1, and position 31
    // runs off the end with j = 2.
    int j = 0;
    while (j <= n - 2 && position > points[j + 1].tick) ++j;
    // Reached past the last point, and also by a one-point envelope, where n - 2 is -1 and j stays
    // 0. The last value is held, and `done` stops further stepping.
    if (j > n - 2) {
        envelope.value = points[n - 1].value;
        envelope.done = 1;
        return;
    }
    // Two points may share a tick, so the span can be 0 and the step then has to avoid the
    // division.
    const int32_t tickSpan = points[j + 1].tick - points[j].tick;
    // 64-bit intermediates, kept to 32 bits like the envelope's own arithmetic.
    const int64_t rise = (int64_t{points[j + 1].value} - points[j].value) * 65536;
    // Change per tick in 1/65536 units. From value 0 at tick 0 to 64 at tick 10 the step is
    // 4194304 / 10 = 419430. Position 5 then gives 2097150, which the final shift turns into 31,
    // not 32, because the division truncated.
    const int32_t step = tickSpan == 0 ? 0 : static_cast<int32_t>(rise / tickSpan);
    envelope.done = 0;
    envelope.tick = position;
    envelope.step = step;
    // Names the end point of the segment, the one the envelope is moving towards, not the one it
    // left.
    envelope.point = j + 1;
    envelope.fixedValue = static_cast<int32_t>(static_cast<uint32_t>(
        int64_t{points[j].value} * 65536 + (int64_t{position} - points[j].tick) * step));
    envelope.value = envelope.fixedValue >> 16;
}

// Runs after the row's note, instrument and volume column have been applied, so a case here can
// override or undo them. The `if constexpr` tests drop the work of effects the song doesn't use.
[[maybe_unused]] void applyExtendedEffect(Song& song, Channel& channel, const Sample& sample, uint8_t param,
                                          const HeldState& before, RowState& state) {
    const uint8_t y = param & 15;
    switch (extendedEffectOf(param)) {
        case ExtendedEffect::finePortaUp:
            if constexpr (songUses(ExtendedEffect::finePortaUp)) {
                // An argument of 0 repeats the remembered speed. A semitone is 64 period units and
                // a smaller period is a higher pitch, so y = 8 raises the note by 32 units, half a
                // semitone. The pitch bit is already set for the row.
                if (y != 0) channel.finePortaUpSpeed = y;
                channel.period -= 4 * channel.finePortaUpSpeed;
            }
            break;
        case ExtendedEffect::finePortaDown:
            if constexpr (songUses(ExtendedEffect::finePortaDown)) {
                if (y != 0) channel.finePortaDownSpeed = y;
                channel.period += 4 * channel.finePortaDownSpeed;
            }
            break;
        case ExtendedEffect::vibratoWaveform:
            if constexpr (songUses(ExtendedEffect::vibratoWaveform))
                channel.waveControl = static_cast<uint8_t>((channel.waveControl & 0xF0) | y);
            break;
        case ExtendedEffect::setFinetune:
            // The song's own samples take the new finetune; the shared empty sample stays empty.
            if constexpr (songUses(ExtendedEffect::setFinetune)) {
                // The sample is shared, so the change lasts for later notes on any channel that
                // plays it. This row's notePeriod was worked out before the effect ran and still
                // has the old finetune.
                if (&sample != &emptySample) const_cast<Sample&>(sample).finetune = static_cast<int8_t>(y);
            }
            break;
        case ExtendedEffect::patternLoop:
            if constexpr (songUses(ExtendedEffect::patternLoop)) {
                if (y == 0) {
                    // Argument 0 marks the loop's start. Row and counter belong to the channel, so
                    // channels can loop independently.
                    channel.patternLoopRow = song.row;
                } else {
                    // A counter of 0 means no loop is running, so the first arrival loads y and
                    // later ones count down. With y = 2 the counter goes 2, 1, 0: two jumps back,
                    // and the passage is heard three times.
                    channel.patternLoopCount = channel.patternLoopCount == 0 ? y : channel.patternLoopCount - 1;
                    if (channel.patternLoopCount != 0) {
                        // Only a request: songTick follows it when no jump or break on the row has
                        // set nextRow. If several channels ask, the last one's row is used.
                        state.outcome.loopJump = true;
                        state.outcome.loopJumpRow = channel.patternLoopRow;
                    }
                }
            }
            break;
        case ExtendedEffect::tremoloWaveform:
            if constexpr (songUses(ExtendedEffect::tremoloWaveform))
                channel.waveControl = static_cast<uint8_t>((channel.waveControl & 0x0F) | (y << 4));
            break;
        case ExtendedEffect::setPanning:
            if constexpr (songUses(ExtendedEffect::setPanning)) {
                channel.panning = y * 16;
                channel.updateFlags |= kPanningBit;
            }
            break;
        case ExtendedEffect::fineVolumeUp:
            if constexpr (songUses(ExtendedEffect::fineVolumeUp)) {
                // Up and down share this one memory, so an argument of 0 repeats the last fine
                // slide's amount whichever direction it had.
                if (y != 0) channel.fineVolumeSlideSpeed = y;
                slideVolumeUp(channel, channel.fineVolumeSlideSpeed);
            }
            break;
        case ExtendedEffect::fineVolumeDown:
            if constexpr (songUses(ExtendedEffect::fineVolumeDown)) {
                if (y != 0) channel.fineVolumeSlideSpeed = y;
                slideVolumeDown(channel, channel.fineVolumeSlideSpeed);
            }
            break;
        case ExtendedEffect::noteDelay:
            // The note waits for its tick; until then the channel plays on as before.
            if constexpr (songUses(ExtendedEffect::noteDelay)) {
                // Only the sounding values go back. notePeriod keeps the new note's period, and
                // extendedEffectTick copies it into `period` when tick y arrives.
                channel.volume = before.volume;
                channel.period = before.period;
                channel.panning = before.panning;
                channel.updateFlags &= static_cast<uint8_t>(~(kPitchBit | kVolumeBit | kPanningBit | kTriggerBit));
            }
            break;
        case ExtendedEffect::patternDelay:
            // songTick ends the row at speed + patternDelayTicks. At speed 6 with y = 2 that is 6
            // + 12 = 18 ticks, and the additional ones run as ordinary later ticks, so the row's
            // note isn't started again. The speed is the one in force now; a change on a later
            // channel doesn't alter the product.
            if constexpr (songUses(ExtendedEffect::patternDelay)) song.patternDelayTicks = song.speed * y;
            break;
        default:  // E0, E3, E9, EC, EF: nothing on the first tick
            break;
    }
}

// Portamento and vibrato: speeds and depths remembered, tone portamento's target taken, the
// extra-fine slides applied.
[[maybe_unused]] void startPitchEffect(Channel& channel, Effect effect, uint8_t param) {
    const uint8_t x = param >> 4;
    const uint8_t y = param & 15;
    switch (effect) {
        case Effect::portaUp:
            if constexpr (songUses(Effect::portaUp)) {
                // Just the memory is written here. The slide starts on the next tick, in
                // effectTick, and a parameter of 0 repeats the old speed.
                if (param != 0) channel.portaUpSpeed = param;
            }
            break;
        case Effect::portaDown:
            if constexpr (songUses(Effect::portaDown)) {
                if (param != 0) channel.portaDownSpeed = param;
            }
            break;
        case Effect::tonePorta:
            if constexpr (songUses(Effect::tonePorta)) {
                // Speed is taken only for tone portamento proper. In the combined effect the
                // parameter holds the volume slide, so that case joins below this line and keeps
                // the remembered speed.
                if (param != 0) channel.tonePortaSpeed = param;
            }
            [[fallthrough]];
        case Effect::tonePortaVolumeSlide:
            // The note is not started: the playing one slides towards it.
            if constexpr (songUses(Effect::tonePorta) || songUses(Effect::tonePortaVolumeSlide)) {
                // On a row without a note, notePeriod is still the last note's, so the slide
                // carries on towards the same target.
                channel.tonePortaTarget = channel.notePeriod;
                channel.updateFlags &= static_cast<uint8_t>(~(kPitchBit | kTriggerBit));
            }
            break;
        case Effect::vibrato:
            if constexpr (songUses(Effect::vibrato)) {
                // Speed and depth are remembered separately, so 0x40 changes the speed and keeps
                // the depth. applyVibrato doesn't advance the phase; that happens on the later
                // ticks through vibratoTick.
                if (x != 0) channel.vibratoSpeed = x;
                if (y != 0) channel.vibratoDepth = y;
                applyVibrato(channel);
            }
            break;
        case Effect::vibratoVolumeSlide:
            if constexpr (songUses(Effect::vibratoVolumeSlide)) applyVibrato(channel);
            break;
        case Effect::extraFinePorta:
            if constexpr (songUses(Effect::extraFinePorta)) {
                // These slides use y unscaled, a quarter of the step of the fine slides: y = 8
                // moves 8 units, an eighth of a semitone. Other values of x do nothing.
                if (x == 1) {
                    if (y != 0) channel.extraFinePortaUpSpeed = y;
                    channel.period -= channel.extraFinePortaUpSpeed;
                } else if (x == 2) {
                    if (y != 0) channel.extraFinePortaDownSpeed = y;
                    channel.period += channel.extraFinePortaDownSpeed;
                }
            }
            break;
        default:
            break;
    }
}

// The channel's volume: slide, tremolo, retrigger and tremor settings remembered, C applied.
[[maybe_unused]] void startVolumeEffect(Channel& channel, Effect effect, uint8_t param) {
    const uint8_t x = param >> 4;
    const uint8_t y = param & 15;
    switch (effect) {
        case Effect::tonePortaVolumeSlide:
        case Effect::vibratoVolumeSlide:
        case Effect::volumeSlide:
            if constexpr (songUses(Effect::tonePortaVolumeSlide) || songUses(Effect::vibratoVolumeSlide) ||
                          songUses(Effect::volumeSlide)) {
                // Both nibbles are stored as one byte and split later by slideByNibbles. The
                // volume itself doesn't move on the first tick.
                if (param != 0) channel.volumeSlideSpeed = param;
            }
            break;
        case Effect::tremolo:
            if constexpr (songUses(Effect::tremolo)) {
                if (x != 0) channel.tremoloSpeed = x;
                if (y != 0) channel.tremoloDepth = y;
            }
            break;
        case Effect::setVolume:
            if constexpr (songUses(Effect::setVolume)) {
                channel.volume = param;  // no upper limit: C80 gives 128
                channel.updateFlags |= kVolumeBit;
            }
            break;
        case Effect::retrigger:
            if constexpr (songUses(Effect::retrigger)) {
                // A nonzero parameter replaces both settings, even with a zero nibble: 0x93
                // retriggers at multiples of 3 ticks with volume action 9, while 0x90 stores
                // interval 0, which effectTick treats as no retriggering.
                if (param != 0) {
                    channel.retrigInterval = y;
                    channel.retrigVolumeAction = x;
                }
            }
            break;
        case Effect::tremor:
            if constexpr (songUses(Effect::tremor)) {
                if (param != 0) {
                    // Each nibble is stored plus one, so neither phase can be empty: 0x21 sounds
                    // for 3 ticks and is silent for 2.
                    channel.tremorOnTicks = static_cast<uint8_t>(x + 1);
                    channel.tremorOffTicks = static_cast<uint8_t>(y + 1);
                }
                // Called on the first tick as well, so the on/off count runs on across rows
                // without skipping a tick.
                applyTremor(channel);
            }
            break;
        default:
            break;
    }
}

// Effects on the whole song: the next position, speed and tempo, global volume.
[[maybe_unused]] void startSongEffect(Song& song, Channel& channel, Effect effect, uint8_t param, RowState& state) {
    switch (effect) {
        case Effect::positionJump:
            if constexpr (songUses(Effect::positionJump)) {
                // An order at or past the song's length goes to the start instead of indexing
                // beyond the order list.
                song.nextOrder = param < song.songLength ? param : 0;
                song.nextRow = 0;
                state.positionJumped = true;
            }
            break;
        case Effect::patternBreak:
            // The row is given in decimal digits.
            if constexpr (songUses(Effect::patternBreak)) {
                // 0x12 means row 12, not 18. Nibbles above 9 can give up to 15 * 10 + 15 = 165, so
                // anything over 63 becomes row 0. songTick checks the row again against the target
                // pattern's real length.
                song.nextRow = (param >> 4) * 10 + (param & 15);
                if (song.nextRow > 63) song.nextRow = 0;
                // After a jump earlier on the row, the break only picks the row inside the jump's
                // target; otherwise it moves to the following order.
                if (!state.positionJumped) song.nextOrder = song.orderPosition + 1;
                // A break off the end of the song goes to order 0, whereas advancePosition goes to
                // restartPosition.
                if (song.nextOrder >= song.songLength) song.nextOrder = 0;
            }
            break;
        case Effect::speedTempo:
            if constexpr (songUses(Effect::speedTempo)) {
                // Values 0..31 set ticks per row, 32..255 the tempo. With speed 0, songTick
                // finishes the row after a single tick, just as with speed 1.
                if (param < 32) {
                    song.speed = param;
                } else {
                    setTempo(song, param);
                }
            }
            break;
        case Effect::setGlobalVolume:
            if constexpr (songUses(Effect::setGlobalVolume)) {
                // Channels later in the row already play with the new level. Those handled before
                // this one were pushed with the old level and take the new one at their next
                // volume push.
                song.globalVolume = std::min<int32_t>(param, 64);
                channel.updateFlags |= kVolumeBit;
            }
            break;
        case Effect::globalVolumeSlide:
            if constexpr (songUses(Effect::globalVolumeSlide)) {
                if (param != 0) song.globalVolumeSlideSpeed = param;
            }
            break;
        default:
            break;
    }
}

// Effect 9: the note starts `param` x 256 frames in, or the playing one restarts when that is
// past the sample's end.
[[maybe_unused]] void startAtSampleOffset(Channel& channel, const Sample& sample, uint8_t param) {
    if (param != 0) channel.sampleOffset = param;
    const uint32_t offset = static_cast<uint32_t>(channel.sampleOffset) * 256;
    // The sample's end is loopStart + loopLength, and an offset exactly there counts as past it.
    // For example, 0x10 asks for frame 4096, which needs a sample of at least 4097 frames.
    if (offset < sample.loopStart + sample.loopLength) {
        channel.voice->startOffset = offset;
    } else {
        channel.updateFlags &= static_cast<uint8_t>(~kTriggerBit);
        channel.updateFlags |= kRewindBit;
    }
}

// Sends the effect to its group. The two combined effects go through both the pitch and the volume
// group, as they continue a pitch effect and carry a volume slide in the parameter.
void applyFirstTickEffect(Song& song, Channel& channel, const Instrument& instrument, const Sample& sample,
                          const PatternCell& cell, const HeldState& before, RowState& state) {
    const uint8_t param = cell.param;
    const Effect effect = effectOf(cell.effect);
    switch (effect) {
        case Effect::portaUp:
        case Effect::portaDown:
        case Effect::tonePorta:
        case Effect::vibrato:
        case Effect::extraFinePorta:
            startPitchEffect(channel, effect, param);
            break;
        case Effect::tonePortaVolumeSlide:
        case Effect::vibratoVolumeSlide:
            startPitchEffect(channel, effect, param);
            startVolumeEffect(channel, effect, param);
            break;
        case Effect::tremolo:
        case Effect::volumeSlide:
        case Effect::setVolume:
        case Effect::retrigger:
        case Effect::tremor:
            startVolumeEffect(channel, effect, param);
            break;
        case Effect::setPanning:
            if constexpr (songUses(Effect::setPanning)) {
                channel.panning = param;
                channel.updateFlags |= kPanningBit;
            }
            break;
        case Effect::panningSlide:
            if constexpr (songUses(Effect::panningSlide)) {
                if (param != 0) {
                    // Stored for effectTick, which does the sliding on the later ticks; a
                    // parameter of 0 keeps the old speed.
                    channel.panningSlideSpeed = param;
                    channel.updateFlags |= kPanningBit;
                }
            }
            break;
        case Effect::positionJump:
        case Effect::patternBreak:
        case Effect::speedTempo:
        case Effect::setGlobalVolume:
        case Effect::globalVolumeSlide:
            startSongEffect(song, channel, effect, param, state);
            break;
        case Effect::sampleOffset:
            if constexpr (songUses(Effect::sampleOffset)) startAtSampleOffset(channel, sample, param);
            break;
        case Effect::envelopePosition:
            // It moves only a volume envelope that is on.
            if constexpr (songUses(Effect::envelopePosition) && feature::volumeEnvelope)
                setEnvelopePosition(channel, instrument, param);
            break;
        case Effect::extended:
            if constexpr (songUses(Effect::extended)) applyExtendedEffect(song, channel, sample, param, before, state);
            break;
        default:  // 0 (arpeggio), K (step 12) and the numbers without a first-tick action
            break;
    }
}

// The order of steps matters: instrument and note are chosen before their records are looked up,
// the instrument's reset comes before whatever may override it, and updateVoice comes last, when
// updateFlags is final.
void processChannelRow(Song& song, Channel& channel, const PatternCell& cell, RowState& state) {
    const Effect effect = effectOf(cell.effect);
    const bool tonePortaRow = (songUses(Effect::tonePorta) && effect == Effect::tonePorta) ||
                              (songUses(Effect::tonePortaVolumeSlide) && effect == Effect::tonePortaVolumeSlide);
    const bool hasNote = isNote(cell.note);
    // Cell numbers start at 1, with 0 for none. On a tone portamento row the current instrument
    // and note stay, because the sounding note slides on. An instrument number there still resets
    // volume and envelopes further down.
    if (cell.instrument != 0 && !tonePortaRow) channel.instrumentIndex = static_cast<uint8_t>(cell.instrument - 1);
    if (hasNote && !tonePortaRow) channel.note = static_cast<uint8_t>(cell.note - 1);

    const Instrument& instrument = channelInstrument(song, channel);
    const Sample& sample = channelSample(song, channel);
    const HeldState before{channel.volume, channel.period, channel.panning};

    // Tremolo's last offset stays in the volume once the tremolo ends.
    const uint8_t tremolo = static_cast<uint8_t>(Effect::tremolo);
    if (songUses(Effect::tremolo) && channel.previousEffect == tremolo && cell.effect != tremolo)
        channel.volume += channel.volumeDelta;
    channel.previousEffect = cell.effect;
    // Cleared only after the line above has had the chance to keep the old offset.
    channel.volumeDelta = 0;
    channel.updateFlags = 0;

    if (hasNote) {
        // Transposed note in 8 bits: a note pushed below the lowest wraps to a very high one.
        const uint8_t n = static_cast<uint8_t>(cell.note - 1 + sample.relativeNote);
        // There are 64 units to a semitone, 768 to an octave. Cell note 49 with no transpose or
        // finetune gives n = 48 and 7680 - 3072 = 4608. A finetune of -128 adds 64 units, a full
        // semitone down.
        channel.notePeriod = 7680 - 64 * n - sample.finetune / 2;
        // On a tone portamento row `period` stays where it is, and notePeriod becomes the slide's
        // target.
        if (!tonePortaRow) channel.period = channel.notePeriod;
        channel.updateFlags = kTriggerBit;
    }
    channel.periodDelta = 0;
    // Pitch and volume are pushed even on an empty row, so that an arpeggio, vibrato or tremor
    // offset from the previous tick doesn't linger in the voice. Tone portamento and note delay
    // may withdraw these bits.
    channel.updateFlags |= kPitchBit | kVolumeBit;

    // A note without an instrument number keeps the channel's volume, envelopes and fadeout. The
    // reset must come before the volume column, which would otherwise be overwritten by the
    // sample's volume.
    if (cell.instrument != 0) triggerInstrument(channel, sample);
    if (feature::volumeColumn != 0 && cell.volume != 0) applyVolumeColumn(channel, cell.volume);
    // Must follow triggerInstrument, which clears keyOff: a key-off cell that also has an
    // instrument number still releases.
    if (feature::keyOff && (cell.note == kKeyOffNote || effect == Effect::keyOff)) channel.keyOff = 1;

    if (feature::volumeEnvelope && (instrument.volumeEnvelopeFlags & 1) != 0) {
        if (channel.volumeEnvelope.done == 0)
            stepEnvelope(channel, channel.volumeEnvelope, volumeEnvelopeOf(instrument), kVolumeBit);
    } else if (feature::keyOff && channel.keyOff == 1) {
        // Without a volume envelope a released note falls silent at once.
        channel.volumeEnvelope.value = 0;
    }
    if (feature::panningEnvelope && (instrument.panningEnvelopeFlags & 1) != 0 && channel.panningEnvelope.done == 0)
        stepEnvelope(channel, channel.panningEnvelope, panningEnvelopeOf(instrument), kPanningBit);
    stepFadeout(channel, instrument);

    // Runs after the envelope step, so an envelope position set by effect L isn't moved on by that
    // step in the same tick.
    applyFirstTickEffect(song, channel, instrument, sample, cell, before, state);

    applyAutoVibrato(channel, instrument);
    updateVoice(channel, sample, song);
}

}  // namespace

RowOutcome processRow(Song& song) {
    // -1 means undecided. songTick has already taken the previous values, and a nextRow still at
    // -1 afterwards tells it to advance normally.
    song.nextOrder = -1;
    song.nextRow = -1;
    RowState state;
    const PatternCell* cells = currentRowCells(song);
    const int channels = playedChannels(song);
    for (int c = 0; c < channels; ++c) processChannelRow(song, channelTable[c], cells[c], state);
    return state.outcome;
}

// Also called by extendedEffectTick when a delayed note starts. It sets neither the period nor the
// trigger bit; starting the note is up to the caller.
void triggerInstrument(Channel& channel, const Sample& sample) {
    channel.volume = sample.volume;
    channel.panning = sample.panning;
    // fixedValue is left alone: the envelope sets it when it reaches its first point.
    channel.volumeEnvelope.value = 64;
    channel.volumeEnvelope.point = 0;
    channel.volumeEnvelope.tick = 0;
    channel.volumeEnvelope.step = 0;
    channel.volumeEnvelope.done = 0;
    // With the envelope switched off nothing steps it, so this value, like the volume envelope's
    // 64, stays in force for the note.
    channel.panningEnvelope.value = 32;
    channel.panningEnvelope.point = 0;
    channel.panningEnvelope.tick = 0;
    channel.panningEnvelope.step = 0;
    channel.panningEnvelope.done = 0;
    // Together with the full fadeout level, this undoes an earlier release.
    channel.keyOff = 0;
    channel.fadeoutVolume = 65536;
    channel.autoVibratoSweep = 0;
    channel.autoVibratoPosition = 0;
    // The count starts in the sounding part of the tremor cycle.
    channel.tremorCounter = 0;
    // A waveform control of 4 or more keeps the phase across notes.
    if ((channel.waveControl & 0x0F) < 4) channel.vibratoPosition = 0;
    if ((channel.waveControl >> 4) < 4) channel.tremoloPosition = 0;
    channel.updateFlags |= kVolumeBit | kPanningBit;
}

}  // namespace gf
