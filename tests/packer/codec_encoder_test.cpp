/*
 * Encodes sample chunks with the packer's encoders and decodes them with the platform's codec
 * service, so that a chunk is judged by what comes back. An encoded chunk carries its bytes, the
 * size they decode to and an error text, which is empty on success. The tests size their decode
 * buffers by that decoded size, which covers whole blocks with their padding.
 */
#include "packer/codec_encoder.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "platform/codec_service.h"
#include "tests/platform/codec_test_signals.h"

namespace gf {
namespace {

// decodedBytes counts the bytes of 16-bit samples, hence the half; it covers whole blocks, so the
// result can be longer than what was encoded.
std::vector<int16_t> decode(Codec codec, const EncodedChunk& chunk) {
    std::vector<int16_t> out(chunk.decodedBytes / 2);
    decodeChunk(codec, chunk.bytes.data(), static_cast<uint32_t>(chunk.bytes.size()), out.data(),
                chunk.decodedBytes);
    return out;
}

TEST(CodecOptions, InModuleByteOrderWithDistinctNames) {
    std::set<std::string> names;
    for (int i = 0; i < kCodecCount; ++i) {
        // A codec's value doubles as its index in the table, so a row out of place would give one
        // codec another's option name.
        EXPECT_EQ(static_cast<int>(kCodecOptions[i].codec), i);
        names.insert(kCodecOptions[i].optionName);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kCodecCount));
    EXPECT_FALSE(hasEncoder(Codec::trueSpeech));
    EXPECT_FALSE(hasEncoder(static_cast<Codec>(6)));
}

TEST(CodecEncoder, SineRoundTripsThroughEveryEncoder) {
    struct Case {
        Codec codec;
        size_t bytesPerBlock;
        size_t framesPerBlock;
        double minSnrDb;
    };
    const Case cases[] = {
        {Codec::alaw, 1, 1, 35.0},          {Codec::mulaw, 1, 1, 35.0},       {Codec::msAdpcm, 256, 500, 24.0},
        {Codec::imaAdpcm, 256, 505, 22.0},  {Codec::gsm610, 65, 320, 18.0},
    };
    // Not a multiple of any block: the last block is padded.
    const std::vector<int16_t> tone = test::sine(4321, 440.0, 12000.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(findCodec(c.codec)->name);
        const EncodedChunk chunk = encodeChunk(c.codec, tone);
        ASSERT_EQ(chunk.error, "");
        // Rounded up: 4321 frames in msAdpcm blocks of 500 make 9 blocks, so 2304 bytes that
        // decode to 4500 frames or 9000 bytes.
        const size_t blocks = (tone.size() + c.framesPerBlock - 1) / c.framesPerBlock;
        EXPECT_EQ(chunk.bytes.size(), blocks * c.bytesPerBlock);
        EXPECT_EQ(chunk.decodedBytes, blocks * c.framesPerBlock * 2);
        EXPECT_EQ(chunk.decodedBytes, decodedBytesFor(c.codec, chunk.bytes.size()));
        const std::vector<int16_t> decoded = decode(c.codec, chunk);
        const double snr = test::snrDb(tone, decoded);
        EXPECT_GT(snr, c.minSnrDb);
        // The padding decodes to near silence.
        for (size_t i = tone.size(); i < decoded.size(); ++i) {
            ASSERT_LT(std::abs(decoded[i]), 2000) << i;
        }
    }
}

TEST(CodecEncoder, G711ValuesReEncodeToTheirOwnCodes) {
    for (Codec codec : {Codec::alaw, Codec::mulaw}) {
        std::vector<uint8_t> codes(256);
        std::iota(codes.begin(), codes.end(), 0);
        std::vector<int16_t> values(256);
        // Decoding the 256 codes gives the exact values the codec can represent, so encoding those
        // must lose nothing and return the same codes.
        decodeChunk(codec, codes.data(), 256, values.data(), 512);
        const EncodedChunk chunk = encodeChunk(codec, values);
        ASSERT_EQ(chunk.error, "");
        ASSERT_EQ(chunk.bytes.size(), 256u);
        EXPECT_EQ(chunk.decodedBytes, 512u);
        for (int code = 0; code < 256; ++code) {
            // mu-law has two zeros (0x7F and 0xFF); both must come back as a zero code.
            if (codec == Codec::mulaw && values[code] == 0) {
                EXPECT_TRUE(chunk.bytes[code] == 0x7F || chunk.bytes[code] == 0xFF);
                continue;
            }
            EXPECT_EQ(chunk.bytes[code], code) << findCodec(codec)->name;
        }
    }
}

TEST(CodecEncoder, CodecsWithoutEncoderSaySo) {
    const std::vector<int16_t> tone = test::sine(480, 440.0, 8000.0);
    EncodedChunk chunk = encodeChunk(Codec::trueSpeech, tone);
    EXPECT_EQ(chunk.error, "TrueSpeech has no encoder");
    EXPECT_TRUE(chunk.bytes.empty());
    // An index outside the table has no name to report, so the message gives the number instead.
    chunk = encodeChunk(static_cast<Codec>(9), tone);
    EXPECT_EQ(chunk.error, "unknown codec index 9");
}

TEST(CodecEncoder, NoFramesGiveAnEmptyChunk) {
    for (const CodecInfo& codec : kCodecs) {
        // Codecs that only decode would give an error here instead of an empty chunk.
        if (!hasEncoder(codec.codec)) continue;
        const EncodedChunk chunk = encodeChunk(codec.codec, {});
        EXPECT_EQ(chunk.error, "") << codec.name;
        EXPECT_TRUE(chunk.bytes.empty()) << codec.name;
        EXPECT_EQ(chunk.decodedBytes, 0u) << codec.name;
    }
}

}  // namespace
}  // namespace gf
