// The codec service over the Audio Compression Manager, held to what the libavcodec service
// makes of the same chunks (written by gf_codec_fixtures on the build machine): the same
// frames, the same silence for refused blocks, the same dropped partial block.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codec_service.h"

namespace gf {
namespace {

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct FixtureCase {
    std::string name;
    int codec = 0;
};

std::vector<FixtureCase> readCases() {
    std::ifstream in(std::string(GF_CODEC_FIXTURES_DIR) + "/cases.txt");
    std::vector<FixtureCase> cases;
    FixtureCase c;
    while (in >> c.name >> c.codec) cases.push_back(c);
    return cases;
}

std::vector<int16_t> decodeWithAcm(int codec, const std::vector<uint8_t>& source, size_t frames) {
    std::vector<int16_t> out(frames, 0x5555);  // anything the service leaves would show
    decodeChunk(static_cast<Codec>(codec), source.data(), static_cast<uint32_t>(source.size()), out.data(),
                static_cast<uint32_t>(frames * 2));
    return out;
}

// Where two decodes differ: how many frames, the first one, the largest difference.
std::string describeDifference(const std::vector<int16_t>& got, const std::vector<int16_t>& want) {
    size_t count = 0, first = 0;
    int largest = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const int d = std::abs(static_cast<int>(got[i]) - want[i]);
        if (d == 0) continue;
        if (count++ == 0) first = i;
        if (d > largest) largest = d;
    }
    if (count == 0) return "";
    std::ostringstream out;
    out << count << " of " << want.size() << " frames differ, the first at frame " << first
        << " (ACM " << got[first] << ", libavcodec " << want[first] << "), by up to " << largest;
    return out.str();
}

// Where Wine's decoders are known to differ from libavcodec's, exactly as measured: Wine's IMA
// ADPCM adds the step's shifted parts (the reference decoder's way) where libavcodec multiplies
// (2n + 1) x step / 8, which rounds differently; Wine's GSM 06.10 wraps round on the loudest
// frames where libavcodec saturates. Any change, for better or worse, shows here.
const char* knownWineDifference(const std::string& name) {
    struct Known {
        const char* name;
        const char* difference;
    };
    static const Known known[] = {
        {"imaadpcm", "14709 of 16160 frames differ, the first at frame 1 (ACM 11, libavcodec 13), by up to 26"},
        {"imaadpcm_partial", "14709 of 16160 frames differ, the first at frame 1 (ACM 11, libavcodec 13), by up to 26"},
        {"imaadpcm_bad_step", "13727 of 16160 frames differ, the first at frame 1 (ACM 11, libavcodec 13), by up to 26"},
        {"gsm", "675 of 16000 frames differ, the first at frame 6093 (ACM -32768, libavcodec 32760), by up to 65528"},
        {"gsm_partial", "675 of 16000 frames differ, the first at frame 6093 (ACM -32768, libavcodec 32760), by up to 65528"},
    };
    // Only under Wine: Windows' own decoders may well agree with libavcodec.
    static const bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (!underWine) return "";
    for (const Known& k : known)
        if (name == k.name) return k.difference;
    return "";
}

TEST(AcmCodecService, DecodesLikeLibavcodec) {
    const std::vector<FixtureCase> cases = readCases();
    ASSERT_GE(cases.size(), 13u) << "no fixtures in " << GF_CODEC_FIXTURES_DIR;
    for (const FixtureCase& c : cases) {
        if (c.codec == 5) continue;  // TrueSpeech: below
        const std::string base = std::string(GF_CODEC_FIXTURES_DIR) + "/" + c.name;
        const std::vector<uint8_t> source = readBytes(base + ".src");
        const std::vector<uint8_t> pcm = readBytes(base + ".pcm");
        std::vector<int16_t> want(pcm.size() / 2);
        std::memcpy(want.data(), pcm.data(), want.size() * 2);
        ASSERT_EQ(decodedBytesFor(static_cast<Codec>(c.codec), source.size()), pcm.size()) << c.name;
        const std::vector<int16_t> got = decodeWithAcm(c.codec, source, want.size());
        EXPECT_EQ(describeDifference(got, want), knownWineDifference(c.name)) << c.name;
    }
}

// Wine has no TrueSpeech decoder (Windows itself has one): the sample is silent, said once.
TEST(AcmCodecService, MissingCodecLeavesSilenceAndSaysSoOnce) {
    const std::string base = std::string(GF_CODEC_FIXTURES_DIR) + "/truespeech";
    const std::vector<uint8_t> source = readBytes(base + ".src");
    const std::vector<uint8_t> pcm = readBytes(base + ".pcm");
    ASSERT_FALSE(source.empty());
    testing::internal::CaptureStderr();
    const std::vector<int16_t> first = decodeWithAcm(5, source, pcm.size() / 2);
    const std::vector<int16_t> second = decodeWithAcm(5, source, pcm.size() / 2);
    const std::string said = testing::internal::GetCapturedStderr();
    if (said.empty()) {
        // A system with the codec: it must decode like libavcodec.
        std::vector<int16_t> want(pcm.size() / 2);
        std::memcpy(want.data(), pcm.data(), want.size() * 2);
        EXPECT_EQ(describeDifference(first, want), "");
        return;
    }
    EXPECT_EQ(said, "no TrueSpeech decoder on this system: its samples stay silent\n");
    for (const std::vector<int16_t>* decoded : {&first, &second})
        EXPECT_EQ(std::count(decoded->begin(), decoded->end(), int16_t{0}), static_cast<long>(decoded->size()));
}

// Frames beyond what the chunk holds are 0; an output that ends inside a block gets that
// block's first frames; nothing is written past the output. (Microsoft ADPCM: Wine decodes it
// exactly like libavcodec.)
TEST(AcmCodecService, OutputLongerOrShorterThanTheChunk) {
    const std::string base = std::string(GF_CODEC_FIXTURES_DIR) + "/msadpcm";
    const std::vector<uint8_t> source = readBytes(base + ".src");
    const std::vector<uint8_t> pcm = readBytes(base + ".pcm");
    std::vector<int16_t> want(pcm.size() / 2);
    std::memcpy(want.data(), pcm.data(), want.size() * 2);

    const std::vector<int16_t> longer = decodeWithAcm(2, source, want.size() + 700);
    EXPECT_EQ(describeDifference(std::vector<int16_t>(longer.begin(), longer.begin() + want.size()), want), "");
    EXPECT_EQ(std::count(longer.begin() + want.size(), longer.end(), int16_t{0}), 700);

    const size_t cut = 500 * 3 + 200;  // inside the fourth block
    std::vector<int16_t> shorter(cut + 16, 0x5555);
    decodeChunk(Codec::msAdpcm, source.data(), static_cast<uint32_t>(source.size()), shorter.data(), static_cast<uint32_t>(cut * 2));
    EXPECT_EQ(describeDifference(std::vector<int16_t>(shorter.begin(), shorter.begin() + cut),
                                 std::vector<int16_t>(want.begin(), want.begin() + cut)),
              "");
    EXPECT_EQ(std::count(shorter.begin() + cut, shorter.end(), int16_t{0x5555}), 16);
}

TEST(AcmCodecService, NoSourceOrUnknownCodecGivesSilence) {
    const std::vector<uint8_t> bytes(512, 0x33);
    for (int codec : {255, 6}) {
        const std::vector<int16_t> out = decodeWithAcm(codec, bytes, 100);
        EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{0}), 100) << codec;
    }
    std::vector<int16_t> out(100, 0x5555);
    decodeChunk(Codec::msAdpcm, nullptr, 512, out.data(), 200);
    EXPECT_EQ(std::count(out.begin(), out.end(), int16_t{0}), 100);
}

}  // namespace
}  // namespace gf
