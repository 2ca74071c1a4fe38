// The replay features the song of this build reaches. A player built for one song
// (GF_SONG_FEATURES) takes them from that song (gf_check_module --features); code a feature
// needs is guarded by it, so that a player carries only what its song can reach. Every other
// build has them all on.
#pragma once

#include <cstdint>

#include "platform/codec_features.h"

#ifdef GF_SONG_FEATURES_GENERATED
#include "song_features_generated.h"
#else
namespace gf::feature {
// Effect numbers (0 = arpeggio with a parameter, 0xE = any E command), one bit each.
inline constexpr uint64_t effects = ~uint64_t{0};
// E commands by the parameter's high nibble.
inline constexpr uint16_t extendedEffects = 0xFFFF;
// Volume-column commands by the byte's high nibble (1..5 set the volume).
inline constexpr uint16_t volumeColumn = 0xFFFF;
// A key-off note or effect K: a note can be released.
inline constexpr bool keyOff = true;
inline constexpr bool volumeEnvelope = true;
inline constexpr bool panningEnvelope = true;
// Of an envelope that is on.
inline constexpr bool envelopeSustain = true;
inline constexpr bool envelopeLoop = true;
inline constexpr bool fadeout = true;
// Auto-vibrato waveforms 0..3 of instruments with a depth, one bit each; 0 for none.
inline constexpr uint8_t autoVibratoWaveforms = 0xFF;
inline constexpr bool pingPongLoop = true;
// Of the sample chunks: a loop cross-fade other than 0 %. (The gain has no flag: --fit chooses
// it, and the code must not grow with what the fit chooses.)
inline constexpr bool loopCrossfade = true;
}  // namespace gf::feature
#endif

namespace gf::feature {
inline constexpr bool autoVibrato = autoVibratoWaveforms != 0;
inline constexpr bool autoVibratoWaveform(int type) { return ((autoVibratoWaveforms >> type) & 1) != 0; }
inline constexpr bool volumeColumnCommand(int highNibble) { return ((volumeColumn >> highNibble) & 1) != 0; }
}  // namespace gf::feature
