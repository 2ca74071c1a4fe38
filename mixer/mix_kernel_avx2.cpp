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

// Steps below this many frames keep the four frames of a pass and the frames after them within an
// 8-frame window: 3 steps span at most 6 frames, and the interpolation reads one more.
constexpr uint64_t kNearStep = uint64_t{2} << 32;

inline bool isNear(uint64_t step) {
    return static_cast<int64_t>(step) >= 0 ? step < kNearStep : uint64_t{0} - step < kNearStep;
}

// The four positions of a pass: in 64-bit lanes, and the first one on its own.
struct Lanes {
    __m256i pos;
    uint64_t first;
    uint64_t step;
};

inline Lanes lanesFor(uint64_t pos, uint64_t step) {
    const auto p = static_cast<long long>(pos);
    const auto s = static_cast<long long>(step);
    return {_mm256_setr_epi64x(p, p + s, p + 2 * s, p + 3 * s), pos, step};
}

inline void nextPass(Lanes& lanes) {
    lanes.pos = _mm256_add_epi64(lanes.pos, _mm256_set1_epi64x(static_cast<long long>(4 * lanes.step)));
    lanes.first += 4 * lanes.step;
}

// Frames i and i + 1 of each frame of the pass, in 32-bit words, for a step below kNearStep: one load
// of the 8-frame window from the lowest frame read and one byte shuffle. The window may reach up to
// 6 frames past the last frame read, past the loop end into the sample's zeroed tail bytes, which are
// there for such reads (a voice only plays samples laid out by the loader).
inline __m128i nearPairs(const int16_t* data, const Lanes& lanes, __m128i whole) {
    const bool forward = static_cast<int64_t>(lanes.step) >= 0;
    const int32_t low = static_cast<int32_t>(static_cast<uint32_t>((forward ? lanes.first : lanes.first + 3 * lanes.step) >> 32));
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + low));
    // Byte 2r of the window starts frame r: each word gets bytes 2r, 2r + 1, 2r + 2, 2r + 3.
    const __m128i twice = _mm_slli_epi32(_mm_sub_epi32(whole, _mm_set1_epi32(low)), 1);
    const __m128i spread = _mm_shuffle_epi8(twice, _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
    const __m128i control = _mm_add_epi8(spread, _mm_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3));
    return _mm_shuffle_epi8(window, control);
}

// The same for any step: four plain loads, which beat a gather instruction on the processors at hand.
inline __m128i farPairs(const int16_t* data, const Lanes& lanes) {
    const uint64_t p = lanes.first;
    const uint64_t s = lanes.step;
    __m128i pair = _mm_cvtsi32_si128(loadPair(data, p));
    pair = _mm_insert_epi32(pair, loadPair(data, p + s), 1);
    pair = _mm_insert_epi32(pair, loadPair(data, p + 2 * s), 2);
    return _mm_insert_epi32(pair, loadPair(data, p + 3 * s), 3);
}

// The interpolated values of the pass's four frames.
template <bool near>
inline __m256d interpolate(const int16_t* data, const Lanes& lanes) {
    // Whole parts (signed frame indexes) to the low half, fractions to the high half.
    const __m256i parts = _mm256_permutevar8x32_epi32(lanes.pos, _mm256_setr_epi32(1, 3, 5, 7, 0, 2, 4, 6));
    __m128i pair;
    if constexpr (near) {
        pair = nearPairs(data, lanes, _mm256_castsi256_si128(parts));
    } else {
        pair = farPairs(data, lanes);
    }
    const __m128i s0 = _mm_srai_epi32(_mm_slli_epi32(pair, 16), 16);
    const __m128i s1 = _mm_srai_epi32(pair, 16);
    const __m128i halfFraction = _mm_srli_epi32(_mm256_extracti128_si256(parts, 1), 1);
    const __m256d w = _mm256_mul_pd(_mm256_cvtepi32_pd(halfFraction), _mm256_set1_pd(kWeightScale));
    return _mm256_add_pd(_mm256_cvtepi32_pd(s0), _mm256_mul_pd(w, _mm256_cvtepi32_pd(_mm_sub_epi32(s1, s0))));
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

template <bool near>
void steadyLoop(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double gL, double gR) {
    const __m256d gains = _mm256_setr_pd(gL, gR, gL, gR);
    Lanes lanes = lanesFor(pos, step);
    for (uint64_t passes = c >> 2; passes != 0; --passes) {
        accumulate(out, interpolate<near>(data, lanes), gains, gains);
        nextPass(lanes);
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
template <bool near>
void rampLoop(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double* gains, double stepL,
              double stepR) {
    __m128d g = _mm_loadu_pd(gains);
    const __m128d steps = _mm_setr_pd(stepL, stepR);
    Lanes lanes = lanesFor(pos, step);
    for (uint64_t passes = c >> 2; passes != 0; --passes) {
        const __m128d g1 = _mm_add_pd(g, steps);
        const __m128d g2 = _mm_add_pd(g1, steps);
        const __m128d g3 = _mm_add_pd(g2, steps);
        accumulate(out, interpolate<near>(data, lanes), _mm256_set_m128d(g1, g), _mm256_set_m128d(g3, g2));
        g = _mm_add_pd(g3, steps);
        nextPass(lanes);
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

void steady(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double gL, double gR) {
    if (isNear(step)) {
        steadyLoop<true>(out, data, pos, step, c, gL, gR);
    } else {
        steadyLoop<false>(out, data, pos, step, c, gL, gR);
    }
}

void ramp(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double* gains, double stepL,
          double stepR) {
    if (isNear(step)) {
        rampLoop<true>(out, data, pos, step, c, gains, stepL, stepR);
    } else {
        rampLoop<false>(out, data, pos, step, c, gains, stepL, stepR);
    }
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
