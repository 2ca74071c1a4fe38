// Effect numbers as the pattern data carries them: 0-9, then A = 10 ... F = 15, G = 16, H = 17,
// K = 20, L = 21, P = 25, R = 27, T = 29, X = 33.
#pragma once

#include <cstdint>

#include "song/song_features.h"

namespace gf {

enum class Effect : uint8_t {
    arpeggio = 0x0,
    portaUp = 0x1,
    portaDown = 0x2,
    tonePorta = 0x3,
    vibrato = 0x4,
    tonePortaVolumeSlide = 0x5,
    vibratoVolumeSlide = 0x6,
    tremolo = 0x7,
    setPanning = 0x8,
    sampleOffset = 0x9,
    volumeSlide = 0xA,        // A
    positionJump = 0xB,       // B
    setVolume = 0xC,          // C
    patternBreak = 0xD,       // D
    extended = 0xE,           // E, the command in the parameter's high nibble
    speedTempo = 0xF,         // F
    setGlobalVolume = 16,     // G
    globalVolumeSlide = 17,   // H
    keyOff = 20,              // K
    envelopePosition = 21,    // L
    panningSlide = 25,        // P
    retrigger = 27,           // R
    tremor = 29,              // T
    extraFinePorta = 33,      // X
};

// The commands of effect E, by the parameter's high nibble.
enum class ExtendedEffect : uint8_t {
    finePortaUp = 0x1,
    finePortaDown = 0x2,
    vibratoWaveform = 0x4,
    setFinetune = 0x5,
    patternLoop = 0x6,
    tremoloWaveform = 0x7,
    setPanning = 0x8,
    retrigger = 0x9,
    fineVolumeUp = 0xA,
    fineVolumeDown = 0xB,
    noteCut = 0xC,
    noteDelay = 0xD,
    patternDelay = 0xE,
};

inline Effect effectOf(uint8_t effectByte) { return static_cast<Effect>(effectByte); }
inline ExtendedEffect extendedEffectOf(uint8_t param) { return static_cast<ExtendedEffect>(param >> 4); }

// Whether the song of this build has the effect anywhere in its patterns (song/song_features.h).
constexpr bool songUses(Effect effect) { return ((feature::effects >> static_cast<unsigned>(effect)) & 1) != 0; }
constexpr bool songUses(ExtendedEffect effect) {
    return songUses(Effect::extended) && ((feature::extendedEffects >> static_cast<unsigned>(effect)) & 1) != 0;
}

}  // namespace gf
