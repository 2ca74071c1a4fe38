#include "mixer/pcm_conversion.h"

namespace gf {

// Placeholder until the conversion lands.
void convertToPcm16(int16_t* dst, const float* src, int32_t frames) {
    (void)dst;
    (void)src;
    (void)frames;
}

}  // namespace gf
