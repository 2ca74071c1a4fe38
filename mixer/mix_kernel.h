// The voice mixer's inner loops, one set per instruction set. Every set computes exactly the same
// floats as the plain one-frame loop: the rounded double operations of the gains and the output
// sums in the same order, no fused multiply-add. The vector sets differ in how many frames a pass
// handles and in how they get the interpolated value, which they compute exactly in integers
// (the two double operations it takes in the plain loop never round).
//
// The files that define the wider sets are the only ones built for those instruction sets, and
// they share no inline code with the rest: a copy built for AVX2 must never be picked by the linker
// for code that runs on a processor without it.
#pragma once

#include <cstdint>

namespace gf {

// Both kernels mix c >= 1 frames of a segment in which nothing happens: no loop boundary, no ramp
// end, no span end. `pos` is the 32.32 read position with bit 0 clear (the weight ignores bit 0);
// `step` is the advance per frame with bit 0 clear, as a two's complement when playing backward,
// so frame j reads at pos + j * step. Frame j is added to the pair out[2j], out[2j + 1].
struct MixKernel {
    const char* name;
    // Fixed gains gL and gR on every frame.
    void (*steady)(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double gL, double gR);
    // Running gains: gains[0] (left) and gains[1] (right) for the first frame, growing by stepL and
    // stepR after every frame, one double add each; on return they hold the gains after the last one.
    void (*ramp)(float* out, const int16_t* data, uint64_t pos, uint64_t step, uint64_t c, double* gains,
                 double stepL, double stepR);
};

// Defined by the kernel files this build has (mix_kernel_choice.cpp knows which): not for a
// processor family without the instruction set, a compiler without it, or a build for size.
extern const MixKernel* const scalarMixKernel;
extern const MixKernel* const sse2MixKernel;
extern const MixKernel* const avx2MixKernel;
extern const MixKernel* const avx512MixKernel;

// The kernel mixVoices runs; set once at start-up to the widest one the processor runs.
extern const MixKernel* activeMixKernel;

}  // namespace gf
