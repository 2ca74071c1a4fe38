// What a song can reach of the replayer: which effects and volume-column commands its patterns
// hold, which envelopes, fade-out, auto-vibrato and loops its instruments have. A player built
// for that song (GF_SONG_FEATURES) is compiled with the rest left out (song/song_features.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "song/song.h"

namespace gf::tools {

struct SongFeatures {
    uint64_t effects = 0;          // bit n: effect n in some cell (0 only with a parameter)
    uint16_t extendedEffects = 0;  // bit n: En? in some cell
    uint16_t volumeColumn = 0;     // bit n: a volume byte with high nibble n (not 0)
    bool keyOff = false;
    bool volumeEnvelope = false;
    bool panningEnvelope = false;
    bool envelopeSustain = false;
    bool envelopeLoop = false;
    bool fadeout = false;
    uint8_t autoVibratoWaveforms = 0;  // bit n: waveform n of an instrument with a depth
    bool pingPongLoop = false;
    bool loopCrossfade = false;  // a chunk with a cross-fade other than 0 %
    uint8_t codecs = 0;          // bit n: a chunk stored in codec n
    bool operator==(const SongFeatures&) const = default;
};

// Of a module that passed the check, `song` loaded from it. Every pattern counts, played or
// not: a flag is off only where no cell, instrument or sample chunk has it.
SongFeatures songFeatures(const Song& song, const uint8_t* module, size_t size);

// The generated header that song/song_features.h includes in a build for this song.
std::string songFeaturesHeader(const SongFeatures& features);

}  // namespace gf::tools
