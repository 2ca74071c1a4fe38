/*
 * Checks the decoding of one chunk into 16-bit frames: gain, silence padding, zeroed margins and
 * the loop cross-fade. A SampleDecodeRequest carries the inputs and also takes the results, so
 * decodeSample sets the output buffer and may change loopEnd and crossfadePercent. The usual path
 * is to fill a zeroed request, run it, and compare the copied frames with values worked out here.
 * A-law codes with known values keep those expectations exact.
 */
#include "song/sample_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "packer/codec_encoder.h"
#include "platform/codec_service.h"
#include "song/song.h"
#include "tests/platform/codec_test_signals.h"

namespace gf {
namespace {

// The outcome of one decode. By the time a caller sees it, request.output points to a freed block,
// so read the samples from frames and just the numbers from request.
struct Decoded {
    SampleDecodeRequest request;
    std::vector<int16_t> frames;
};

// Gain and loop fields start at zero, which leaves the decoded audio unchanged. The request points
// into source without copying it, so the vector must outlive the decode.
SampleDecodeRequest requestFor(const std::vector<uint8_t>& source, Codec codec, uint32_t decodedBytes) {
    SampleDecodeRequest r{};
    r.source = source.data();
    r.sourceBytes = static_cast<uint32_t>(source.size());
    r.codec = codec;
    r.decodedBytes = decodedBytes;
    return r;
}

// Works on its own copy of the request, so fields that decoding changes must be read from the
// result, not from the caller's variable. A null output gives empty frames.
Decoded run(SampleDecodeRequest r) {
    decodeSample(r);
    Decoded d{r, {}};
    if (r.output != nullptr) d.frames.assign(r.output, r.output + r.frameCount);
    freeSampleFrames(r.output);
    return d;
}

// A-law codes whose decoded values are the given frames (all of them A-law values).
std::vector<uint8_t> alawCodes(const std::vector<int16_t>& frames) {
    EncodedChunk chunk = encodeChunk(Codec::alaw, frames);
    EXPECT_EQ(chunk.error, "");
    return chunk.bytes;
}

// 32 distinct A-law frames of both signs.
std::vector<uint8_t> loopCodes() {
    std::vector<uint8_t> codes(32);
    // The cast keeps the value modulo 256: i = 7 gives 270, stored as 14. Since 37 is odd, no two
    // of the 32 codes coincide.
    for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>(i * 37 + 11);
    return codes;
}

std::vector<int16_t> alawFrames(const std::vector<uint8_t>& codes) {
    std::vector<int16_t> out;
    for (uint8_t c : codes) out.push_back(static_cast<int16_t>(test::alawValue(c)));
    return out;
}

// The blend of frames E-N..E-1 with the head S..S+N-1 read backwards, on the frames before.
std::vector<int16_t> blended(std::vector<int16_t> f, uint32_t s, uint32_t e, uint32_t n) {
    // Reads must come from this copy: when n is the whole loop, the tail being written and the
    // head being read are the same frames.
    const std::vector<int16_t> before = f;
    for (uint32_t i = 0; i < n; ++i) {
        // The weight runs from 0 to (n - 1) / n, so frame e - n keeps its value. For s = 0, e =
        // 32, n = 16, frame 16 pairs with frame 15 and frame 31 with frame 0, the frame played
        // next when the loop restarts.
        const double w = i * (1.0 / n);
        f[e - n + i] = static_cast<int16_t>(std::nearbyint((1 - w) * before[e - n + i] + w * before[s + n - 1 - i]));
    }
    return f;
}

TEST(DecodeSample, GainScalesRoundsHalfToEvenAndClamps) {
    const std::vector<int16_t> in = {19968, -19968, 8, 24, -24, 32256, -32256, 1008};
    struct Case {
        uint32_t gain;
        std::vector<int16_t> out;
    };
    // Gain g scales by (16 + g) / 16, so 0 changes nothing and 16 doubles. For g = 1, 19968 * 17 /
    // 16 = 21216, while 32256 would become 34272 and is clamped to 32767.
    const Case cases[] = {
        {0, in},
        {16, {32767, -32768, 16, 48, -48, 32767, -32768, 2016}},
        {1, {21216, -21216, 8, 26, -26, 32767, -32768, 1071}},  // 8.5 -> 8, 25.5 -> 26
        {255, {32767, -32768, 136, 406, -406, 32767, -32768, 17073}},  // 135.5 -> 136, 406.5 -> 406
    };
    const std::vector<uint8_t> codes = alawCodes(in);
    for (const Case& c : cases) {
        SampleDecodeRequest r = requestFor(codes, Codec::alaw, 16);
        r.gain = c.gain;
        EXPECT_EQ(run(r).frames, c.out) << "gain " << c.gain;
    }
}

TEST(DecodeSample, BufferHasLeadAndTailZerosAndShortAudioIsPaddedWithSilence) {
    const std::vector<uint8_t> codes(20, 0xAA);  // 32256 each
    // The 64 decoded bytes make 32 frames but the codes fill 20, leaving 12 to pad. The request is
    // decoded directly because run would free the buffer before its margins could be read.
    SampleDecodeRequest r = requestFor(codes, Codec::alaw, 64);
    r.gain = 1;
    decodeSample(r);
    ASSERT_NE(r.output, nullptr);
    EXPECT_EQ(r.frameCount, 32u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(r.output[i], 32767) << i;
    for (int i = 20; i < 32; ++i) EXPECT_EQ(r.output[i], 0) << i;
    const auto* bytes = reinterpret_cast<const uint8_t*>(r.output);
    for (uint32_t i = 64; i < 64 + kSampleTailBytes; ++i) ASSERT_EQ(bytes[i], 0) << i;
    // The cast comes before the minus sign because negating an unsigned i would wrap to a huge
    // positive index.
    for (uint32_t i = 1; i <= kSampleLeadBytes; ++i) ASSERT_EQ(bytes[-static_cast<int>(i)], 0) << i;
    freeSampleFrames(r.output);
}

TEST(DecodeSample, CrossFadeBlendsTheLoopTailWithItsMirroredHead) {
    const std::vector<uint8_t> codes = loopCodes();
    const std::vector<int16_t> f = alawFrames(codes);
    struct Case {
        const char* what;
        uint32_t loopStart, loopEnd;
        int32_t loopBits;
        uint32_t percent;
        std::vector<int16_t> expected;
        uint32_t loopEndAfter, percentAfter;
    };
    // The blend length N is the percentage of the loop length, rounded down: 50% of 32 is 16, of
    // 4..20 is 8, and of a single frame is 0. The last two columns show when the request itself is
    // changed: the loop end is lowered to the audio's 32 frames only if a cross-fade is done.
    const Case cases[] = {
        {"half of 0..32", 0, 32, 1, 50, blended(f, 0, 32, 16), 32, 50},
        {"255 acts as 100: the whole loop, old head values", 0, 32, 2, 255, blended(f, 0, 32, 32), 32, 100},
        {"loop end past the audio is lowered first", 0, 1000, 1, 50, blended(f, 0, 32, 16), 32, 50},
        {"inner loop", 4, 20, 3, 50, blended(f, 4, 20, 8), 20, 50},
        {"N = 0 changes nothing", 10, 11, 1, 50, f, 11, 50},
        {"no loop bits: no cross-fade", 0, 32, 0, 100, f, 32, 100},
        {"percent 0: no cross-fade, loop end kept", 0, 1000, 1, 0, f, 1000, 0},
        {"start past end: nothing to blend", 20, 10, 1, 100, f, 10, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SampleDecodeRequest r = requestFor(codes, Codec::alaw, 64);
        r.loopStart = c.loopStart;
        r.loopEnd = c.loopEnd;
        r.loopBits = c.loopBits;
        r.crossfadePercent = c.percent;
        const Decoded d = run(r);
        EXPECT_EQ(d.frames, c.expected);
        EXPECT_EQ(d.request.loopEnd, c.loopEndAfter);
        EXPECT_EQ(d.request.crossfadePercent, c.percentAfter);
    }
    // The landmarks of the half fade, spelled out.
    SampleDecodeRequest r = requestFor(codes, Codec::alaw, 64);
    r.loopEnd = 32;
    r.loopBits = 1;
    r.crossfadePercent = 50;
    const Decoded d = run(r);
    // Frame 16 is the first of the blend but has weight 0, so it still equals the input.
    for (int i = 0; i <= 16; ++i) EXPECT_EQ(d.frames[i], f[i]) << i;
    EXPECT_EQ(d.frames[31], static_cast<int16_t>(std::nearbyint(f[31] / 16.0 + f[0] * 15.0 / 16.0)));
}

TEST(DecodeSample, BlendedFramesUseTheGainedAudio) {
    const std::vector<uint8_t> codes = loopCodes();
    SampleDecodeRequest r = requestFor(codes, Codec::alaw, 64);
    r.gain = 3;
    r.loopEnd = 32;
    r.loopBits = 1;
    r.crossfadePercent = 100;
    std::vector<int16_t> gained;
    for (int16_t v : alawFrames(codes)) {
        // Gain 3 is a factor of 19 / 16 = 1.1875. These frames are clamped and rounded before they
        // are blended, so the order of the two steps affects the result.
        gained.push_back(static_cast<int16_t>(std::nearbyint(std::clamp(v * (19 * 0.0625), -32768.0, 32767.0))));
    }
    EXPECT_EQ(run(r).frames, blended(gained, 0, 32, 32));
}

TEST(DecodeSample, EveryCodecGoesThroughTheCodecService) {
    const std::vector<int16_t> tone = test::sine(1200, 500.0, 9000.0);
    for (const CodecInfo& info : kCodecs) {
        // Without an encoder there is no chunk to feed the decoder, so such codecs are passed
        // over.
        if (!hasEncoder(info.codec)) continue;
        const Codec codec = info.codec;
        SCOPED_TRACE(info.name);
        const EncodedChunk chunk = encodeChunk(codec, tone);
        ASSERT_EQ(chunk.error, "");
        // decodedBytes counts bytes and a frame takes two, hence the division.
        std::vector<int16_t> direct(chunk.decodedBytes / 2);
        decodeChunk(codec, chunk.bytes.data(), static_cast<uint32_t>(chunk.bytes.size()), direct.data(),
                    chunk.decodedBytes);
        const Decoded d = run(requestFor(chunk.bytes, codec, chunk.decodedBytes));
        EXPECT_EQ(d.frames, direct);
    }
}

}  // namespace
}  // namespace gf
