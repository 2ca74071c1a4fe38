// AVX-512 kernels: eight frames a pass in 64-bit lanes, the last few frames of a segment in one
// masked pass. The interpolation is exact in integers and the gains carry the factor 2^-31, as in
// the AVX2 kernels (see there why that gives the same floats as the one-frame loop); each output
// pair is then widened, added to and rounded back as in the one-frame loop.
#include "mixer/mix_kernel.h"

// GCC 12's AVX-512 intrinsics start their results from a self-initialised "undefined" vector,
// which -Wmaybe-uninitialized reports wherever they are inlined (GCC bug 105593, fixed in 13).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "mixer/mix_kernel_vector.h"

namespace gf {

namespace {

// Steps below this many frames keep the frames of a pass within one 32-frame window: 7 steps span
// at most 28 frames, and the interpolation reads one more.
constexpr uint64_t kNearStep = uint64_t{4} << 32;

// The lanes hold the frames of a pass in the order 0, 4, 1, 5, 2, 6, 3, 7, so that accumulate pairs
// them up with in-lane unpacks. laneMask[n]: the lanes of frames 0..n-1.
constexpr __mmask8 kLaneMask[8] = {0x00, 0x01, 0x05, 0x15, 0x55, 0x57, 0x5F, 0x7F};

// The eight positions of a pass in 64-bit lanes, and the first one on its own.
struct Lanes {
    __m512i pos;
    uint64_t first;
    uint64_t step;
};

inline Lanes lanesFor(uint64_t pos, uint64_t step) {
    const auto p = static_cast<long long>(pos);
    const auto s = static_cast<long long>(step);
    return {_mm512_setr_epi64(p, p + 4 * s, p + s, p + 5 * s, p + 2 * s, p + 6 * s, p + 3 * s, p + 7 * s), pos, step};
}

inline void nextPass(Lanes& lanes) {
    lanes.pos = _mm512_add_epi64(lanes.pos, _mm512_set1_epi64(static_cast<long long>(8 * lanes.step)));
    lanes.first += 8 * lanes.step;
}

// Frames i and i + 1 of each lane's frame, in the lane's low 32 bits, for the first n frames of the
// pass and a step below kNearStep: one load of the window they lie in (only the frames they need,
// so nothing outside the sample is touched) and one permutation of its 16-bit frames.
inline __m512i nearPairs(const int16_t* data, const Lanes& lanes, unsigned n) {
    const bool forward = static_cast<int64_t>(lanes.step) >= 0;
    const uint64_t last = lanes.first + (n - 1) * lanes.step;
    const int32_t low = wholeOf(forward ? lanes.first : last);
    const int32_t high = wholeOf(forward ? last : lanes.first);
    const auto frames = static_cast<__mmask32>((uint64_t{2} << static_cast<unsigned>(high - low + 1)) - 1);
    const __m512i window = _mm512_maskz_loadu_epi16(frames, data + low);
    // Window index r of frame i in the lowest 16 bits of each lane, r + 1 above it.
    const __m512i r = _mm512_sub_epi64(_mm512_srai_epi64(lanes.pos, 32), _mm512_set1_epi64(low));
    const __m512i index = _mm512_add_epi64(_mm512_add_epi64(r, _mm512_slli_epi64(r, 16)), _mm512_set1_epi64(0x10000));
    return _mm512_permutexvar_epi16(index, window);
}

// The same for any step: eight plain loads, which beat a gather instruction on the processors at
// hand; a masked gather for a last pass of fewer frames.
inline __m512i farPairs(const int16_t* data, const Lanes& lanes, unsigned n) {
    if (n != 8) {
        const __m256i pairs =
            _mm512_mask_i64gather_epi32(_mm256_setzero_si256(), kLaneMask[n], _mm512_srai_epi64(lanes.pos, 32), data, 2);
        return _mm512_cvtepu32_epi64(pairs);
    }
    const uint64_t p = lanes.first;
    const uint64_t s = lanes.step;
    __m128i low = _mm_cvtsi32_si128(loadPair(data, p));
    low = _mm_insert_epi32(low, loadPair(data, p + 4 * s), 1);
    low = _mm_insert_epi32(low, loadPair(data, p + s), 2);
    low = _mm_insert_epi32(low, loadPair(data, p + 5 * s), 3);
    __m128i high = _mm_cvtsi32_si128(loadPair(data, p + 2 * s));
    high = _mm_insert_epi32(high, loadPair(data, p + 6 * s), 1);
    high = _mm_insert_epi32(high, loadPair(data, p + 3 * s), 2);
    high = _mm_insert_epi32(high, loadPair(data, p + 7 * s), 3);
    return _mm512_cvtepu32_epi64(_mm256_set_m128i(high, low));
}

// v * 2^31 of each lane's frame, exactly, for the first n frames of the pass (the other lanes hold
// values that are not stored).
template <bool near>
inline __m512d interpolate(const int16_t* data, const Lanes& lanes, unsigned n) {
    __m512i pair;
    if constexpr (near) {
        pair = nearPairs(data, lanes, n);
    } else {
        pair = farPairs(data, lanes, n);
    }
    // The multiplies read the low 32 bits of each lane as signed numbers.
    const __m512i s0 = _mm512_srai_epi32(_mm512_slli_epi32(pair, 16), 16);
    const __m512i s1 = _mm512_srai_epi32(pair, 16);
    const __m512i h = _mm512_srli_epi32(lanes.pos, 1);
    const __m512i hd = _mm512_mul_epi32(h, _mm512_sub_epi32(s1, s0));
    const __m512i minusS0Scaled = _mm512_mul_epi32(s0, _mm512_set1_epi64(0x80000000));  // s0 * -2^31
    const __m512i v = _mm512_sub_epi64(hd, minusS0Scaled);
    return _mm512_sub_pd(_mm512_castsi512_pd(_mm512_add_epi64(v, _mm512_set1_epi64(kMagicBits))), _mm512_set1_pd(kMagic));
}

// Adds frames 0..3 times gainsLow (left, right, ...) and frames 4..7 times gainsHigh to the pairs
// whose floats are in `floats`.
inline void accumulate(float* out, __m512d v, __m512d gainsLow, __m512d gainsHigh, __mmask16 floats) {
    const __m512d vLow = _mm512_unpacklo_pd(v, v);
    const __m512d vHigh = _mm512_unpackhi_pd(v, v);
    if (floats == 0xFFFF) {
        const __m512d sumLow = _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(out)), _mm512_mul_pd(vLow, gainsLow));
        const __m512d sumHigh = _mm512_add_pd(_mm512_cvtps_pd(_mm256_loadu_ps(out + 8)), _mm512_mul_pd(vHigh, gainsHigh));
        _mm256_storeu_ps(out, _mm512_cvtpd_ps(sumLow));
        _mm256_storeu_ps(out + 8, _mm512_cvtpd_ps(sumHigh));
        return;
    }
    const __m512 acc = _mm512_maskz_loadu_ps(floats, out);
    const __m512d sumLow = _mm512_add_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(acc)), _mm512_mul_pd(vLow, gainsLow));
    const __m512d sumHigh =
        _mm512_add_pd(_mm512_cvtps_pd(_mm512_extractf32x8_ps(acc, 1)), _mm512_mul_pd(vHigh, gainsHigh));
    const __m512 result = _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(sumLow)), _mm512_cvtpd_ps(sumHigh), 1);
    _mm512_mask_storeu_ps(out, floats, result);
}

inline __mmask16 floatsOf(unsigned frames) { return static_cast<__mmask16>((1u << (2 * frames)) - 1); }

template <bool near>
void steadyLoop(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double gL, double gR) {
    const double left = gL * kWeightScale;
    const double right = gR * kWeightScale;
    const __m512d gains = _mm512_setr_pd(left, right, left, right, left, right, left, right);
    Lanes lanes = lanesFor(pos, step);
    for (uint64_t passes = c >> 3; passes != 0; --passes) {
        accumulate(out, interpolate<near>(data, lanes, 8), gains, gains, 0xFFFF);
        nextPass(lanes);
        out += 16;
    }
    if (const unsigned rest = c & 7; rest != 0) accumulate(out, interpolate<near>(data, lanes, rest), gains, gains, floatsOf(rest));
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

template <bool near>
void rampLoop(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double* gains, double stepL,
              double stepR) {
    const __m128d scale = _mm_set1_pd(kWeightScale);
    __m128d g = _mm_mul_pd(_mm_loadu_pd(gains), scale);
    const __m128d steps = _mm_mul_pd(_mm_setr_pd(stepL, stepR), scale);
    Lanes lanes = lanesFor(pos, step);
    for (uint64_t passes = c >> 3; passes != 0; --passes) {
        const PassGains pass = passGains(g, steps);
        accumulate(out, interpolate<near>(data, lanes, 8), pass.low, pass.high, 0xFFFF);
        g = pass.next;
        nextPass(lanes);
        out += 16;
    }
    if (const unsigned rest = c & 7; rest != 0) {
        const PassGains pass = passGains(g, steps);
        accumulate(out, interpolate<near>(data, lanes, rest), pass.low, pass.high, floatsOf(rest));
        // The gains after the last frame mixed, from the same chain.
        for (unsigned i = 0; i < rest; ++i) g = _mm_add_pd(g, steps);
    }
    _mm_storeu_pd(gains, _mm_mul_pd(g, _mm_set1_pd(kUnscale)));
}

using Loops = NearFarKernel<kNearStep, steadyLoop<true>, steadyLoop<false>, rampLoop<true>, rampLoop<false>>;
constexpr MixKernel kernel{"avx512", Loops::steady, Loops::ramp};

}  // namespace

const MixKernel* const avx512MixKernel = &kernel;

}  // namespace gf

