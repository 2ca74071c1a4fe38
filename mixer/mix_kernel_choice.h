// Which inner loops the voice mixer runs. The widest set the processor runs is picked once at
// start-up; tests and benchmarks may pick another to compare them.
#pragma once

#include <cstdint>

namespace gf {

enum class MixKernelId : uint8_t { scalar, sse2, avx2, avx512 };

inline constexpr MixKernelId kMixKernelIds[] = {MixKernelId::scalar, MixKernelId::sse2, MixKernelId::avx2,
                                                MixKernelId::avx512};

const char* mixKernelName(MixKernelId id);

// True when this build has the kernel and this processor can run it.
bool mixKernelRuns(MixKernelId id);

// The kernel picked at start-up.
MixKernelId bestMixKernel();

// The kernel mixVoices runs now.
MixKernelId currentMixKernel();

// Makes mixVoices run the kernel; false, changing nothing, when it cannot run here. Only between
// calls of mixVoices, on the thread that mixes.
bool useMixKernel(MixKernelId id);

}  // namespace gf
