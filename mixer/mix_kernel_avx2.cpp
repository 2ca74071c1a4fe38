// AVX2 kernels: four frames a pass. Both source frames of each come in one 32-bit word, the
// interpolation runs in four double lanes, and each output pair is then widened, added to and
// rounded back as in the one-frame loop.
#include "mixer/mix_kernel.h"

#if defined(__AVX2__)

#include <immintrin.h>

namespace gf {

namespace {

constexpr double kWeightScale = 0x1p-31;  // the weight uses the top 31 bits of the fraction

// One frame on its own, for the frames after the last whole pass.
inline void mixFrame(float* out, const int16_t* data, uint64_t pos, __m128d gains) {
    const int16_t* at = data + static_cast<int32_t>(static_cast<uint32_t>(pos >> 32));
    const double s0 = at[0];
    const double s1 = at[1];
    const double w = static_cast<double>(static_cast<uint32_t>(pos) >> 1) * kWeightScale;
    const double v = s0 + w * (s1 - s0);
    const __m128d sum = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)));
    const __m128d acc = _mm_add_pd(_mm_cvtps_pd(_mm_castpd_ps(sum)), _mm_mul_pd(_mm_set1_pd(v), gains));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(acc)));
}

inline int32_t loadPair(const int16_t* data, uint64_t pos) {
    int32_t bits;
    __builtin_memcpy(&bits, data + static_cast<int32_t>(static_cast<uint32_t>(pos >> 32)), sizeof bits);
    return bits;
}

// The four positions of a pass. The fractions advance in 32-bit lanes (the low half of a 64-bit sum
// is the sum of the low halves); the whole parts come from the scalar position of the pass.
struct Lanes {
    uint64_t pos;
    __m128i fraction;
    __m128i advance;
};

inline Lanes lanesFor(uint64_t pos, uint64_t step) {
    const auto f = static_cast<uint32_t>(pos);
    const auto s = static_cast<uint32_t>(step);
    const auto lane = [](uint32_t x) { return static_cast<int>(x); };
    return {pos, _mm_setr_epi32(lane(f), lane(f + s), lane(f + 2 * s), lane(f + 3 * s)), _mm_set1_epi32(lane(4 * s))};
}

// The interpolated values of the pass's four frames. Frames i and i + 1 of each come in one 32-bit
// word; four plain loads beat a gather instruction on the processors at hand.
inline __m256d interpolate(const int16_t* data, const Lanes& lanes, uint64_t step) {
    __m128i pair = _mm_cvtsi32_si128(loadPair(data, lanes.pos));
    pair = _mm_insert_epi32(pair, loadPair(data, lanes.pos + step), 1);
    pair = _mm_insert_epi32(pair, loadPair(data, lanes.pos + 2 * step), 2);
    pair = _mm_insert_epi32(pair, loadPair(data, lanes.pos + 3 * step), 3);
    const __m128i s0 = _mm_srai_epi32(_mm_slli_epi32(pair, 16), 16);
    const __m128i s1 = _mm_srai_epi32(pair, 16);
    const __m128i halfFraction = _mm_srli_epi32(lanes.fraction, 1);
    const __m256d w = _mm256_mul_pd(_mm256_cvtepi32_pd(halfFraction), _mm256_set1_pd(kWeightScale));
    return _mm256_add_pd(_mm256_cvtepi32_pd(s0), _mm256_mul_pd(w, _mm256_cvtepi32_pd(_mm_sub_epi32(s1, s0))));
}

inline void nextPass(Lanes& lanes, uint64_t step) {
    lanes.pos += 4 * step;
    lanes.fraction = _mm_add_epi32(lanes.fraction, lanes.advance);
}

// Adds frames 0 and 1 times gains01 (left, right, left, right) and frames 2 and 3 times gains23.
inline void accumulate(float* out, __m256d v, __m256d gains01, __m256d gains23) {
    const __m256d v01 = _mm256_permute4x64_pd(v, _MM_SHUFFLE(1, 1, 0, 0));
    const __m256d v23 = _mm256_permute4x64_pd(v, _MM_SHUFFLE(3, 3, 2, 2));
    const __m256 acc = _mm256_loadu_ps(out);
    const __m256d sum01 = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(acc)), _mm256_mul_pd(v01, gains01));
    const __m256d sum23 = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(acc, 1)), _mm256_mul_pd(v23, gains23));
    _mm256_storeu_ps(out, _mm256_set_m128(_mm256_cvtpd_ps(sum23), _mm256_cvtpd_ps(sum01)));
}

void steady(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double gL, double gR) {
    const __m256d gains = _mm256_setr_pd(gL, gR, gL, gR);
    Lanes lanes = lanesFor(pos, step);
    for (uint64_t passes = c >> 2; passes != 0; --passes) {
        accumulate(out, interpolate(data, lanes, step), gains, gains);
        nextPass(lanes, step);
        out += 8;
    }
    pos += (c & ~uint64_t{3}) * step;
    const __m128d pair = _mm256_castpd256_pd128(gains);
    for (uint64_t i = c & 3; i != 0; --i) {
        mixFrame(out, data, pos, pair);
        pos += step;
        out += 2;
    }
}

// The running gains are one chain of double adds, frame after frame, as in the one-frame loop; the
// four frames' gains are taken from it along the way.
void ramp(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double* gains, double stepL,
          double stepR) {
    __m128d g = _mm_loadu_pd(gains);
    const __m128d steps = _mm_setr_pd(stepL, stepR);
    Lanes lanes = lanesFor(pos, step);
    for (uint64_t passes = c >> 2; passes != 0; --passes) {
        const __m128d g1 = _mm_add_pd(g, steps);
        const __m128d g2 = _mm_add_pd(g1, steps);
        const __m128d g3 = _mm_add_pd(g2, steps);
        accumulate(out, interpolate(data, lanes, step), _mm256_set_m128d(g1, g), _mm256_set_m128d(g3, g2));
        g = _mm_add_pd(g3, steps);
        nextPass(lanes, step);
        out += 8;
    }
    pos += (c & ~uint64_t{3}) * step;
    for (uint64_t i = c & 3; i != 0; --i) {
        mixFrame(out, data, pos, g);
        g = _mm_add_pd(g, steps);
        pos += step;
        out += 2;
    }
    _mm_storeu_pd(gains, g);
}

constexpr MixKernel kernel{"avx2", steady, ramp};

}  // namespace

const MixKernel* const avx2MixKernel = &kernel;

}  // namespace gf

#else

namespace gf {
const MixKernel* const avx2MixKernel = nullptr;
}

#endif
