#include "replayer/row_processing.h"

#include <algorithm>

#include "replayer/envelopes.h"
#include "replayer/instrument_lookup.h"
#include "replayer/pattern_position.h"
#include "replayer/sequencer.h"
#include "replayer/tick_effects.h"
#include "replayer/voice_update.h"

namespace gf {

namespace {

constexpr uint8_t kKeyOffNote = 97;
constexpr uint8_t kKeyOffEffect = 20;

// A channel's volume, period and panning before the row touched them (for a delayed note).
struct HeldState {
    int32_t volume;
    int32_t period;
    int32_t panning;
};

// What the channels of one row decide together.
struct RowState {
    bool positionJumped = false;
    RowOutcome outcome;
};

// Cell notes 1..96 are notes; 97 is key-off; anything above is no note at all.
bool isNote(uint8_t cellNote) { return cellNote != 0 && cellNote < kKeyOffNote; }

// Effect L: moves the volume envelope to tick `position`.
void setEnvelopePosition(Channel& channel, const Instrument& instrument, int32_t position) {
    if ((instrument.volumeEnvelopeFlags & 1) == 0) return;
    // An envelope that is on has 2..12 points; the guard only keeps odd records in bounds.
    const int n = std::min<int>(instrument.volumePointCount, 12);
    if (n < 1) return;
    const EnvelopePoint* points = instrument.volumePoints;
    EnvelopeState& envelope = channel.volumeEnvelope;
    int j = 0;
    while (j <= n - 2 && position > points[j + 1].tick) ++j;
    if (j > n - 2) {
        envelope.value = points[n - 1].value;
        envelope.done = 1;
        return;
    }
    const int32_t tickSpan = points[j + 1].tick - points[j].tick;
    // 64-bit intermediates, kept to 32 bits like the envelope's own arithmetic.
    const int64_t rise = (int64_t{points[j + 1].value} - points[j].value) * 65536;
    const int32_t step = tickSpan == 0 ? 0 : static_cast<int32_t>(rise / tickSpan);
    envelope.done = 0;
    envelope.tick = position;
    envelope.step = step;
    envelope.point = j + 1;
    envelope.fixedValue = static_cast<int32_t>(static_cast<uint32_t>(
        int64_t{points[j].value} * 65536 + (int64_t{position} - points[j].tick) * step));
    envelope.value = envelope.fixedValue >> 16;
}

void applyExtendedEffect(Song& song, Channel& channel, const Sample& sample, uint8_t param,
                         const HeldState& before, RowState& state) {
    const uint8_t y = param & 15;
    switch (param >> 4) {
        case 0x1:
            if (y != 0) channel.finePortaUpSpeed = y;
            channel.period -= 4 * channel.finePortaUpSpeed;
            break;
        case 0x2:
            if (y != 0) channel.finePortaDownSpeed = y;
            channel.period += 4 * channel.finePortaDownSpeed;
            break;
        case 0x4:
            channel.waveControl = static_cast<uint8_t>((channel.waveControl & 0xF0) | y);
            break;
        case 0x5:
            // The song's own samples take the new finetune; the shared empty sample stays empty.
            if (&sample != &emptySample) const_cast<Sample&>(sample).finetune = static_cast<int8_t>(y);
            break;
        case 0x6:
            if (y == 0) {
                channel.patternLoopRow = song.row;
            } else {
                channel.patternLoopCount = channel.patternLoopCount == 0 ? y : channel.patternLoopCount - 1;
                if (channel.patternLoopCount != 0) {
                    state.outcome.loopJump = true;
                    state.outcome.loopJumpRow = channel.patternLoopRow;
                }
            }
            break;
        case 0x7:
            channel.waveControl = static_cast<uint8_t>((channel.waveControl & 0x0F) | (y << 4));
            break;
        case 0x8:
            channel.panning = y * 16;
            channel.updateFlags |= kPanningBit;
            break;
        case 0xA:
            if (y != 0) channel.fineVolumeSlideSpeed = y;
            channel.volume = std::min(channel.volume + channel.fineVolumeSlideSpeed, 64);
            channel.updateFlags |= kVolumeBit;
            break;
        case 0xB:
            if (y != 0) channel.fineVolumeSlideSpeed = y;
            channel.volume = std::max(channel.volume - channel.fineVolumeSlideSpeed, 0);
            channel.updateFlags |= kVolumeBit;
            break;
        case 0xD:
            // The note waits for its tick; until then the channel plays on as before.
            channel.volume = before.volume;
            channel.period = before.period;
            channel.panning = before.panning;
            channel.updateFlags &= static_cast<uint8_t>(~(kPitchBit | kVolumeBit | kPanningBit | kTriggerBit));
            break;
        case 0xE:
            song.patternDelayTicks = song.speed * y;
            break;
        default:  // E0, E3, E9, EC, EF: nothing on the first tick
            break;
    }
}

void applyFirstTickEffect(Song& song, Channel& channel, const Instrument& instrument, const Sample& sample,
                          const PatternCell& cell, const HeldState& before, RowState& state) {
    const uint8_t param = cell.param;
    const uint8_t x = param >> 4;
    const uint8_t y = param & 15;
    switch (cell.effect) {
        case 0x1:
            if (param != 0) channel.portaUpSpeed = param;
            break;
        case 0x2:
            if (param != 0) channel.portaDownSpeed = param;
            break;
        case 0x3:
            if (param != 0) channel.tonePortaSpeed = param;
            channel.tonePortaTarget = channel.notePeriod;
            channel.updateFlags &= static_cast<uint8_t>(~(kPitchBit | kTriggerBit));
            break;
        case 0x4:
            if (x != 0) channel.vibratoSpeed = x;
            if (y != 0) channel.vibratoDepth = y;
            applyVibrato(channel);
            break;
        case 0x5:
            channel.tonePortaTarget = channel.notePeriod;
            if (param != 0) channel.volumeSlideSpeed = param;
            channel.updateFlags &= static_cast<uint8_t>(~(kPitchBit | kTriggerBit));
            break;
        case 0x6:
            if (param != 0) channel.volumeSlideSpeed = param;
            applyVibrato(channel);
            break;
        case 0x7:
            if (x != 0) channel.tremoloSpeed = x;
            if (y != 0) channel.tremoloDepth = y;
            break;
        case 0x8:
            channel.panning = param;
            channel.updateFlags |= kPanningBit;
            break;
        case 0x9: {
            if (param != 0) channel.sampleOffset = param;
            const uint32_t offset = static_cast<uint32_t>(channel.sampleOffset) * 256;
            if (offset < sample.loopStart + sample.loopLength) {
                channel.voice->startOffset = offset;
            } else {
                // Past the end: no new note; the playing one restarts from its first frame.
                channel.updateFlags &= static_cast<uint8_t>(~kTriggerBit);
                channel.updateFlags |= kRewindBit;
            }
            break;
        }
        case 0xA:
            if (param != 0) channel.volumeSlideSpeed = param;
            break;
        case 0xB:
            song.nextOrder = param < song.songLength ? param : 0;
            song.nextRow = 0;
            state.positionJumped = true;
            break;
        case 0xC:
            channel.volume = param;  // no upper limit: C80 gives 128
            channel.updateFlags |= kVolumeBit;
            break;
        case 0xD:
            song.nextRow = x * 10 + y;
            if (song.nextRow > 63) song.nextRow = 0;
            if (!state.positionJumped) song.nextOrder = song.orderPosition + 1;
            if (song.nextOrder >= song.songLength) song.nextOrder = 0;
            break;
        case 0xE:
            applyExtendedEffect(song, channel, sample, param, before, state);
            break;
        case 0xF:
            if (param < 32) {
                song.speed = param;
            } else {
                setTempo(song, param);
            }
            break;
        case 0x10:
            song.globalVolume = std::min<int32_t>(param, 64);
            channel.updateFlags |= kVolumeBit;
            break;
        case 0x11:
            if (param != 0) song.globalVolumeSlideSpeed = param;
            break;
        case 21:  // L
            setEnvelopePosition(channel, instrument, param);
            break;
        case 25:  // P
            if (param != 0) {
                channel.panningSlideSpeed = param;
                channel.updateFlags |= kPanningBit;
            }
            break;
        case 27:  // R
            if (param != 0) {
                channel.retrigInterval = y;
                channel.retrigVolumeAction = x;
            }
            break;
        case 29:  // T
            if (param != 0) {
                channel.tremorOnTicks = static_cast<uint8_t>(x + 1);
                channel.tremorOffTicks = static_cast<uint8_t>(y + 1);
            }
            applyTremor(channel);
            break;
        case 33:  // X
            if (x == 1) {
                if (y != 0) channel.extraFinePortaUpSpeed = y;
                channel.period -= channel.extraFinePortaUpSpeed;
            } else if (x == 2) {
                if (y != 0) channel.extraFinePortaDownSpeed = y;
                channel.period += channel.extraFinePortaDownSpeed;
            }
            break;
        default:  // 0 (arpeggio), K (step 12) and the numbers without a first-tick action
            break;
    }
}

void processChannelRow(Song& song, Channel& channel, const PatternCell& cell, RowState& state) {
    const bool tonePortaRow = cell.effect == 3 || cell.effect == 5;
    const bool hasNote = isNote(cell.note);
    if (cell.instrument != 0 && !tonePortaRow) channel.instrumentIndex = static_cast<uint8_t>(cell.instrument - 1);
    if (hasNote && !tonePortaRow) channel.note = static_cast<uint8_t>(cell.note - 1);

    const Instrument& instrument = channelInstrument(song, channel);
    const Sample& sample = channelSample(song, channel);
    const HeldState before{channel.volume, channel.period, channel.panning};

    if (channel.previousEffect == 7 && cell.effect != 7) channel.volume += channel.volumeDelta;
    channel.previousEffect = cell.effect;
    channel.volumeDelta = 0;
    channel.updateFlags = 0;

    if (hasNote) {
        // Transposed note in 8 bits: a note pushed below the lowest wraps to a very high one.
        const uint8_t n = static_cast<uint8_t>(cell.note - 1 + sample.relativeNote);
        channel.notePeriod = 7680 - 64 * n - sample.finetune / 2;
        if (!tonePortaRow) channel.period = channel.notePeriod;
        channel.updateFlags = kTriggerBit;
    }
    channel.periodDelta = 0;
    channel.updateFlags |= kPitchBit | kVolumeBit;

    if (cell.instrument != 0) triggerInstrument(channel, sample);
    if (cell.volume != 0) applyVolumeColumn(channel, cell.volume);
    if (cell.note == kKeyOffNote || cell.effect == kKeyOffEffect) channel.keyOff = 1;

    if ((instrument.volumeEnvelopeFlags & 1) != 0) {
        if (channel.volumeEnvelope.done == 0)
            stepEnvelope(channel, channel.volumeEnvelope, volumeEnvelopeOf(instrument), kVolumeBit);
    } else if (channel.keyOff == 1) {
        // Without a volume envelope a released note falls silent at once.
        channel.volumeEnvelope.value = 0;
    }
    if ((instrument.panningEnvelopeFlags & 1) != 0 && channel.panningEnvelope.done == 0)
        stepEnvelope(channel, channel.panningEnvelope, panningEnvelopeOf(instrument), kPanningBit);
    stepFadeout(channel, instrument);

    applyFirstTickEffect(song, channel, instrument, sample, cell, before, state);

    applyAutoVibrato(channel, instrument);
    updateVoice(channel, sample, song);
}

}  // namespace

RowOutcome processRow(Song& song) {
    song.nextOrder = -1;
    song.nextRow = -1;
    RowState state;
    const PatternCell* cells = currentRowCells(song);
    const int channels = playedChannels(song);
    for (int c = 0; c < channels; ++c) processChannelRow(song, channelTable[c], cells[c], state);
    return state.outcome;
}

void triggerInstrument(Channel& channel, const Sample& sample) {
    channel.volume = sample.volume;
    channel.panning = sample.panning;
    // fixedValue is left alone: the envelope sets it when it reaches its first point.
    channel.volumeEnvelope.value = 64;
    channel.volumeEnvelope.point = 0;
    channel.volumeEnvelope.tick = 0;
    channel.volumeEnvelope.step = 0;
    channel.volumeEnvelope.done = 0;
    channel.panningEnvelope.value = 32;
    channel.panningEnvelope.point = 0;
    channel.panningEnvelope.tick = 0;
    channel.panningEnvelope.step = 0;
    channel.panningEnvelope.done = 0;
    channel.keyOff = 0;
    channel.fadeoutVolume = 65536;
    channel.autoVibratoSweep = 0;
    channel.autoVibratoPosition = 0;
    channel.tremorCounter = 0;
    // A waveform control of 4 or more keeps the phase across notes.
    if ((channel.waveControl & 0x0F) < 4) channel.vibratoPosition = 0;
    if ((channel.waveControl >> 4) < 4) channel.tremoloPosition = 0;
    channel.updateFlags |= kVolumeBit | kPanningBit;
}

void applyVolumeColumn(Channel& channel, uint8_t volumeByte) {
    const int32_t lo = volumeByte & 15;
    if (volumeByte >= 0x10 && volumeByte <= 0x50) {
        channel.volume = volumeByte - 16;
        channel.updateFlags |= kVolumeBit;
        return;
    }
    switch (volumeByte >> 4) {
        case 0x6:
        case 0x8:
            channel.volume = std::max(channel.volume - lo, 0);
            channel.updateFlags |= kVolumeBit;
            break;
        case 0x7:
        case 0x9:
            channel.volume = std::min(channel.volume + lo, 64);
            channel.updateFlags |= kVolumeBit;
            break;
        case 0xA:
            channel.vibratoSpeed = static_cast<uint8_t>(lo);
            break;
        case 0xB:
            channel.vibratoDepth = static_cast<uint8_t>(lo);
            break;
        case 0xC:
            channel.panning = lo * 16;
            channel.updateFlags |= kPanningBit;
            break;
        case 0xD:
            channel.panning -= lo;
            channel.updateFlags |= kPanningBit;
            break;
        case 0xE:
            channel.panning += lo;
            channel.updateFlags |= kPanningBit;
            break;
        case 0xF:
            if (lo != 0) channel.tonePortaSpeed = static_cast<uint8_t>(lo * 16);
            channel.tonePortaTarget = channel.notePeriod;
            channel.updateFlags &= static_cast<uint8_t>(~kTriggerBit);
            break;
        default:  // 0x01..0x0F, 0x51..0x5F
            break;
    }
}

}  // namespace gf
