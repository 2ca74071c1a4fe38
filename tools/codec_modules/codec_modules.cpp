// Writes one small packed module for each codec, NAME.pxm with the codec's option name
// (truespeech.pxm of arbitrary blocks, as there is no encoder for it), so that another build
// of the engine can be held to this one's render of each.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "packer/codec_encoder.h"
#include "packer/module_writer.h"

namespace {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// A quarter of a second at 8000 Hz: a tone with an overtone, a burst of noise, a quiet tail.
std::vector<int16_t> sampleSignal() {
    std::vector<int16_t> out(2000);
    uint32_t noise = 777;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        double v = 9000.0 * std::sin(2.0 * 3.14159265358979 * 330.0 * t) + 3000.0 * std::sin(2.0 * 3.14159265358979 * 990.0 * t);
        noise = noise * 1664525u + 1013904223u;
        if (i > 800 && i < 1000) v += static_cast<double>(static_cast<int32_t>(noise >> 16) - 32768) * 0.5;
        if (i > 1600) v *= 0.05;
        out[i] = static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
    }
    return out;
}

// Two channels, one pattern of 16 rows: notes up and down the sample, a vibrato, a volume
// slide and a key-off, over a forward loop of the sample.
gf::packer::PackedModuleDescription moduleOf(const std::vector<uint8_t>& source, uint32_t decodedBytes, int codec) {
    gf::packer::SampleDescription sample;
    sample.source = source;
    sample.decodedBytes = decodedBytes;
    sample.codecIndex = static_cast<uint8_t>(codec);
    sample.type = 1;
    sample.loopStart = decodedBytes / 2 / 4;
    sample.loopEnd = decodedBytes / 2;
    gf::packer::InstrumentDescription instrument;
    instrument.samples.push_back(sample);

    gf::packer::PatternDescription pattern;
    pattern.rows = 16;
    pattern.cells.resize(16 * 2);
    const uint8_t notes[] = {49, 53, 56, 61, 56, 53, 49, 44};
    for (int row = 0; row < 16; row += 2) {
        pattern.cells[row * 2] = {notes[row / 2], 1, 0, 0, 0};
        pattern.cells[(row + 1) * 2 + 1] = {static_cast<uint8_t>(notes[row / 2] - 12), 1, 0x30, 0, 0};
    }
    pattern.cells[5 * 2] = {0, 0, 0, 0x4, 0x46};       // vibrato
    pattern.cells[9 * 2 + 1] = {0, 0, 0, 0xA, 0x04};   // volume slide down
    pattern.cells[14 * 2 + 1] = {97, 0, 0, 0, 0};      // key-off

    gf::packer::PackedModuleDescription module;
    module.channelCount = 2;
    module.initialSpeed = 3;
    module.initialBpm = 140;
    module.orders = {0};
    module.patterns.push_back(pattern);
    module.instruments.push_back(instrument);
    return module;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gf_codec_modules DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<int16_t> signal = sampleSignal();
    bool ok = true;
    for (const gf::CodecOption& option : gf::kCodecOptions) {
        std::vector<uint8_t> source;
        uint32_t decodedBytes = 0;
        if (option.hasEncoder) {
            const gf::EncodedChunk chunk = gf::encodeChunk(option.codec, signal);
            if (!chunk.error.empty()) {
                std::fprintf(stderr, "gf_codec_modules: %s: %s\n", option.optionName, chunk.error.c_str());
                return 1;
            }
            source = chunk.bytes;
            decodedBytes = chunk.decodedBytes;
        } else {
            // Any bytes are a stream of the codec's blocks.
            source.resize(32 * 60);
            uint32_t seed = 4242;
            for (uint8_t& b : source) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
            decodedBytes = static_cast<uint32_t>(gf::decodedBytesFor(option.codec, source.size()));
        }
        const auto module = moduleOf(source, decodedBytes, static_cast<int>(option.codec));
        ok = writeFile(dir + "/" + option.optionName + ".pxm", gf::packer::writeModule(module)) && ok;
    }
    if (!ok) std::fprintf(stderr, "gf_codec_modules: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
