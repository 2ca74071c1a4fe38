// The audio codec service: whole compressed chunks of 8000 Hz mono audio to 16-bit PCM.
#pragma once

#include <cstdint>

namespace gf {

// Source formats by codec index: 0 A-law, 1 mu-law, 2 Microsoft ADPCM, 3 IMA ADPCM,
// 4 GSM 06.10, 5 TrueSpeech.
inline constexpr int kCodecCount = 6;

struct SourceFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint32_t averageBytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
    const uint8_t* extra;  // extraSize bytes of little-endian words
    uint32_t samplesPerBlock;
};

// The format of codec `codecIndex` (0..5); any other index gives an all-zero format.
const SourceFormat& sourceFormat(int codecIndex);

// Decoded byte count of `sourceBytes` bytes of codec `codecIndex`: whole blocks only, 0 for an
// unknown codec.
uint64_t decodedBytesFor(int codecIndex, uint64_t sourceBytes);

// Decodes the whole chunk block by block into `output` (outputBytes bytes, whole frames written).
// Block k lands at frame k x samplesPerBlock whatever happens to the blocks before it. A block the
// codec rejects is silence in its place; a trailing partial block is dropped; every frame of the
// output that the codec does not fill is set to 0. Any bytes are safe to pass.
void decodeChunk(int codecIndex, const uint8_t* source, uint32_t sourceBytes, int16_t* output,
                 uint32_t outputBytes);

}  // namespace gf
