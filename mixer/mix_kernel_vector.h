// What the vector kernel files share: the scaling of their exact integer interpolation, and the
// kernel record made of a near-step and a far-step loop. Everything here has internal linkage, so
// each kernel file compiles its own copy for its own instruction set (mix_kernel.h says why no
// copy may be shared).
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "mixer/mix_kernel.h"

namespace gf {

namespace {

constexpr double kWeightScale = 0x1p-31;  // the weight uses the top 31 bits of the fraction
constexpr double kUnscale = 0x1p31;
// 2^52 + 2^51: added to an integer below 2^51 in magnitude as bits, then subtracted as a double.
constexpr long long kMagicBits = 0x4338000000000000;
constexpr double kMagic = 0x1.8p52;

inline int32_t wholeOf(uint64_t pos) { return static_cast<int32_t>(static_cast<uint32_t>(pos >> 32)); }

// Frames i and i + 1 as one 32-bit word.
inline int32_t loadPair(const int16_t* data, uint64_t pos) {
    int32_t bits;
    __builtin_memcpy(&bits, data + wholeOf(pos), sizeof bits);
    return bits;
}

// One frame on its own, as the one-frame loop mixes it: out pair += v * gains, each lane a double
// multiply and add rounded to float.
inline void mixFrame(float* out, const int16_t* data, uint64_t pos, __m128d gains) {
    const int16_t* at = data + wholeOf(pos);
    const double s0 = at[0];
    const double s1 = at[1];
    const double w = static_cast<double>(static_cast<uint32_t>(pos) >> 1) * kWeightScale;
    const double v = s0 + w * (s1 - s0);
    const __m128d sum = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)));
    const __m128d acc = _mm_add_pd(_mm_cvtps_pd(_mm_castpd_ps(sum)), _mm_mul_pd(_mm_set1_pd(v), gains));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(acc)));
}

using SteadyLoop = decltype(MixKernel::steady);
using RampLoop = decltype(MixKernel::ramp);

// Whether a step, forward or backward (two's complement), is shorter than `nearStep`.
constexpr bool isNearStep(uint64_t step, uint64_t nearStep) {
    return static_cast<int64_t>(step) >= 0 ? step < nearStep : uint64_t{0} - step < nearStep;
}

// A kernel whose loops come in two builds: one for steps below `nearStep`, whose pass reads one
// window of frames, and one that reads every frame on its own.
template <uint64_t nearStep, SteadyLoop steadyNear, SteadyLoop steadyFar, RampLoop rampNear, RampLoop rampFar>
struct NearFarKernel {
    static void steady(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double gL,
                       double gR) {
        if (isNearStep(step, nearStep)) {
            steadyNear(out, data, pos, step, c, gL, gR);
        } else {
            steadyFar(out, data, pos, step, c, gL, gR);
        }
    }

    static void ramp(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double* gains,
                     double stepL, double stepR) {
        if (isNearStep(step, nearStep)) {
            rampNear(out, data, pos, step, c, gains, stepL, stepR);
        } else {
            rampFar(out, data, pos, step, c, gains, stepL, stepR);
        }
    }
};

}  // namespace

}  // namespace gf
