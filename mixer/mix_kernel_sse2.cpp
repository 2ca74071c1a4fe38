// SSE2 kernels, the floor on x86: two frames a pass without a ramp, the two interpolations side by
// side in the two double lanes; one frame a pass with a ramp.
#include "mixer/mix_kernel.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

namespace gf {

namespace {

constexpr double kWeightScale = 0x1p-31;  // the weight uses the top 31 bits of the fraction

int32_t wholeOf(uint64_t pos) { return static_cast<int32_t>(static_cast<uint32_t>(pos >> 32)); }

// Frames i and i + 1 as two int16 in the low 32 bits.
__m128i loadFramePair(const int16_t* data, uint64_t pos) {
    int32_t bits;
    std::memcpy(&bits, data + wholeOf(pos), sizeof bits);
    return _mm_cvtsi32_si128(bits);
}

__m128i halfFraction(uint64_t pos) {
    return _mm_cvtsi32_si128(static_cast<int32_t>(static_cast<uint32_t>(pos) >> 1));
}

// One frame: out pair += v * gains, each lane a double multiply and add rounded to float.
void mixFrame(float* out, const int16_t* data, uint64_t pos, __m128d gains) {
    const int16_t* at = data + wholeOf(pos);
    const double s0 = at[0];
    const double s1 = at[1];
    const double w = static_cast<double>(static_cast<uint32_t>(pos) >> 1) * kWeightScale;
    const double v = s0 + w * (s1 - s0);
    const __m128d sum = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)));
    const __m128d acc = _mm_add_pd(_mm_cvtps_pd(_mm_castpd_ps(sum)), _mm_mul_pd(_mm_set1_pd(v), gains));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(acc)));
}

void steady(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double gL, double gR) {
    const __m128d gains = _mm_set_pd(gR, gL);
    const __m128d scale = _mm_set1_pd(kWeightScale);
    for (uint64_t pairs = c >> 1; pairs != 0; --pairs) {
        const uint64_t next = pos + step;
        const __m128i frames16 = _mm_unpacklo_epi32(loadFramePair(data, pos), loadFramePair(data, next));
        const __m128i frames32 = _mm_srai_epi32(_mm_unpacklo_epi16(frames16, frames16), 16);
        const __m128i s0 = _mm_shuffle_epi32(frames32, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128i s1 = _mm_shuffle_epi32(frames32, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128d w = _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpacklo_epi32(halfFraction(pos), halfFraction(next))), scale);
        const __m128d v = _mm_add_pd(_mm_cvtepi32_pd(s0), _mm_mul_pd(w, _mm_cvtepi32_pd(_mm_sub_epi32(s1, s0))));
        const __m128 acc = _mm_loadu_ps(out);
        const __m128d first = _mm_add_pd(_mm_cvtps_pd(acc), _mm_mul_pd(_mm_unpacklo_pd(v, v), gains));
        const __m128d second = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(acc, acc)), _mm_mul_pd(_mm_unpackhi_pd(v, v), gains));
        _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(first), _mm_cvtpd_ps(second)));
        pos += 2 * step;
        out += 4;
    }
    if ((c & 1) != 0) mixFrame(out, data, pos, gains);
}

// The running gains stay in a register, in double precision.
void ramp(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double* gains, double stepL,
          double stepR) {
    __m128d g = _mm_loadu_pd(gains);
    const __m128d steps = _mm_set_pd(stepR, stepL);
    for (uint64_t i = c; i != 0; --i) {
        mixFrame(out, data, pos, g);
        g = _mm_add_pd(g, steps);
        pos += step;
        out += 2;
    }
    _mm_storeu_pd(gains, g);
}

constexpr MixKernel kernel{"sse2", steady, ramp};

}  // namespace

const MixKernel* const sse2MixKernel = &kernel;

}  // namespace gf

#else

namespace gf {
const MixKernel* const sse2MixKernel = nullptr;
}

#endif
