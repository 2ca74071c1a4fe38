// Writes compressed chunks for each codec and what the libavcodec service decodes them to, so
// that the codec service of another system (the Windows ACM, under Wine) can be held to the
// same frames. Each case is NAME.src (the chunk) and NAME.pcm (16-bit frames, the decoded
// size of the chunk); cases.txt lists "NAME CODEC" a line.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "packer/codec_encoder.h"
#include "platform/codec_service.h"

namespace {

bool writeFile(const std::string& path, const void* data, size_t bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, bytes, f) == bytes;
    return std::fclose(f) == 0 && ok;
}

// Two seconds that use the whole range: a rising tone, a loud burst of noise, quiet passages.
std::vector<int16_t> testSignal() {
    std::vector<int16_t> out(16000);
    uint32_t noise = 12345;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        double v = 12000.0 * std::sin(2.0 * 3.14159265358979 * (200.0 + 900.0 * t) * t);
        noise = noise * 1664525u + 1013904223u;
        if (i > 6000 && i < 9000) v = static_cast<double>(static_cast<int32_t>(noise >> 16) - 32768);
        if (i > 12000) v *= 0.01;
        out[i] = static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gf_codec_fixtures DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::string list;
    bool ok = true;
    auto addCase = [&](const std::string& name, int index, const std::vector<uint8_t>& source) {
        const auto codec = static_cast<gf::Codec>(index);
        std::vector<int16_t> decoded(gf::decodedBytesFor(codec, source.size()) / 2);
        gf::decodeChunk(codec, source.data(), static_cast<uint32_t>(source.size()), decoded.data(),
                        static_cast<uint32_t>(decoded.size() * 2));
        ok = writeFile(dir + "/" + name + ".src", source.data(), source.size()) && ok;
        ok = writeFile(dir + "/" + name + ".pcm", decoded.data(), decoded.size() * 2) && ok;
        list += name + " " + std::to_string(index) + "\n";
    };

    const std::vector<int16_t> signal = testSignal();
    const char* names[] = {"alaw", "mulaw", "msadpcm", "imaadpcm", "gsm"};
    for (int codec = 0; codec < 5; ++codec) {
        const gf::EncodedChunk chunk = gf::encodeChunk(static_cast<gf::Codec>(codec), signal);
        if (!chunk.error.empty()) {
            std::fprintf(stderr, "gf_codec_fixtures: %s\n", chunk.error.c_str());
            return 1;
        }
        addCase(names[codec], codec, chunk.bytes);
        std::vector<uint8_t> partial = chunk.bytes;
        partial.insert(partial.end(), {1, 2, 3, 4, 5, 6, 7});  // less than a block: dropped
        addCase(std::string(names[codec]) + "_partial", codec, partial);
    }
    // Blocks that libavcodec refuses: a Microsoft ADPCM predictor past the 7 pairs, an IMA step
    // index past 88, and an IMA reserved byte that turns the index word large.
    std::vector<uint8_t> ms = gf::encodeChunk(gf::Codec::msAdpcm, signal).bytes;
    ms[256] = 9;
    addCase("msadpcm_bad_predictor", 2, ms);
    std::vector<uint8_t> ima = gf::encodeChunk(gf::Codec::imaAdpcm, signal).bytes;
    ima[256 + 2] = 89;
    ima[512 + 3] = 1;
    addCase("imaadpcm_bad_step", 3, ima);
    // TrueSpeech has no encoder: any bytes make a stream of its blocks.
    std::vector<uint8_t> ts(32 * 50);
    uint32_t seed = 99;
    for (uint8_t& b : ts) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    addCase("truespeech", 5, ts);

    ok = writeFile(dir + "/cases.txt", list.data(), list.size()) && ok;
    if (!ok) std::fprintf(stderr, "gf_codec_fixtures: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
