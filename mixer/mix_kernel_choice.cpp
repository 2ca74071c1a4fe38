#include "mixer/mix_kernel_choice.h"

#include "mixer/mix_kernel.h"

namespace gf {

namespace {

// The kernels this build has. The SSE2 file is built with the same flags as this one, so it has its
// kernel where the baseline has SSE2; the wider ones are built where mixer/CMakeLists.txt says.
// A kernel this build lacks is never named here, so its file need not define it.
#if defined(__SSE2__)
constexpr bool kHasSse2 = true;
#else
constexpr bool kHasSse2 = false;
#endif
constexpr bool kHasAvx2 = GF_MIX_KERNEL_AVX2;
constexpr bool kHasAvx512 = GF_MIX_KERNEL_AVX512;

const MixKernel* kernelOf(MixKernelId id) {
    switch (id) {
        case MixKernelId::scalar:
#if defined(__x86_64__) && defined(GF_NO_WIDE_MIX_KERNELS)
            // Every x86-64 processor runs the SSE2 set, which gives the same floats: a build
            // for size leaves the plain one out.
            return nullptr;
#else
            return scalarMixKernel;
#endif
        case MixKernelId::sse2:
            if constexpr (kHasSse2) return sse2MixKernel;
            break;
        case MixKernelId::avx2:
            if constexpr (kHasAvx2) return avx2MixKernel;
            break;
        case MixKernelId::avx512:
            if constexpr (kHasAvx512) return avx512MixKernel;
            break;
    }
    return nullptr;
}

// What the processor (and the system, which must save the wider registers) supports.
bool processorRuns(MixKernelId id) {
#if defined(__x86_64__) && defined(GF_NO_WIDE_MIX_KERNELS)
    // Built without the wider kernels: SSE2 is part of x86-64 itself, so there is nothing to
    // ask the processor (and the size of its detection is saved).
    return id == MixKernelId::scalar || id == MixKernelId::sse2;
#elif defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();  // this may run before the constructors that would otherwise do it
    switch (id) {
        case MixKernelId::scalar: return true;
        case MixKernelId::sse2: return __builtin_cpu_supports("sse2");
        case MixKernelId::avx2: return __builtin_cpu_supports("avx2");
        case MixKernelId::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx2");
    }
    return false;
#else
    return id == MixKernelId::scalar;
#endif
}

#if defined(__x86_64__) && defined(GF_NO_WIDE_MIX_KERNELS)
// Known when it is built: no code runs at start to pick it.
constexpr MixKernelId bestId = MixKernelId::sse2;
#else
MixKernelId pickBest() {
    MixKernelId best = MixKernelId::scalar;
    for (const MixKernelId id : kMixKernelIds)
        if (mixKernelRuns(id)) best = id;
    return best;
}

const MixKernelId bestId = pickBest();
#endif
MixKernelId currentId = bestId;

}  // namespace

// Picked during static initialisation, before anything can mix.
const MixKernel* activeMixKernel = kernelOf(bestId);

const char* mixKernelName(MixKernelId id) {
    switch (id) {
        case MixKernelId::scalar: return "scalar";
        case MixKernelId::sse2: return "sse2";
        case MixKernelId::avx2: return "avx2";
        case MixKernelId::avx512: return "avx512";
    }
    return "unknown";
}

bool mixKernelRuns(MixKernelId id) { return kernelOf(id) != nullptr && processorRuns(id); }

MixKernelId bestMixKernel() { return bestId; }

MixKernelId currentMixKernel() { return currentId; }

bool useMixKernel(MixKernelId id) {
    if (!mixKernelRuns(id)) return false;
    currentId = id;
    activeMixKernel = kernelOf(id);
    return true;
}

}  // namespace gf
