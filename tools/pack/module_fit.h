// Packs an XM into a byte budget: for every sample a codec, a gain and a rate (full, half,
// quarter or eighth, pitch kept), with what play never reaches cut away, chosen together so that the
// heard error of the whole song is the smallest that fits.
//
// The heard error of a sample is the squared difference between what the player will decode
// and the XM's own frames, averaged over the frames the song reaches, times how long and how
// loud the song plays the sample (the squared gains of every voice playing it, summed over a
// render of the song that follows every lap until the song repeats itself). The sum over the samples is the noise the codecs add to the
// song; the choice is a multiple-choice knapsack over every sample's options, solved by dynamic
// programming over bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packer/xm_module.h"
#include "packer/xm_packer.h"

namespace gf::tools {

struct FitChoice {
    int instrument = 0;        // 1-based
    int sample = 0;            // slot in the packed instrument
    std::string name;
    uint32_t frames = 0;       // of the XM
    uint32_t keptFrames = 0;   // frames stored, counted at the XM's rate
    bool dropped = false;      // never heard (never played, or only silently): stored empty
    Codec codec = Codec::alaw;
    uint8_t gain = 0;
    uint32_t divisor = 1;      // stored at 1/divisor of the XM's rate
    std::string rateLock;      // why the song needs its rate, if it does: "sample offset", "loop length"...
    uint32_t chunkBytes = 0;
    uint32_t costBytes = 0;    // what the chunk adds inside a player, as near as it can be told alone
    double snrDb = 0;          // decoded against the XM's frames, over the frames kept
    double noiseDb = 0;        // its heard error against the song's heard signal, in dB
    // The next cheaper option that buys less error per byte than it saves, when there is one:
    // why it was not taken ("GSM 06.10 eighth rate: 65 bytes less, heard noise -25.10 dB").
    std::string cheaper;
};

struct FitResult {
    packer::PackResult packed;                // the fitted module; its error says why none was made
    std::vector<FitChoice> choices;   // one per packed sample, in module order
    uint64_t budget = 0;
    uint64_t moduleBytes = 0;         // moduleBytesInPlayer of the fitted module
    uint64_t smallestBytes = 0;       // the smallest any choice gives
    uint64_t largestBytes = 0;        // the largest useful choice (every sample at its best)
    double estimatedSnrDb = 0;        // song signal against the sum of the heard errors
    double songSnrDb = 0;             // a render of the fitted module against one of the XM's frames
    double passSeconds = 0;           // length compared: up to where the song repeats, at most 10 min
};

// Narrows the options, for comparisons: only these codecs, one rate for all, gain 0 only.
struct FitRestriction {
    std::vector<Codec> codecs;  // empty: every codec with an encoder
    uint32_t divisor = 0;       // 0: any the sample allows; else this one, or 1 where it needs its rate
    bool gainZeroOnly = false;
};

FitResult fitXm(const packer::XmModule& xm, const packer::PackOptions& options, uint64_t budget,
                const FitRestriction& restriction = {});

// Song-wide SNR of a packed module against the XM's own frames, over the same length: for comparing
// packs made otherwise. NaN when either cannot be loaded.
double songSnrAgainstXm(const packer::XmModule& xm, const packer::PackOptions& options, const std::vector<uint8_t>& image);

}  // namespace gf::tools
