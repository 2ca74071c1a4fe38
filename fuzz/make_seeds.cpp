// Writes the fuzzers' seed corpora, which are kept in fuzz/seeds:
// - load_song: small packed modules that between them use every part of the format (both cell
//   forms, empty patterns, sample-less instruments, samples without chunks, every loop kind and
//   every codec);
// - xm_pack: small XM files: the test fixture that uses what the packer converts, the same with
//   the Amiga frequency table, a bare one, and the fixture with the flag that fits it into 4 KB.
// One file each, into DIRECTORY/load_song and DIRECTORY/xm_pack.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "packer/codec_encoder.h"
#include "packer/module_writer.h"
#include "platform/codec.h"
#include "tools/fixtures/xm_fixture.h"

namespace {

namespace packer = gf::packer;
using gf::packer::XmModule;

packer::SampleDescription encodedSample(gf::Codec codec, size_t frames, uint8_t type, uint32_t loopStart, uint32_t loopEnd) {
    packer::SampleDescription s;
    s.codecIndex = static_cast<uint8_t>(codec);
    if (!gf::hasEncoder(codec)) {
        // Two blocks of arbitrary bytes for a codec the tools cannot write.
        for (int i = 0; i < 64; ++i) s.source.push_back(static_cast<uint8_t>(i * 29 + 3));
        s.decodedBytes = static_cast<uint32_t>(gf::decodedBytesFor(codec, s.source.size()));
    } else {
        std::vector<int16_t> wave(frames);
        for (size_t i = 0; i < frames; ++i)
            wave[i] = static_cast<int16_t>(9000.0 * std::sin(static_cast<double>(i) * 0.2));
        const gf::EncodedChunk chunk = gf::encodeChunk(codec, wave);
        s.source = chunk.bytes;
        s.decodedBytes = chunk.decodedBytes;
    }
    const uint32_t decodedFrames = s.decodedBytes / 2;
    s.type = type;
    s.loopStart = loopStart < decodedFrames ? loopStart : 0;
    s.loopEnd = loopEnd <= decodedFrames && loopEnd > s.loopStart ? loopEnd : decodedFrames;
    return s;
}

packer::PackedModuleDescription basicModule(int channels) {
    packer::PackedModuleDescription m;
    m.channelCount = static_cast<uint8_t>(channels);
    m.orders = {0};
    packer::PatternDescription p;
    p.rows = 4;
    p.cells.resize(static_cast<size_t>(4 * channels));
    p.cells[0] = {49, 1, 0x40, 0x0F, 3};
    p.cells.back() = {97, 2, 0, 0x0E, 0x62};
    m.patterns = {p};
    return m;
}

packer::InstrumentDescription envelopeInstrument() {
    packer::InstrumentDescription inst;
    inst.keymap.fill(0);
    inst.volumePointCount = 3;
    inst.volumePoints[1] = {4, 64};
    inst.volumePoints[2] = {10, 20};
    inst.volumeEnvelopeFlags = 7;
    inst.volumeSustainPoint = 1;
    inst.volumeLoopEnd = 2;
    inst.panningPointCount = 2;
    inst.panningPoints[1] = {8, 60};
    inst.panningEnvelopeFlags = 1;
    inst.fadeout = 512;
    inst.vibratoDepth = 4;
    inst.vibratoRate = 8;
    return inst;
}

std::vector<std::pair<std::string, packer::PackedModuleDescription>> seeds() {
    std::vector<std::pair<std::string, packer::PackedModuleDescription>> out;

    packer::PackedModuleDescription minimal = basicModule(1);
    out.emplace_back("minimal", minimal);

    // One looping sample per codec.
    for (const gf::CodecInfo& codec : gf::kCodecs) {
        const int index = static_cast<int>(codec.codec);
        packer::PackedModuleDescription m = basicModule(2);
        packer::InstrumentDescription inst = envelopeInstrument();
        inst.samples = {encodedSample(codec.codec, 1200, static_cast<uint8_t>(1 + index % 2), 100, 900)};
        m.instruments = {inst};
        out.emplace_back("codec" + std::to_string(index), m);
    }

    // The reader's corners: empty and raw patterns, a header length other than 7, instrument
    // bytes above 128, a short order table, sample-less instruments, samples without chunk.
    packer::PackedModuleDescription corners = basicModule(4);
    corners.restartPosition = 2;
    corners.orders = {0, 1, 2, 1};
    corners.unplayedOrders = {9, 9};
    packer::PatternDescription empty;
    empty.rows = 64;
    empty.empty = true;
    packer::PatternDescription raw;
    raw.rows = 2;
    raw.rawCells = true;
    raw.headerLength = 1000;
    raw.cells = {{0, 200, 0, 0, 0}, {60, 1, 0x20, 8, 0x80}};
    corners.patterns.push_back(empty);
    corners.patterns.push_back(raw);
    packer::InstrumentDescription bare;
    packer::InstrumentDescription padded = envelopeInstrument();
    padded.headerSize = 240;
    packer::SampleDescription silent;
    silent.hasChunk = false;
    padded.samples = {silent, encodedSample(gf::Codec::alaw, 300, 0, 7, 3), silent, encodedSample(gf::Codec::mulaw, 64, 2, 10, 64)};
    packer::InstrumentDescription fullBare;
    fullBare.headerSize = 220;
    corners.instruments = {bare, padded, fullBare, bare};
    out.emplace_back("corners", corners);

    // Many channels and instruments, a full order table.
    packer::PackedModuleDescription wide = basicModule(32);
    wide.unplayedOrders.assign(255, 0);
    for (int i = 0; i < 6; ++i) {
        packer::InstrumentDescription inst;
        inst.samples = {encodedSample(gf::Codec::alaw, static_cast<size_t>(40 + i * 10), static_cast<uint8_t>(i % 4), 0, 20)};
        wide.instruments.push_back(inst);
    }
    out.emplace_back("wide", wide);
    return out;
}

std::vector<std::pair<std::string, packer::XmModule>> xmSeeds() {
    std::vector<std::pair<std::string, packer::XmModule>> out;
    out.emplace_back("small", gf::test::smallXm());
    out.emplace_back("amiga", gf::test::amigaXm());
    packer::XmModule bare;
    bare.orders = {0};
    bare.patterns.resize(1);
    out.emplace_back("bare", bare);
    packer::XmModule fitted = gf::test::smallXm();
    fitted.flags = static_cast<uint16_t>(fitted.flags | 0x60);  // xm_pack_fuzzer: --fit into 4 KB
    out.emplace_back("fitted", fitted);
    return out;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "gf_fuzz_seeds: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gf_fuzz_seeds DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    for (const auto& [name, desc] : seeds()) {
        if (!writeFile(dir + "/load_song/" + name + ".pxm", packer::writeModule(desc))) return 1;
    }
    for (const auto& [name, xm] : xmSeeds()) {
        if (!writeFile(dir + "/xm_pack/" + name + ".xm", gf::test::writeXm(xm))) return 1;
    }
    return 0;
}
