// The six source formats in the system's WAVEFORMATEX terms, shared by every codec service.
#include "platform/codec_service.h"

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
constexpr uint8_t kTrueSpeechExtra[32] = {
    0x01, 0x00,  // revision 1
    0xF0, 0x00,  // samples per block 240
};

constexpr SourceFormat kSourceFormats[kCodecCount] = {
    {6, 1, 8000, 8000, 1, 8, 0, nullptr, 1},
    {7, 1, 8000, 8000, 1, 8, 0, nullptr, 1},
    {2, 1, 8000, 4096, 256, 4, 32, kMsAdpcmExtra, 500},
    {17, 1, 8000, 4055, 256, 4, 2, kImaAdpcmExtra, 505},
    {49, 1, 8000, 1625, 65, 0, 2, kGsmExtra, 320},
    {34, 1, 8000, 1067, 32, 1, 32, kTrueSpeechExtra, 240},
};

}  // namespace

const SourceFormat& sourceFormat(int codecIndex) {
    static constexpr SourceFormat none{};
    if (codecIndex < 0 || codecIndex >= kCodecCount) return none;
    return kSourceFormats[codecIndex];
}

uint64_t decodedBytesFor(int codecIndex, uint64_t sourceBytes) {
    const SourceFormat& format = sourceFormat(codecIndex);
    if (format.blockAlign == 0) return 0;
    return sourceBytes / format.blockAlign * format.samplesPerBlock * 2;
}

}  // namespace gf
