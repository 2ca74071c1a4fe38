// AVX-512 kernels: eight frames a pass, the last few frames of a segment in one masked pass. The
// eight 32.32 positions advance side by side in 64-bit lanes, both source frames of each come in
// one gathered 32-bit word, and the interpolation runs in eight double lanes; each output pair is
// then widened, added to and rounded back as in the one-frame loop.
#include "mixer/mix_kernel.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__)

#include <immintrin.h>

namespace gf {

namespace {

constexpr double kWeightScale = 0x1p-31;  // the weight uses the top 31 bits of the fraction

inline __m512i lanesFor(uint64_t pos, uint64_t step) {
    const auto p = static_cast<long long>(pos);
    const auto s = static_cast<long long>(step);
    return _mm512_setr_epi64(p, p + s, p + 2 * s, p + 3 * s, p + 4 * s, p + 5 * s, p + 6 * s, p + 7 * s);
}

// The interpolated values of the frames in `frames`; the others read nothing and are 0.
inline __m512d interpolate(const int16_t* data, __m512i pos, __mmask8 frames) {
    const __m512i whole = _mm512_srai_epi64(pos, 32);  // signed frame index
    const __m256i halfFraction = _mm256_srli_epi32(_mm512_cvtepi64_epi32(pos), 1);
    // Frames i and i + 1 in one 32-bit word: data is 2-byte aligned, the scale is 2 bytes a frame.
    const __m256i pair = _mm512_mask_i64gather_epi32(_mm256_setzero_si256(), frames, whole, data, 2);
    const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16);
    const __m256i s1 = _mm256_srai_epi32(pair, 16);
    const __m512d w = _mm512_mul_pd(_mm512_cvtepi32_pd(halfFraction), _mm512_set1_pd(kWeightScale));
    return _mm512_add_pd(_mm512_cvtepi32_pd(s0), _mm512_mul_pd(w, _mm512_cvtepi32_pd(_mm256_sub_epi32(s1, s0))));
}

// Adds frames 0..3 times gainsLow (left, right, ...) and frames 4..7 times gainsHigh to the pairs
// whose floats are in `floats`.
inline void accumulate(float* out, __m512d v, __m512d gainsLow, __m512d gainsHigh, __mmask16 floats) {
    const __m512d vLow = _mm512_permutexvar_pd(_mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3), v);
    const __m512d vHigh = _mm512_permutexvar_pd(_mm512_setr_epi64(4, 4, 5, 5, 6, 6, 7, 7), v);
    const __m512 acc = _mm512_maskz_loadu_ps(floats, out);
    const __m512d sumLow = _mm512_add_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(acc)), _mm512_mul_pd(vLow, gainsLow));
    const __m512d sumHigh =
        _mm512_add_pd(_mm512_cvtps_pd(_mm512_extractf32x8_ps(acc, 1)), _mm512_mul_pd(vHigh, gainsHigh));
    const __m512 result = _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(sumLow)), _mm512_cvtpd_ps(sumHigh), 1);
    _mm512_mask_storeu_ps(out, floats, result);
}

void steady(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double gL, double gR) {
    const __m512d gains = _mm512_setr_pd(gL, gR, gL, gR, gL, gR, gL, gR);
    __m512i lanes = lanesFor(pos, step);
    const __m512i advance = _mm512_set1_epi64(static_cast<long long>(8 * step));
    for (uint64_t passes = c >> 3; passes != 0; --passes) {
        accumulate(out, interpolate(data, lanes, 0xFF), gains, gains, 0xFFFF);
        lanes = _mm512_add_epi64(lanes, advance);
        out += 16;
    }
    if (const unsigned rest = c & 7; rest != 0) {
        const auto frames = static_cast<__mmask8>((1u << rest) - 1);
        const auto floats = static_cast<__mmask16>((1u << (2 * rest)) - 1);
        accumulate(out, interpolate(data, lanes, frames), gains, gains, floats);
    }
}

// Gains of frames 0..3 and 4..7 of a pass, and the gains after them: one chain of double adds,
// frame after frame, as in the one-frame loop.
struct PassGains {
    __m512d low;
    __m512d high;
    __m128d next;
};

inline PassGains passGains(__m128d g0, __m128d steps) {
    const __m128d g1 = _mm_add_pd(g0, steps);
    const __m128d g2 = _mm_add_pd(g1, steps);
    const __m128d g3 = _mm_add_pd(g2, steps);
    const __m128d g4 = _mm_add_pd(g3, steps);
    const __m128d g5 = _mm_add_pd(g4, steps);
    const __m128d g6 = _mm_add_pd(g5, steps);
    const __m128d g7 = _mm_add_pd(g6, steps);
    const __m512d low = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_set_m128d(g1, g0)), _mm256_set_m128d(g3, g2), 1);
    const __m512d high = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_set_m128d(g5, g4)), _mm256_set_m128d(g7, g6), 1);
    return {low, high, _mm_add_pd(g7, steps)};
}

void ramp(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double* gains, double stepL,
          double stepR) {
    __m128d g = _mm_loadu_pd(gains);
    const __m128d steps = _mm_setr_pd(stepL, stepR);
    __m512i lanes = lanesFor(pos, step);
    const __m512i advance = _mm512_set1_epi64(static_cast<long long>(8 * step));
    for (uint64_t passes = c >> 3; passes != 0; --passes) {
        const PassGains pass = passGains(g, steps);
        accumulate(out, interpolate(data, lanes, 0xFF), pass.low, pass.high, 0xFFFF);
        g = pass.next;
        lanes = _mm512_add_epi64(lanes, advance);
        out += 16;
    }
    if (const unsigned rest = c & 7; rest != 0) {
        const PassGains pass = passGains(g, steps);
        const auto frames = static_cast<__mmask8>((1u << rest) - 1);
        const auto floats = static_cast<__mmask16>((1u << (2 * rest)) - 1);
        accumulate(out, interpolate(data, lanes, frames), pass.low, pass.high, floats);
        // The gains after the last frame mixed, from the same chain.
        for (unsigned i = 0; i < rest; ++i) g = _mm_add_pd(g, steps);
    }
    _mm_storeu_pd(gains, g);
}

constexpr MixKernel kernel{"avx512", steady, ramp};

}  // namespace

const MixKernel* const avx512MixKernel = &kernel;

}  // namespace gf

#else

namespace gf {
const MixKernel* const avx512MixKernel = nullptr;
}

#endif
