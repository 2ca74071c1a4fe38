// AVX2 kernels: four frames a pass, in 64-bit lanes.
//
// The interpolation is done exactly in integers. With w = h * 2^-31 (h the top 31 bits of the
// fraction) and d = s1 - s0, the product w * d has at most 48 significant bits and s0 + w * d is
// N * 2^-31 with N = s0 * 2^31 + h * d, an integer below 2^49: both double operations of the
// one-frame loop are exact, so its v is exactly N * 2^-31. N comes from two 32 x 32 -> 64-bit
// multiplies and turns into a double without a conversion instruction (the magic-number trick,
// exact below 2^51); the factor 2^-31 moves into the gains (v * g = N * (g * 2^-31), the same real
// number, so the same rounded product). The running gains of a ramp are carried scaled the same way:
// scaling by a power of two commutes with every rounded add (nothing comes near the subnormals).
// Each output pair is then widened, added to and rounded back as in the one-frame loop.
#include "mixer/mix_kernel.h"

#include <immintrin.h>

#include "mixer/mix_kernel_vector.h"

namespace gf {

namespace {

// Steps below this many frames keep the four frames of a pass and the frames after them within an
// 8-frame window: 3 steps span at most 6 frames, and the interpolation reads one more.
constexpr uint64_t kNearStep = uint64_t{2} << 32;

// The four positions of a pass in 64-bit lanes, in the frame order 0, 2, 1, 3 that accumulate
// wants, and the first one on its own.
struct Lanes {
    __m256i pos;
    uint64_t first;
    uint64_t step;
};

inline Lanes lanesFor(uint64_t pos, uint64_t step) {
    const auto p = static_cast<long long>(pos);
    const auto s = static_cast<long long>(step);
    return {_mm256_setr_epi64x(p, p + 2 * s, p + s, p + 3 * s), pos, step};
}

inline void nextPass(Lanes& lanes) {
    lanes.pos = _mm256_add_epi64(lanes.pos, _mm256_set1_epi64x(static_cast<long long>(4 * lanes.step)));
    lanes.first += 4 * lanes.step;
}

// Frames i and i + 1 of each lane's frame, in the lane's low 32 bits, for a step below kNearStep:
// one load of the 8-frame window from the lowest frame read and one byte shuffle. The window may
// reach up to 6 frames past the last frame read, past the loop end into the sample's zeroed tail
// bytes, which are there for such reads (a voice only plays samples laid out by the loader).
inline __m256i nearPairs(const int16_t* data, const Lanes& lanes) {
    const bool forward = static_cast<int64_t>(lanes.step) >= 0;
    const uint64_t lowest = forward ? lanes.first : lanes.first + 3 * lanes.step;
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(lowest >> 32));
    const __m256i window = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + low)));
    // Twice the frame's place in the window, in the high 32 bits of each lane (whole part minus low).
    const __m256i twice = _mm256_slli_epi32(_mm256_sub_epi32(lanes.pos, _mm256_set1_epi64x(int64_t{low} * (int64_t{1} << 32))), 1);
    // Bytes 2r .. 2r + 3 of the window to bytes 0..3 of the lane, zero to bytes 4..7.
    constexpr char z = -128;
    const __m256i spread = _mm256_shuffle_epi8(
        twice, _mm256_setr_epi8(4, 4, 4, 4, z, z, z, z, 12, 12, 12, 12, z, z, z, z, 4, 4, 4, 4, z, z, z, z, 12, 12, 12,
                                12, z, z, z, z));
    const __m256i control = _mm256_add_epi8(
        spread, _mm256_setr_epi8(0, 1, 2, 3, z, z, z, z, 0, 1, 2, 3, z, z, z, z, 0, 1, 2, 3, z, z, z, z, 0, 1, 2, 3, z, z,
                                 z, z));
    return _mm256_shuffle_epi8(window, control);
}

// The same for any step: four plain loads, which beat a gather instruction on the processors at hand.
inline __m256i farPairs(const int16_t* data, const Lanes& lanes) {
    const uint64_t p = lanes.first;
    const uint64_t s = lanes.step;
    __m128i pair = _mm_cvtsi32_si128(loadPair(data, p));
    pair = _mm_insert_epi32(pair, loadPair(data, p + 2 * s), 1);
    pair = _mm_insert_epi32(pair, loadPair(data, p + s), 2);
    pair = _mm_insert_epi32(pair, loadPair(data, p + 3 * s), 3);
    return _mm256_cvtepu32_epi64(pair);
}

// v * 2^31 of each lane's frame, exactly.
template <bool near>
inline __m256d interpolate(const int16_t* data, const Lanes& lanes) {
    __m256i pair;
    if constexpr (near) {
        pair = nearPairs(data, lanes);
    } else {
        pair = farPairs(data, lanes);
    }
    // The multiplies read the low 32 bits of each lane as signed numbers.
    const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16);
    const __m256i s1 = _mm256_srai_epi32(pair, 16);
    const __m256i h = _mm256_srli_epi32(lanes.pos, 1);
    const __m256i hd = _mm256_mul_epi32(h, _mm256_sub_epi32(s1, s0));
    const __m256i minusS0Scaled = _mm256_mul_epi32(s0, _mm256_set1_epi64x(0x80000000));  // s0 * -2^31
    const __m256i n = _mm256_sub_epi64(hd, minusS0Scaled);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(n, _mm256_set1_epi64x(kMagicBits))), _mm256_set1_pd(kMagic));
}

// Adds frames 0 and 1 times gains01 (left, right, left, right) and frames 2 and 3 times gains23,
// from their values in the order 0, 2, 1, 3: so each pair of frames comes from one in-lane unpack.
inline void accumulate(float* out, __m256d v, __m256d gains01, __m256d gains23) {
    const __m256d v01 = _mm256_unpacklo_pd(v, v);
    const __m256d v23 = _mm256_unpackhi_pd(v, v);
    const __m256d sum01 = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out)), _mm256_mul_pd(v01, gains01));
    const __m256d sum23 = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out + 4)), _mm256_mul_pd(v23, gains23));
    _mm_storeu_ps(out, _mm256_cvtpd_ps(sum01));
    _mm_storeu_ps(out + 4, _mm256_cvtpd_ps(sum23));
}

template <bool near>
void steadyLoop(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double gL, double gR) {
    const __m256d scaled = _mm256_setr_pd(gL * kWeightScale, gR * kWeightScale, gL * kWeightScale, gR * kWeightScale);
    Lanes lanes = lanesFor(pos, step);
    for (uint64_t passes = c >> 2; passes != 0; --passes) {
        accumulate(out, interpolate<near>(data, lanes), scaled, scaled);
        nextPass(lanes);
        out += 8;
    }
    pos += (c & ~uint64_t{3}) * step;
    const __m128d gains = _mm_setr_pd(gL, gR);
    for (uint64_t i = c & 3; i != 0; --i) {
        mixFrame(out, data, pos, gains);
        pos += step;
        out += 2;
    }
}

// The running gains are one chain of double adds, frame after frame, as in the one-frame loop; the
// four frames' gains are taken from it along the way.
template <bool near>
void rampLoop(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double* gains, double stepL,
              double stepR) {
    const __m128d scale = _mm_set1_pd(kWeightScale);
    __m128d g = _mm_mul_pd(_mm_loadu_pd(gains), scale);
    __m128d steps = _mm_mul_pd(_mm_setr_pd(stepL, stepR), scale);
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
    g = _mm_mul_pd(g, _mm_set1_pd(kUnscale));
    steps = _mm_setr_pd(stepL, stepR);
    pos += (c & ~uint64_t{3}) * step;
    for (uint64_t i = c & 3; i != 0; --i) {
        mixFrame(out, data, pos, g);
        g = _mm_add_pd(g, steps);
        pos += step;
        out += 2;
    }
    _mm_storeu_pd(gains, g);
}

using Loops = NearFarKernel<kNearStep, steadyLoop<true>, steadyLoop<false>, rampLoop<true>, rampLoop<false>>;
constexpr MixKernel kernel{"avx2", Loops::steady, Loops::ramp};

}  // namespace

const MixKernel* const avx2MixKernel = &kernel;

}  // namespace gf

