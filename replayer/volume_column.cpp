/*
 * Splits a volume-column byte into a command (high nibble) and an amount (low nibble) and carries
 * it out on the channel. applyVolumeColumn does the work of a row's first tick, and
 * volumeColumnTick repeats or continues the commands that last through the row. Volume and panning
 * changes only alter the channel and raise a bit in updateFlags; updateVoice later turns those
 * bits into gains. Which commands are compiled in is settled at build time from the song's
 * features.
 */
#include "replayer/volume_column.h"

#include <algorithm>

#include "replayer/tick_effects.h"
#include "song/song_features.h"

namespace gf {

namespace {

// The column's commands by its high nibble; 1..5 set the volume.
enum Command : uint8_t {
    kSlideDown = 0x6,
    kSlideUp = 0x7,
    kFineSlideDown = 0x8,
    kFineSlideUp = 0x9,
    kVibratoSpeed = 0xA,
    kVibratoDepth = 0xB,
    kSetPanning = 0xC,
    kPanningSlideLeft = 0xD,
    kPanningSlideRight = 0xE,
    kTonePorta = 0xF,
};

constexpr uint8_t kSetVolumeFirst = 0x10;
constexpr uint8_t kSetVolumeLast = 0x50;

constexpr bool songUses(Command command) { return feature::volumeColumnCommand(command); }
constexpr bool songSetsVolume() {
    return feature::volumeColumnCommand(1) || feature::volumeColumnCommand(2) || feature::volumeColumnCommand(3) ||
           feature::volumeColumnCommand(4) || feature::volumeColumnCommand(5);
}

// Panning slides are not held within 0..255; the voice update takes any value.
[[maybe_unused]] void slidePanning(Channel& channel, int32_t amount) {
    // Panning 5 slid left by 8 is kept as -3, so a later slide right starts from there; setPanning
    // clamps only the voice's value, here to 0.
    channel.panning += amount;
    channel.updateFlags |= kPanningBit;
}

}  // namespace

void slideVolumeUp(Channel& channel, int32_t amount) {
    // Only the upper end is bounded, so amount must not be negative: 60 + 9 gives 64.
    channel.volume = std::min(channel.volume + amount, 64);
    channel.updateFlags |= kVolumeBit;
}

void slideVolumeDown(Channel& channel, int32_t amount) {
    channel.volume = std::max(channel.volume - amount, 0);
    channel.updateFlags |= kVolumeBit;
}

void applyVolumeColumn(Channel& channel, uint8_t volumeByte) {
    const int32_t lo = volumeByte & 15;
    // Tested before the switch because the range spans five nibbles and ends inside the last: 0x30
    // sets 32 and 0x50 sets 64, but 0x51 does nothing.
    if (songSetsVolume() && volumeByte >= kSetVolumeFirst && volumeByte <= kSetVolumeLast) {
        channel.volume = volumeByte - kSetVolumeFirst;
        channel.updateFlags |= kVolumeBit;
        return;
    }
    switch (volumeByte >> 4) {
        case kSlideDown:
        case kFineSlideDown:
            // Plain and fine slides are alike on this tick; volumeColumnTick repeats only the
            // plain one. Over six ticks 0x63 takes off 18, 0x83 only 3.
            if constexpr (songUses(kSlideDown) || songUses(kFineSlideDown)) slideVolumeDown(channel, lo);
            break;
        case kSlideUp:
        case kFineSlideUp:
            if constexpr (songUses(kSlideUp) || songUses(kFineSlideUp)) slideVolumeUp(channel, lo);
            break;
        case kVibratoSpeed:
            if constexpr (songUses(kVibratoSpeed)) channel.vibratoSpeed = static_cast<uint8_t>(lo);
            break;
        case kVibratoDepth:
            if constexpr (songUses(kVibratoDepth)) channel.vibratoDepth = static_cast<uint8_t>(lo);
            break;
        case kSetPanning:
            if constexpr (songUses(kSetPanning)) {
                // Steps of 16 from 0 to 240: 0xC8 gives 128, and 255 is out of reach.
                channel.panning = lo * 16;
                channel.updateFlags |= kPanningBit;
            }
            break;
        case kPanningSlideLeft:
            if constexpr (songUses(kPanningSlideLeft)) slidePanning(channel, -lo);
            break;
        case kPanningSlideRight:
            if constexpr (songUses(kPanningSlideRight)) slidePanning(channel, lo);
            break;
        case kTonePorta:
            if constexpr (songUses(kTonePorta)) {
                // A zero nibble keeps the earlier speed; 0xF3 sets 48.
                if (lo != 0) channel.tonePortaSpeed = static_cast<uint8_t>(lo * 16);
                channel.tonePortaTarget = channel.notePeriod;
                // Takes back a trigger already raised for this row, so updateVoice does not
                // restart the sample and the sounding note can glide to the target.
                channel.updateFlags &= static_cast<uint8_t>(~kTriggerBit);
            }
            break;
        default:  // 0x01..0x0F, 0x51..0x5F
            break;
    }
}

void volumeColumnTick(Channel& channel, uint8_t volumeByte) {
    const int32_t lo = volumeByte & 15;
    switch (volumeByte >> 4) {
        case kSlideDown:
            if constexpr (songUses(kSlideDown)) slideVolumeDown(channel, lo);
            break;
        case kSlideUp:
            if constexpr (songUses(kSlideUp)) slideVolumeUp(channel, lo);
            break;
        case kVibratoDepth:
            if constexpr (songUses(kVibratoDepth)) {
                // Unlike the portamento speed, a zero nibble is stored too and gives depth 0.
                channel.vibratoDepth = static_cast<uint8_t>(lo);
                vibratoTick(channel);
            }
            break;
        case kPanningSlideLeft:
            if constexpr (songUses(kPanningSlideLeft)) slidePanning(channel, -lo);
            break;
        case kPanningSlideRight:
            if constexpr (songUses(kPanningSlideRight)) slidePanning(channel, lo);
            break;
        case kTonePorta:
            // The first tick only set speed and target; the steps are taken here.
            if constexpr (songUses(kTonePorta)) tonePortaStep(channel);
            break;
        default:  // set volume, fine slides, vibrato speed and set panning act on the first tick only
            break;
    }
}

}  // namespace gf
