// Plain kernels: one frame at a time (two a pass without a ramp), for processors without a vector
// set of their own here and as the baseline the others are measured against.
#include "mixer/mix_kernel.h"

namespace gf {

namespace {

constexpr double kWeightScale = 0x1p-31;  // the weight uses the top 31 bits of the fraction

void mixFrame(float* out, const int16_t* data, uint64_t pos, double gL, double gR) {
    const int16_t* at = data + static_cast<int32_t>(static_cast<uint32_t>(pos >> 32));
    const double s0 = at[0];
    const double s1 = at[1];
    const double w = static_cast<double>(static_cast<uint32_t>(pos) >> 1) * kWeightScale;
    const double v = s0 + w * (s1 - s0);
    out[0] = static_cast<float>(static_cast<double>(out[0]) + v * gL);
    out[1] = static_cast<float>(static_cast<double>(out[1]) + v * gR);
}

void steady(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double gL, double gR) {
    for (uint64_t pairs = c >> 1; pairs != 0; --pairs) {
        mixFrame(out, data, pos, gL, gR);
        mixFrame(out + 2, data, pos + step, gL, gR);
        pos += 2 * step;
        out += 4;
    }
    if ((c & 1) != 0) mixFrame(out, data, pos, gL, gR);
}

void ramp(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double* gains, double stepL,
          double stepR) {
    double left = gains[0];
    double right = gains[1];
    for (uint64_t i = c; i != 0; --i) {
        mixFrame(out, data, pos, left, right);
        left += stepL;
        right += stepR;
        pos += step;
        out += 2;
    }
    gains[0] = left;
    gains[1] = right;
}

constexpr MixKernel kernel{"scalar", steady, ramp};

}  // namespace

const MixKernel* const scalarMixKernel = &kernel;

}  // namespace gf
