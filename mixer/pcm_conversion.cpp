#include "mixer/pcm_conversion.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gf {

namespace {

constexpr float kLowest = -32768.0f;
constexpr float kHighest = 32767.0f;

// Clamping before rounding gives the same result as rounding first: every value beyond a bound
// rounds to that bound or past it. A NaN becomes the lower bound, as the vector path's max does.
inline int16_t toPcm16(float value) {
    float v = value > kLowest ? value : kLowest;
    v = v < kHighest ? v : kHighest;
    return static_cast<int16_t>(std::lrint(v));  // ties to even in the default rounding mode
}

}  // namespace

void convertToPcm16(int16_t* dst, const float* src, int32_t frames) {
    if (frames <= 0 || dst == nullptr || src == nullptr) return;
    // The doubling wraps for 2^30 frames or more, which then convert nothing.
    const auto count = static_cast<int32_t>(static_cast<uint32_t>(frames) * 2u);
    if (count <= 0) return;
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128 lowest = _mm_set1_ps(kLowest);
    const __m128 highest = _mm_set1_ps(kHighest);
    for (; count - i >= 8; i += 8) {
        // cvtps2dq rounds in the current mode: nearest, ties to even.
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(src + i), lowest), highest);
        const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(src + i + 4), lowest), highest);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), packed);
    }
#endif
    for (; i < count; ++i) dst[i] = toPcm16(src[i]);
}

}  // namespace gf
