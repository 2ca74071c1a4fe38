// Builds the embedded song: reads the score and the instrument recipes, synthesises and encodes the
// samples, arranges the patterns and writes the packed module.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "output/output_device.h"
#include "packer/codec_encoder.h"
#include "packer/module_writer.h"
#include "replayer/sequencer.h"
#include "song/module_check.h"
#include "tools/file_io/file_io.h"
#include "tools/songgen/score.h"
#include "tools/songgen/synth.h"

namespace {

using namespace gf::tools;
namespace packer = gf::packer;

// The module gets this many instrument slots whether or not a recipe fills them, and a recipe with
// a higher number is an error.
constexpr int kInstrumentCount = 34;

std::string readFile(const char* path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readWholeFile(path, bytes, error)) throw std::runtime_error(error);
    return std::string(bytes.begin(), bytes.end());
}

// relativeNote and finetune that make note A-4 sound at 440 Hz for a sample whose fundamental,
// played at 8363 frames a second (C-4 untransposed), is `hz`. Finetune is even because the
// replayer halves it.
void tune(packer::SampleDescription& s, double hz) {
    // A-4 lies nine semitones above C-4, hence the 9. A cycle of 32 frames gives 8363 / 32 =
    // 261.34 Hz and a result of 0.019: relativeNote is 0 and finetune 2 * round(1.19) = 2.
    const double semitones = 12.0 * std::log2(440.0 / hz) - 9.0;
    // Rounding to the nearest leaves at most half a semitone for finetune, which therefore stays
    // within -64 to 64 and fits its eight bits.
    const int whole = static_cast<int>(std::lround(semitones));
    s.relativeNote = static_cast<int8_t>(whole);
    s.finetune = static_cast<int8_t>(2 * std::lround((semitones - whole) * 64.0));
}

// Turns a recipe and its synthesised frames into an instrument with one A-law sample. peakOut
// receives the largest absolute frame value, which main stores for peakBound.
packer::InstrumentDescription buildInstrument(const Recipe& r, const SynthesisedSample& synth, int& peakOut) {
    packer::InstrumentDescription inst;
    for (size_t i = 0; i < r.volumeEnvelope.size(); ++i)
        inst.volumePoints[i] = {static_cast<uint16_t>(r.volumeEnvelope[i].first), static_cast<uint16_t>(r.volumeEnvelope[i].second)};
    inst.volumePointCount = static_cast<uint8_t>(r.volumeEnvelope.size());
    // The flags are bits: 1 switches the envelope on and 2 adds its sustain point. A negative
    // sustainPoint means there is none.
    if (!r.volumeEnvelope.empty()) inst.volumeEnvelopeFlags = 1;
    if (r.sustainPoint >= 0) {
        inst.volumeEnvelopeFlags |= 2;
        inst.volumeSustainPoint = static_cast<uint8_t>(r.sustainPoint);
    }
    inst.fadeout = static_cast<uint16_t>(r.fadeout);
    inst.vibratoType = static_cast<uint8_t>(r.vibratoType);
    inst.vibratoSweep = static_cast<uint8_t>(r.vibratoSweep);
    inst.vibratoDepth = static_cast<uint8_t>(r.vibratoDepth);
    inst.vibratoRate = static_cast<uint8_t>(r.vibratoRate);

    const gf::EncodedChunk chunk = gf::encodeChunk(gf::Codec::alaw, synth.frames);
    if (!chunk.error.empty()) throw std::runtime_error("encoding " + r.name + ": " + chunk.error);
    packer::SampleDescription s;
    s.source = chunk.bytes;
    s.decodedBytes = chunk.decodedBytes;
    s.codecIndex = static_cast<uint8_t>(gf::Codec::alaw);
    s.volume = static_cast<uint8_t>(r.volume);
    s.panning = static_cast<uint8_t>(r.panning);
    // Of the three synths only tone sets loop points and a fundamental, so looping and tuning are
    // each applied only where there is something to apply.
    if (synth.loopEnd > synth.loopStart) {
        s.type = 1;
        s.loopStart = synth.loopStart;
        s.loopEnd = synth.loopEnd;
    }
    if (synth.fundamentalHz > 0) tune(s, synth.fundamentalHz);
    inst.samples.push_back(s);
    peakOut = 0;
    for (int16_t v : synth.frames) peakOut = std::max(peakOut, std::abs(static_cast<int>(v)));
    return inst;
}

// Fills a slot that has no recipe. It still gets one sample, so code that reads samples[0] of any
// slot finds an element.
packer::InstrumentDescription silentInstrument() {
    packer::InstrumentDescription inst;
    packer::SampleDescription s;
    s.hasChunk = false;
    inst.samples.push_back(s);
    return inst;
}

// An upper bound of each output side's peak: per row, every channel at the loudest of its current and
// its previous note (a retriggered note fades out while the next fades in), at full envelope.
double peakBound(const Score& score, const std::vector<int>& samplePeak, const std::vector<Recipe>& recipes) {
    // Indexed directly by instrument number, 1 to 128, so entry 0 is spare.
    std::vector<int> panning(129, 128);
    for (const Recipe& r : recipes) panning[static_cast<size_t>(r.number)] = r.panning;
    double worst = 0;
    for (uint8_t order : score.orders) {
        const packer::PatternDescription& p = score.patterns[order];
        double current[kPartCount][2] = {}, previous[kPartCount][2] = {};
        for (int row = 0; row < score.playedRows; ++row) {
            double sides[2] = {0, 0};
            for (int c = 0; c < kPartCount; ++c) {
                const packer::CellDescription& cell = p.cells[static_cast<size_t>(row) * kPartCount + static_cast<size_t>(c)];
                // Cells without an instrument, such as releases and fades, leave the level
                // unchanged. That can only make the bound higher, never too low.
                if (cell.instrument) {
                    // A cell without a set volume counts as 64. The score's own cells are read
                    // here, so volumes that main strips from the module's copy are still seen.
                    const int volume = cell.volume >= 0x10 && cell.volume <= 0x50 ? cell.volume - 0x10 : 64;
                    // Full volume gives a gain of 183 out of 255. With panning 128, side 0 gets
                    // floor(183 * 128 / 255) = 91, so a sample peaking at 16000 adds 16000 * 91 /
                    // 255, about 5710.
                    const double g = std::nearbyint(volume * 183.0 / 64.0);
                    const int pan = panning[cell.instrument];
                    for (int side = 0; side < 2; ++side) {
                        previous[c][side] = current[c][side];
                        const int share = side == 0 ? pan : 255 - pan;
                        current[c][side] = samplePeak[cell.instrument] * std::floor(g * share / 255.0) / 255.0;
                    }
                }
                for (int side = 0; side < 2; ++side) sides[side] += std::max(current[c][side], previous[c][side]);
            }
            worst = std::max({worst, sides[0], sides[1]});
        }
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: gf_songgen SCORE INSTRUMENTS OUTPUT.pxm\n");
        return 2;
    }
    // Failures below arrive here as exceptions and end with one message and exit code 1, while
    // wrong usage gives 2.
    try {
        const Score score = arrangeScore(readFile(argv[1]));
        const std::vector<Recipe> recipes = parseRecipes(readFile(argv[2]));

        packer::PackedModuleDescription m;
        m.channelCount = kPartCount;
        m.initialSpeed = 0;  // every tick a new row until the first row sets the speed
        m.initialBpm = 140;
        m.restartPosition = 0;
        m.orders = score.orders;
        // The full 256-entry order table: entries after the played ones are carried, zero unless given.
        m.unplayedOrders = score.unplayedOrders;
        // Must come before the resize: it keeps the subtraction from going below zero and the
        // resize from cutting off entries that were given.
        if (m.orders.size() + m.unplayedOrders.size() > 256) throw std::runtime_error("more than 256 order entries");
        m.unplayedOrders.resize(256 - m.orders.size(), 0);
        // A copy, because volumes are edited below while peakBound needs the unedited ones.
        m.patterns = score.patterns;
        for (int i = 0; i < kInstrumentCount; ++i) m.instruments.push_back(silentInstrument());
        std::vector<int> samplePeak(129, 0);
        size_t sampleBytes = 0;
        for (const Recipe& r : recipes) {
            if (r.number > kInstrumentCount) throw std::runtime_error("instrument " + std::to_string(r.number) + " is past the last");
            const SynthesisedSample synth = synthesise(r);
            // parseRecipes has made sure the number is at least 1, so number - 1 is a valid slot.
            // A second recipe with the same number replaces the first.
            m.instruments[static_cast<size_t>(r.number - 1)] = buildInstrument(r, synth, samplePeak[static_cast<size_t>(r.number)]);
            // A-law stores one byte a frame, so the frame count is also the byte count.
            sampleBytes += synth.frames.size();
            std::printf("instrument %2d %-10s %5zu frames, loop %u..%u, peak %d\n", r.number, r.name.c_str(),
                        synth.frames.size(), synth.loopStart, synth.loopEnd, samplePeak[static_cast<size_t>(r.number)]);
        }

        // A note at its sample's own volume needs no volume-column byte: the trigger sets it.
        for (packer::PatternDescription& p : m.patterns)
            for (packer::CellDescription& c : p.cells)
                if (c.instrument && c.instrument <= kInstrumentCount &&
                    c.volume == 0x10 + m.instruments[c.instrument - 1u].samples[0].volume)
                    c.volume = 0;

        // The packed bytes are checked before the output is opened, so a module that breaks a
        // limit leaves an existing file untouched.
        const std::vector<uint8_t> bytes = packer::writeModule(m);
        const std::string problem = gf::checkModule(bytes.data(), bytes.size());
        if (!problem.empty()) throw std::runtime_error("the module breaks a limit: " + problem);

        // speed counts ticks a row: ten order entries of 48 rows at speed 3 are 1440 ticks, each
        // framesPerTick long.
        const double seconds = static_cast<double>(score.orders.size()) * score.playedRows * score.speed *
                               gf::framesPerTick(score.bpm, gf::kOutputRate) / gf::kOutputRate;
        std::printf("%zu bytes (%zu of sample data), one pass %.1f s, peak bound %.0f\n", bytes.size(), sampleBytes,
                    seconds, peakBound(score, samplePeak, recipes));
        std::ofstream out(argv[3], std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // This one test catches both a file that could not be opened and a write that failed.
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gf_songgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
