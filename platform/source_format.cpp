#include "platform/source_format.h"

#include "platform/codec_features.h"

namespace gf {

namespace {

// Extra bytes of the formats, as little-endian words.
constexpr uint8_t kMsAdpcmExtra[32] = {
    0xF4, 0x01,              // samples per block 500
    0x07, 0x00,              // 7 coefficient pairs
    0x00, 0x01, 0x00, 0x00,  // (256, 0)
    0x00, 0x02, 0x00, 0xFF,  // (512, -256)
    0x00, 0x00, 0x00, 0x00,  // (0, 0)
    0xC0, 0x00, 0x40, 0x00,  // (192, 64)
    0xF0, 0x00, 0x00, 0x00,  // (240, 0)
    0xCC, 0x01, 0x30, 0xFF,  // (460, -208)
    0x88, 0x01, 0x18, 0xFF,  // (392, -232)
};
constexpr uint8_t kImaAdpcmExtra[2] = {0xF9, 0x01};  // samples per block 505
constexpr uint8_t kGsmExtra[2] = {0x40, 0x01};       // samples per block 320
// The 28 bytes not listed are zero, and the extra size of 32 counts them too.
constexpr uint8_t kTrueSpeechExtra[32] = {
    0x01, 0x00,  // revision 1
    0xF0, 0x00,  // samples per block 240
};

// A codec the song of this build does not use has no format (codec_features.h): its samples
// could not be decoded, and the program carries none of its bytes.
constexpr SourceFormat format(Codec codec, uint16_t tag, uint32_t averageBytesPerSecond, uint16_t bitsPerSample,
                              uint16_t extraSize, const uint8_t* extra) {
    if (!feature::codecUsed(codec)) return {};
    const CodecInfo& info = kCodecs[static_cast<int>(codec)];
    return {tag, 1, 8000, averageBytesPerSecond, info.blockBytes, bitsPerSample, extraSize, extra,
            info.framesPerBlock};
}

// sourceFormat indexes this by the codec's value, so the rows must keep the order of Codec; the
// codec argument only picks the block geometry.
constexpr SourceFormat kSourceFormats[kCodecCount] = {
    format(Codec::alaw, 6, 8000, 8, 0, nullptr),
    format(Codec::mulaw, 7, 8000, 8, 0, nullptr),
    format(Codec::msAdpcm, 2, 4096, 4, 32, kMsAdpcmExtra),
    format(Codec::imaAdpcm, 17, 4055, 4, 2, kImaAdpcmExtra),
    format(Codec::gsm610, 49, 1625, 0, 2, kGsmExtra),
    format(Codec::trueSpeech, 34, 1067, 1, 32, kTrueSpeechExtra),
};

}  // namespace

const SourceFormat& sourceFormat(Codec codec) {
    static constexpr SourceFormat none{};
    // Checked before indexing, since another value could fall outside the table.
    if (!isCodec(codec)) return none;
    return kSourceFormats[static_cast<int>(codec)];
}

}  // namespace gf
