/*
 * Builds small modules in memory, takes each through the packer's writer and the checked loader,
 * and compares the features found in the loaded song with those the case expects. Each case pairs
 * a function that makes the module with one that sets the expected fields on a blank SongFeatures.
 * Since the whole struct is compared at the end, a flag set in excess fails a case just as a
 * missing one does.
 */
#include "tools/check_module/song_features.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "packer/module_writer.h"
#include "platform/codec.h"
#include "tests/module_builders.h"
#include "tools/fixtures/effects_module.h"

namespace gf {
namespace {

using packer::CellDescription;
using packer::InstrumentDescription;
using packer::PackedModuleDescription;
using tools::SongFeatures;

// One channel: pattern 0 of `played` (the only order), pattern 1 of `unplayed`, and the
// instruments given (a sample-less one when none).
PackedModuleDescription cellsModule(std::vector<CellDescription> played, std::vector<CellDescription> unplayed = {},
                                    std::vector<InstrumentDescription> instruments = {InstrumentDescription{}}) {
    PackedModuleDescription m;
    m.orders = {0};
    // Both patterns are made even from empty lists, so pattern 1 is in the module although the
    // orders name only pattern 0.
    for (auto* cells : {&played, &unplayed}) {
        // At least one row: an empty list becomes a one-row pattern whose single cell is blank.
        packer::PatternDescription p = test::rowsPattern(static_cast<int>(cells->size() < 1 ? 1 : cells->size()));
        p.cells = *cells;
        p.cells.resize(static_cast<size_t>(p.rows));
        m.patterns.push_back(p);
    }
    m.instruments = std::move(instruments);
    return m;
}

// Loop type 1 is the forward loop and 2 the ping-pong one. Every case that uses this sample must
// expect kAlaw among its codecs.
InstrumentDescription withSample(uint8_t loopType) {
    InstrumentDescription instrument;
    instrument.samples = {test::alawSample(std::vector<uint8_t>(64, 0x55), loopType, 8, 40)};
    return instrument;
}

SongFeatures features(const PackedModuleDescription& module) {
    const std::vector<uint8_t> bytes = packer::writeModule(module);
    LoadResult loaded = loadSongChecked(bytes.data(), bytes.size());
    EXPECT_EQ(loaded.error, "");
    // The EXPECT above records a failure but does not stop, so a refused module must leave here
    // before the song is dereferenced.
    if (loaded.song == nullptr) return {};
    test::SongPtr song(loaded.song);
    return tools::songFeatures(*song, bytes.data(), bytes.size());
}

// The codecs field is a mask with one bit for each Codec value.
constexpr uint8_t kAlaw = 1 << static_cast<int>(Codec::alaw);

// The one is shifted as 64 bits because effect numbers go past 31: bits({4, 33}) is 0x200000010.
// Numbers must lie in 0..63; a repeated one changes nothing.
uint64_t bits(std::initializer_list<int> numbers) {
    uint64_t mask = 0;
    for (int n : numbers) mask |= uint64_t{1} << n;
    return mask;
}

struct FeatureCase {
    const char* name;
    std::function<PackedModuleDescription()> module;
    std::function<void(SongFeatures&)> expected;  // changes from no feature at all
};

// A flag left off wrongly drops code the song reaches: each case holds the edge of one flag.
TEST(SongFeatures, EachFlagOnExactlyWhereTheSongHasIt) {
    const std::vector<FeatureCase> cases = {
        {"empty rows and a sample-less instrument", [] { return cellsModule({}); }, [](SongFeatures&) {}},
        {"effect 0 counts only with a parameter", [] { return cellsModule({{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0x37}}); },
         [](SongFeatures& f) { f.effects = bits({0}); }},
        {"an E command by its nibble, E0 too",
         [] { return cellsModule({{0, 0, 0, 0xE, 0xC3}, {0, 0, 0, 0xE, 0x00}}); },
         [](SongFeatures& f) {
             f.effects = bits({0xE});
             // The parameter's high nibble picks the bit: 0xC3 sets bit 12 and 0x00 sets bit 0,
             // giving 0x1001.
             f.extendedEffects = 1 << 0xC | 1 << 0;
         }},
        {"the volume column by its nibble", [] { return cellsModule({{0, 0, 0x10, 0, 0}, {0, 0, 0x6F, 0, 0}}); },
         [](SongFeatures& f) { f.volumeColumn = 1 << 1 | 1 << 6; }},
        {"a pattern no order plays", [] { return cellsModule({}, {{0, 0, 0, 4, 0x21}, {0, 0, 0, 33, 0x12}}); },
         [](SongFeatures& f) { f.effects = bits({4, 33}); }},
        {"key-off by the note", [] { return cellsModule({{97, 0, 0, 0, 0}}); },
         [](SongFeatures& f) { f.keyOff = true; }},
        {"key-off by K00", [] { return cellsModule({{0, 0, 0, 20, 0}}); },
         [](SongFeatures& f) {
             // One cell yields two features: K00 counts as a key-off and also as effect 20.
             f.keyOff = true;
             f.effects = bits({20});
         }},
        {"a volume envelope with sustain, a panning envelope with a loop, a fade-out",
         [] {
             InstrumentDescription i = withSample(1);
             i.volumePoints = {{{0, 64}, {10, 0}}};
             i.volumePointCount = 2;
             // Bit 0 turns an envelope on, bit 1 is its sustain and bit 2 its loop: 3 is on with
             // sustain, and the 5 below is on with loop.
             i.volumeEnvelopeFlags = 3;
             i.panningPoints = {{{0, 0}, {10, 64}}};
             i.panningPointCount = 2;
             i.panningLoopEnd = 1;
             i.panningEnvelopeFlags = 5;
             i.fadeout = 1;
             return cellsModule({}, {}, {i});
         },
         [](SongFeatures& f) {
             // Sustain and loop are each one flag for both envelopes: here the volume envelope
             // brings the first and the panning envelope the second.
             f.volumeEnvelope = f.envelopeSustain = f.panningEnvelope = f.envelopeLoop = f.fadeout = true;
             f.codecs = kAlaw;
         }},
        {"an envelope of one point is off, its sustain and loop too",
         [] {
             // Two ways of being off: the volume envelope has all its flags but a single point,
             // the panning envelope has two points but bit 0 clear.
             InstrumentDescription i = withSample(1);
             i.volumePointCount = 1;
             i.volumeEnvelopeFlags = 7;
             i.panningEnvelopeFlags = 6;  // sustain and loop of an envelope that is off
             i.panningPointCount = 2;
             return cellsModule({}, {}, {i});
         },
         [](SongFeatures& f) { f.codecs = kAlaw; }},
        {"auto-vibrato: a waveform counts only with a depth, and only 0..3",
         [] {
             InstrumentDescription none = withSample(0), square = withSample(0), undefined = withSample(0);
             // Depth stays 0, so neither the waveform nor the rate may count.
             none.vibratoType = 1;
             none.vibratoRate = 20;
             square.vibratoType = 3;
             square.vibratoDepth = 2;
             // The first value past the range, with a depth, so that only the waveform number can
             // rule it out.
             undefined.vibratoType = 4;
             undefined.vibratoDepth = 15;
             return cellsModule({}, {}, {none, square, undefined});
         },
         [](SongFeatures& f) {
             f.autoVibratoWaveforms = 1 << 3;
             f.codecs = kAlaw;
         }},
        {"a ping-pong loop, not a forward one", [] { return cellsModule({}, {}, {withSample(1), withSample(2)}); },
         [](SongFeatures& f) {
             f.pingPongLoop = true;
             f.codecs = kAlaw;
         }},
        {"a chunk's loop cross-fade, not its gain",
         [] {
             InstrumentDescription gain = withSample(1), crossfade = withSample(1);
             gain.samples[0].gain = 3;
             crossfade.samples[0].crossfadePercent = 20;
             return cellsModule({}, {}, {gain, crossfade});
         },
         [](SongFeatures& f) {
             f.loopCrossfade = true;
             f.codecs = kAlaw;
         }},
        {"the codecs of the chunks there are, not of a sample without one",
         [] {
             InstrumentDescription i = withSample(0);
             packer::SampleDescription ima;
             ima.codecIndex = static_cast<uint8_t>(Codec::imaAdpcm);
             ima.source.assign(256, 0);
             // A mono IMA ADPCM block of 256 bytes holds one frame in its 4-byte header and two in
             // each of the other 252 bytes: 1 + 504 = 505 frames of 2 bytes.
             ima.decodedBytes = 505 * 2;
             packer::SampleDescription none;
             none.hasChunk = false;
             // The index still names a codec, so a scan that read it without looking at hasChunk
             // would set one bit too many.
             none.codecIndex = static_cast<uint8_t>(Codec::gsm610);
             i.samples.push_back(ima);
             i.samples.push_back(none);
             return cellsModule({}, {}, {i});
         },
         [](SongFeatures& f) { f.codecs = kAlaw | 1 << static_cast<int>(Codec::imaAdpcm); }},
        {"the effects module",
         [] { return test::effectsModule(); },
         [](SongFeatures& f) {
             // Every effect the replayer names.
             f.effects = bits({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 25, 27, 29, 33});
             f.extendedEffects = 0x7ef6;  // all but E0, E3, E8 and EF
             // Bits 1, 3, 4, 6, 7, 9, 11, 12, 13 and 15, one for each high nibble of the volume
             // column.
             f.volumeColumn = 0xbada;
             f.keyOff = f.volumeEnvelope = f.panningEnvelope = f.envelopeSustain = f.envelopeLoop = true;
             f.fadeout = f.pingPongLoop = true;
             // Waveforms 0 to 2; waveform 3 has its own case above.
             f.autoVibratoWaveforms = 0x07;
             f.codecs = kAlaw;
         }},
    };
    for (const FeatureCase& c : cases) {
        SongFeatures expected;
        c.expected(expected);
        const SongFeatures found = features(c.module());
        // The masks are compared singly first so that a failure shows both values; the comparison
        // of the whole struct then covers the remaining fields.
        EXPECT_EQ(found.effects, expected.effects) << c.name;
        EXPECT_EQ(found.extendedEffects, expected.extendedEffects) << c.name;
        EXPECT_EQ(found.volumeColumn, expected.volumeColumn) << c.name;
        EXPECT_TRUE(found == expected) << c.name << "\n" << tools::songFeaturesHeader(found);
    }
}

}  // namespace
}  // namespace gf
