// The source formats a sample chunk can be stored in: one list, with the names and the block
// geometry that the codec service, the module reader and the tools all go by (the tools' own
// names and encoders: tools/codec_encoder/codec_encoder.h).
#pragma once

#include <cstdint>

namespace gf {

// Numbered as the module's codecIndex byte. The type is a byte so that any byte read from a
// module can be held; only the six named values are codecs.
enum class Codec : uint8_t {
    alaw = 0,
    mulaw = 1,
    msAdpcm = 2,
    imaAdpcm = 3,
    gsm610 = 4,
    trueSpeech = 5,
};

inline constexpr int kCodecCount = 6;

struct CodecInfo {
    Codec codec;
    const char* name;         // for people: "A-law", "IMA ADPCM"
    uint16_t blockBytes;      // the stream is whole blocks of this many bytes
    uint16_t framesPerBlock;  // frames one block decodes to
};

inline constexpr CodecInfo kCodecs[kCodecCount] = {
    {Codec::alaw, "A-law", 1, 1},
    {Codec::mulaw, "mu-law", 1, 1},
    {Codec::msAdpcm, "Microsoft ADPCM", 256, 500},
    {Codec::imaAdpcm, "IMA ADPCM", 256, 505},
    {Codec::gsm610, "GSM 06.10", 65, 320},
    {Codec::trueSpeech, "TrueSpeech", 32, 240},
};

inline constexpr bool isCodec(Codec codec) { return static_cast<int>(codec) < kCodecCount; }

// The entry of a codec, or null for a byte that names none.
inline constexpr const CodecInfo* findCodec(Codec codec) {
    return isCodec(codec) ? &kCodecs[static_cast<int>(codec)] : nullptr;
}

// Decoded byte count of `sourceBytes` bytes of `codec`: whole blocks only, 0 for no codec.
inline constexpr uint64_t decodedBytesFor(Codec codec, uint64_t sourceBytes) {
    const CodecInfo* info = findCodec(codec);
    if (info == nullptr) return 0;
    return sourceBytes / info->blockBytes * info->framesPerBlock * 2;
}

}  // namespace gf
