/*
 * Every format query gets the same empty SourceFormat, and decodeChunk leaves the output
 * untouched. decodedBytesFor counts two bytes per source byte up to index 1 (100 become 200),
 * otherwise 0.
 */
#include "platform/codec_service.h"

namespace gf {

// Placeholder until the codec service lands.
const SourceFormat& sourceFormat(int codecIndex) {
    static const SourceFormat none{};
    (void)codecIndex;
    return none;
}

uint64_t decodedBytesFor(int codecIndex, uint64_t sourceBytes) {
    return codecIndex <= 1 ? sourceBytes * 2 : 0;
}

void decodeChunk(int codecIndex, const uint8_t* source, uint32_t sourceBytes, int16_t* output,
                 uint32_t outputBytes) {
    (void)codecIndex;
    (void)source;
    (void)sourceBytes;
    (void)output;
    (void)outputBytes;
}

}  // namespace gf
