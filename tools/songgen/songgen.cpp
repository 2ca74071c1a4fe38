// Writes the embedded song as a packed module. Placeholder: one instrument, a short tune.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

#include "platform/codec_encoder.h"
#include "tools/module_writer/module_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gf_songgen OUTPUT.pxm\n");
        return 2;
    }
    using namespace gf::tools;
    std::vector<int16_t> wave(2000);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 32.0));
    const gf::EncodedChunk chunk = gf::encodeChunk(0, wave);

    ModuleSpec m;
    m.channelCount = 2;
    m.initialSpeed = 0;
    m.initialBpm = 140;
    m.orders = {0};
    PatternSpec p;
    p.rows = 64;
    p.cells.resize(64 * 2);
    p.cells[0] = {49, 1, 0, 15, 3};
    for (int r = 8; r < 64; r += 8) p.cells[static_cast<size_t>(r) * 2] = {static_cast<uint8_t>(49 + (r / 8) % 5), 1, 0, 0, 0};
    m.patterns.push_back(p);
    InstrumentSpec inst;
    SampleSpec s;
    s.source = chunk.bytes;
    s.decodedBytes = chunk.decodedBytes;
    s.type = 1;
    s.loopStart = 0;
    s.loopEnd = 2000;
    inst.samples.push_back(s);
    m.instruments.push_back(inst);

    const std::vector<uint8_t> bytes = writeModule(m);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
