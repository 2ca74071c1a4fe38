#include "platform/codec_service.h"
#include "platform/source_format.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "packer/codec_encoder.h"
#include "tests/platform/codec_test_signals.h"

namespace gf {
namespace {

constexpr int16_t kSentinel = 0x5A5A;

std::vector<int16_t> decodeAll(Codec codec, const std::vector<uint8_t>& source, uint32_t outputBytes) {
    std::vector<int16_t> out(outputBytes / 2 + 8, kSentinel);
    decodeChunk(codec, source.data(), static_cast<uint32_t>(source.size()), out.data(), outputBytes);
    return out;
}

TEST(CodecService, ExtraBytesAgreeWithBlockGeometry) {
    for (const CodecInfo& codec : kCodecs) {
        const SourceFormat& f = sourceFormat(codec.codec);
        SCOPED_TRACE(codec.name);
        EXPECT_EQ(f.blockAlign, codec.blockBytes);
        EXPECT_EQ(f.samplesPerBlock, codec.framesPerBlock);
        EXPECT_EQ(f.channels, 1);
        EXPECT_EQ(f.samplesPerSecond, 8000u);
        // Every format with extra bytes but G.711 states its samples per block in them; for
        // TrueSpeech after the revision word.
        if (f.extraSize >= 2) {
            const size_t at = f.formatTag == 34 ? 2 : 0;
            EXPECT_EQ(f.extra[at] | (f.extra[at + 1] << 8), static_cast<int>(f.samplesPerBlock));
        }
    }
    EXPECT_EQ(sourceFormat(static_cast<Codec>(6)).blockAlign, 0);
    EXPECT_EQ(sourceFormat(static_cast<Codec>(255)).blockAlign, 0);
}

TEST(CodecService, G711DecodesEveryCodeByTheStandard) {
    std::vector<uint8_t> codes(256);
    std::iota(codes.begin(), codes.end(), 0);
    const std::vector<int16_t> alaw = decodeAll(Codec::alaw, codes, 512);
    const std::vector<int16_t> mulaw = decodeAll(Codec::mulaw, codes, 512);
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(alaw[code], test::alawValue(static_cast<uint8_t>(code))) << "A-law " << code;
        EXPECT_EQ(mulaw[code], test::mulawValue(static_cast<uint8_t>(code))) << "mu-law " << code;
    }
    // Landmarks of the tables, to keep the reference formulas honest.
    EXPECT_EQ(alaw[0xD5], 8);
    EXPECT_EQ(alaw[0x55], -8);
    EXPECT_EQ(alaw[0xAA], 32256);
    EXPECT_EQ(mulaw[0xFF], 0);
    EXPECT_EQ(mulaw[0x80], 32124);
    EXPECT_EQ(mulaw[0x00], -32124);
}

TEST(CodecService, OutputIsCutAtTheByteCountAndZeroWhereTheCodecGivesLess) {
    const std::vector<uint8_t> codes(100, 0xAA);  // A-law 32256
    // Shorter output: 40 frames written, nothing past them.
    std::vector<int16_t> cut = decodeAll(Codec::alaw, codes, 80);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(cut[i], 32256);
    for (size_t i = 40; i < cut.size(); ++i) EXPECT_EQ(cut[i], kSentinel);
    // Longer output: the 100 decoded frames, then zeros up to the byte count.
    std::vector<int16_t> longer = decodeAll(Codec::alaw, codes, 300);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(longer[i], 32256);
    for (int i = 100; i < 150; ++i) EXPECT_EQ(longer[i], 0) << i;
    EXPECT_EQ(longer[150], kSentinel);
    // An odd byte count writes whole frames only.
    std::vector<int16_t> odd = decodeAll(Codec::alaw, codes, 7);
    EXPECT_EQ(odd[2], 32256);
    EXPECT_EQ(odd[3], kSentinel);
}

TEST(CodecService, TrailingPartialBlockIsDropped) {
    const std::vector<int16_t> tone = test::sine(1010, 440.0, 12000.0);
    EncodedChunk chunk = encodeChunk(Codec::imaAdpcm, tone);  // exactly two IMA blocks
    ASSERT_EQ(chunk.error, "");
    ASSERT_EQ(chunk.bytes.size(), 512u);
    const std::vector<int16_t> whole = decodeAll(Codec::imaAdpcm, chunk.bytes, 1010 * 2);
    std::vector<uint8_t> withPartial = chunk.bytes;
    withPartial.insert(withPartial.end(), 200, 0x77);
    const std::vector<int16_t> out = decodeAll(Codec::imaAdpcm, withPartial, 1515 * 2);
    for (int i = 0; i < 1010; ++i) ASSERT_EQ(out[i], whole[i]) << i;
    for (int i = 1010; i < 1515; ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST(CodecService, TrueSpeechChunkDecodesToItsFrameCount) {
    std::mt19937 rng(5);
    std::vector<uint8_t> source(3 * 32 + 17);
    for (uint8_t& b : source) b = static_cast<uint8_t>(rng());
    const uint64_t decoded = decodedBytesFor(Codec::trueSpeech, source.size());
    ASSERT_EQ(decoded, 3u * 240 * 2);
    // Room for one more block: the partial one must leave it at zero.
    const std::vector<int16_t> out = decodeAll(Codec::trueSpeech, source, 4 * 240 * 2);
    for (int i = 720; i < 960; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[960], kSentinel);
}

TEST(CodecService, RejectedBlockIsSilenceAndLaterBlocksKeepTheirPlaces) {
    const std::vector<int16_t> tone = test::sine(1500, 300.0, 10000.0);
    EncodedChunk chunk = encodeChunk(Codec::msAdpcm, tone);  // three MS ADPCM blocks of 500 frames
    ASSERT_EQ(chunk.error, "");
    ASSERT_EQ(chunk.bytes.size(), 768u);
    const std::vector<int16_t> clean = decodeAll(Codec::msAdpcm, chunk.bytes, 3000);
    // A block predictor index must be below the 7 coefficient pairs; 0xFF is refused.
    std::vector<uint8_t> corrupt = chunk.bytes;
    corrupt[256] = 0xFF;
    const std::vector<int16_t> out = decodeAll(Codec::msAdpcm, corrupt, 3000);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(out[i], clean[i]) << i;
    for (int i = 500; i < 1000; ++i) ASSERT_EQ(out[i], 0) << i;
    for (int i = 1000; i < 1500; ++i) ASSERT_EQ(out[i], clean[i]) << i;
    // The first block alone decodes to something audible, so the silence above is not chance.
    EXPECT_GT(test::snrDb(std::span(tone).first(500), std::span(clean).first(500)), 10.0);
}

TEST(CodecService, AnyBytesDecodeWithoutFault) {
    std::mt19937 rng(11);
    // Every codec and two bytes that name none.
    for (const int index : {0, 1, 2, 3, 4, 5, 6, 255}) {
        const Codec codec = static_cast<Codec>(index);
        for (size_t size : {size_t{0}, size_t{1}, size_t{31}, size_t{64}, size_t{65}, size_t{257},
                            size_t{1300}}) {
            std::vector<uint8_t> source(size);
            for (uint8_t& b : source) b = static_cast<uint8_t>(rng());
            const uint64_t decoded = decodedBytesFor(codec, size);
            const uint32_t outputBytes = static_cast<uint32_t>(decoded + 2 * (rng() % 3));
            const std::vector<int16_t> out = decodeAll(codec, source, outputBytes);
            EXPECT_EQ(out[outputBytes / 2], kSentinel) << index << " " << size;
        }
    }
    decodeChunk(Codec::alaw, nullptr, 10, nullptr, 20);  // nothing to write to: no effect
    std::vector<int16_t> out(4, kSentinel);
    decodeChunk(Codec::alaw, nullptr, 10, out.data(), 8);
    EXPECT_EQ(out, std::vector<int16_t>(4, 0));
}

}  // namespace
}  // namespace gf
