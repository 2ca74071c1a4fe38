// Converts an XM to a packed module.
//
// What the packed format cannot hold follows these rules:
// - refused: the Amiga frequency table (flags bit 0 clear; the player knows only the linear table)
//   unless linearPeriods is set, no channels or more than 32, song length 0 or above 255 orders, more than 255 patterns after the
//   conversion, a pattern of 0 or more than 256 rows, a note above 97, a tempo or BPM above 255 or
//   a BPM of 0, more than 128 instruments, more than 16 samples that the keymap plays, an
//   envelope of more than 12 points, an envelope loop whose start is not one of its points while
//   its end is, a fade-out above 32767, stereo samples, and any sample a codec cannot
//   encode (TrueSpeech has no encoder).
// - converted, each with a note: a restart position past the song's end becomes 0 (where play
//   goes on); order entries naming a missing pattern point to an added empty 64-row pattern (what
//   XM plays there); samples the keymap never plays are dropped when an instrument has more than 16
//   (the keymap is renumbered); a sustain or loop point the envelope cannot reach (index at or past
//   the point count) has its flag cleared, since it never takes effect; an envelope on with fewer
//   than two points is switched off, as the player does; a loop of length 0 or one
//   starting past the sample's end becomes no loop; a loop running past the end is cut at the end;
//   loop kind 3 becomes forward; a volume above 64 becomes 64; with linearPeriods, the Amiga frequency
//   table becomes the linear one (notes keep their pitch, slides and vibrato move by linear periods;
//   the note counts the cells and instruments that slide or vibrate).
// - not carried: names, the tracker and version fields, order entries past the song length and
//   the instrument type byte, none of which the packed format has.
// - carried as they are: everything else, including the envelope and keymap bytes the player
//   ignores. 8- and 16-bit sample data become 16-bit frames (8-bit values x 256), frame for frame:
//   the packed format's 8000 Hz is nominal and nothing is resampled.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "packer/codec_encoder.h"
#include "packer/xm_module.h"
#include "platform/codec.h"

namespace gf::packer {

// A codec and gain chosen for one sample, in place of the module-wide ones.
struct SampleCoding {
    Codec codec = Codec::alaw;
    uint8_t gain = 0;
    // The sample's frames encoded with `codec` already, to be taken as they are.
    std::shared_ptr<const EncodedChunk> encoded;
};

struct PackOptions {
    Codec codec = Codec::alaw;      // any codec with an encoder
    uint8_t gain = 0;               // stored in every chunk: frames x (gain + 16) / 16 at load
    uint8_t crossfadePercent = 0;   // stored in every chunk of a looping sample
    bool linearPeriods = false;     // pack an Amiga-table module with linear periods instead of refusing
    // Indexed [instrument][sample of the XM instrument]; where an entry is set it replaces codec
    // and gain for that sample.
    std::vector<std::vector<std::optional<SampleCoding>>> sampleCodings;
    // Above 0: choose every sample's coding and rate to fit the module into this many bytes
    // (see module_fit.h); packXm itself ignores it.
    uint32_t fitBytes = 0;
};

struct PackedSampleReport {
    int instrument = 0;       // 1-based, as in the patterns
    int sample = 0;           // slot in the packed instrument
    int xmSample = 0;         // index of the sample in the XM instrument
    std::string name;
    uint32_t frames = 0;      // frames of the original
    uint32_t chunkBytes = 0;  // the SampleChunk, head included; 0 for an empty sample
    double snrDb = 0;         // codec output against the original, gain and cross-fade aside
    int32_t peakHigh = 0;     // the highest and lowest decoded frame, before the gain
    int32_t peakLow = 0;
};

struct PackResult {
    std::vector<uint8_t> image;               // empty when refused
    std::vector<PackedSampleReport> samples;
    std::vector<std::string> notes;           // conversions made
    std::string error;                        // why the module was refused
    int clippingGain = -1;  // the lowest gain at which a decoded frame passes full scale; -1: none to 255
};

PackResult packXm(const XmModule& xm, const PackOptions& options);

// Signal to noise of `decoded` against `original` in dB (frames past the end of `decoded` count
// as silence): infinite when they are equal.
double signalToNoiseDb(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded);

}  // namespace gf::packer
