// SSE2 kernels, the floor on x86: two frames a pass in 64-bit lanes, with the exact integer
// interpolation of the AVX2 kernels (see there why it gives the same floats as the one-frame
// loop). SSE2 has only the unsigned 32 x 32 -> 64-bit multiply, so the frames are taken offset by
// 2^15: with u = s + 2^15, N = s0 * 2^31 + h * (s1 - s0) = u0 * (2^31 - h) + h * u1 - 2^46.
#include "mixer/mix_kernel.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include "mixer/mix_kernel_vector.h"

namespace gf {

namespace {

// The magic number's bits also take off the 2^46 of the offset frames.
constexpr long long kMagicBitsLessOffset = kMagicBits - (1LL << 46);

// Frames i and i + 1 as two int16 in the low 32 bits.
__m128i loadFramePair(const int16_t* data, uint64_t pos) { return _mm_cvtsi32_si128(loadPair(data, pos)); }

// v * 2^31 of the frames at the two positions of `lanes` (the first at `pos`), exactly.
__m128d interpolate(const int16_t* data, __m128i lanes, uint64_t pos, uint64_t step) {
    const __m128i pair = _mm_unpacklo_epi64(loadFramePair(data, pos), loadFramePair(data, pos + step));
    const __m128i offset = _mm_set1_epi32(0x8000);
    const __m128i u0 = _mm_xor_si128(_mm_and_si128(pair, _mm_set1_epi32(0xFFFF)), offset);
    const __m128i u1 = _mm_xor_si128(_mm_srli_epi32(pair, 16), offset);
    const __m128i h = _mm_srli_epi32(lanes, 1);
    const __m128i rest = _mm_sub_epi32(_mm_set1_epi32(static_cast<int>(0x80000000u)), h);
    const __m128i n = _mm_add_epi64(_mm_mul_epu32(u0, rest), _mm_mul_epu32(h, u1));
    return _mm_sub_pd(_mm_castsi128_pd(_mm_add_epi64(n, _mm_set1_epi64x(kMagicBitsLessOffset))), _mm_set1_pd(kMagic));
}

// Adds frame 0 times gains0 (left, right) and frame 1 times gains1.
void accumulate(float* out, __m128d v, __m128d gains0, __m128d gains1) {
    const __m128 acc = _mm_loadu_ps(out);
    const __m128d first = _mm_add_pd(_mm_cvtps_pd(acc), _mm_mul_pd(_mm_unpacklo_pd(v, v), gains0));
    const __m128d second = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(acc, acc)), _mm_mul_pd(_mm_unpackhi_pd(v, v), gains1));
    _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(first), _mm_cvtpd_ps(second)));
}

__m128i lanesFor(uint64_t pos, uint64_t step) {
    return _mm_set_epi64x(static_cast<long long>(pos + step), static_cast<long long>(pos));
}

void steady(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double gL, double gR) {
    const __m128d scaled = _mm_set_pd(gR * kWeightScale, gL * kWeightScale);
    __m128i lanes = lanesFor(pos, step);
    const __m128i advance = _mm_set1_epi64x(static_cast<long long>(2 * step));
    for (uint64_t pairs = c >> 1; pairs != 0; --pairs) {
        accumulate(out, interpolate(data, lanes, pos, step), scaled, scaled);
        lanes = _mm_add_epi64(lanes, advance);
        pos += 2 * step;
        out += 4;
    }
    if ((c & 1) != 0) mixFrame(out, data, pos, _mm_set_pd(gR, gL));
}

// The running gains are one chain of double adds, frame after frame, as in the one-frame loop.
void ramp(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double* gains, double stepL,
          double stepR) {
    const __m128d scale = _mm_set1_pd(kWeightScale);
    __m128d g = _mm_mul_pd(_mm_loadu_pd(gains), scale);
    __m128d steps = _mm_mul_pd(_mm_set_pd(stepR, stepL), scale);
    __m128i lanes = lanesFor(pos, step);
    const __m128i advance = _mm_set1_epi64x(static_cast<long long>(2 * step));
    for (uint64_t pairs = c >> 1; pairs != 0; --pairs) {
        const __m128d g1 = _mm_add_pd(g, steps);
        accumulate(out, interpolate(data, lanes, pos, step), g, g1);
        g = _mm_add_pd(g1, steps);
        lanes = _mm_add_epi64(lanes, advance);
        pos += 2 * step;
        out += 4;
    }
    g = _mm_mul_pd(g, _mm_set1_pd(kUnscale));
    if ((c & 1) != 0) {
        steps = _mm_set_pd(stepR, stepL);
        mixFrame(out, data, pos, g);
        g = _mm_add_pd(g, steps);
    }
    _mm_storeu_pd(gains, g);
}

constexpr MixKernel kernel{"sse2", steady, ramp};

}  // namespace

const MixKernel* const sse2MixKernel = &kernel;

}  // namespace gf

#endif
