// mixVoices over one 884-frame chunk with 1 to 64 active voices, and each kernel this processor
// runs against the plain one-frame-at-a-time reference on the same voices, chunk by chunk in the
// same run. Items are voice-frames; "realtime" is seconds of 44100 Hz output mixed per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "mixer/mix_kernel_choice.h"
#include "mixer/voice.h"
#include "song/song.h"
#include "tools/fixtures/reference_mixer.h"

namespace gf {
namespace {

constexpr int32_t kChunkFrames = 884;
constexpr uint32_t kFrames = 20000;
constexpr uint64_t kOne = uint64_t{1} << 32;

// Voice kinds in turn: forward loop, ping-pong loop, ramping, high pitch.
enum Kind { forwardLoop, pingPongLoop, ramping, highPitch, kindCount };

class BenchSample {
public:
    BenchSample(uint8_t loopType, uint32_t loopStart, uint32_t loopLength) {
        std::mt19937 rng(loopType);
        sample_.data = allocSampleFrames(kFrames * 2);
        for (uint32_t i = 0; i < kFrames; ++i)
            sample_.data[i] = static_cast<int16_t>(std::uniform_int_distribution<int>(-20000, 20000)(rng));
        sample_.length = kFrames;
        sample_.loopType = loopType;
        sample_.loopStart = loopStart;
        sample_.loopLength = loopLength;
        const uint32_t end = loopStart + loopLength;
        sample_.data[end] = loopType == kLoopForward ? sample_.data[loopStart] : sample_.data[end - 1];
        sample_.data[-1] = sample_.data[0];
    }
    ~BenchSample() { freeSampleFrames(sample_.data); }
    BenchSample(const BenchSample&) = delete;
    BenchSample& operator=(const BenchSample&) = delete;
    const Sample* get() const { return &sample_; }

private:
    Sample sample_{};
};

bool isRamping(int voice, Kind only) { return only == ramping || (only == kindCount && voice % kindCount == ramping); }

void setUpVoices(int count, Kind only, const BenchSample& forward, const BenchSample& pingPong) {
    resetVoices(44100);
    for (int i = 0; i < count; ++i) {
        const Kind kind = only == kindCount ? static_cast<Kind>(i % kindCount) : only;
        Voice& v = voiceTable[i];
        v.sample = kind == pingPongLoop ? pingPong.get() : forward.get();
        v.direction = 1;
        v.position = static_cast<uint32_t>(i * 97);
        v.leftTarget = 40 + i;
        v.rightTarget = 200 - i;
        v.lastLeftTarget = v.leftTarget;
        v.lastRightTarget = v.rightTarget;
        v.leftGain = v.leftTarget * 256;
        v.rightGain = v.rightTarget * 256;
        // Steps around middle C and a fifth above, with fractions that exercise every bit.
        v.step = kOne * 8363 / 44100 * (2 + i % 5) + static_cast<uint64_t>(i) * 12345;
        if (kind == highPitch) v.step = kOne * 7 + 0x9E3779B9u;
    }
}

// Every chunk new targets for the ramping voices, as a tick would set them.
void newTargets(Voice* voices, int count, Kind only, bool flip) {
    for (int i = 0; i < count; ++i)
        if (isRamping(i, only)) voices[i].leftTarget = flip ? 20 : 230;
}

void setRates(benchmark::State& state, int voices, double kernelSeconds) {
    const auto frames = static_cast<double>(state.iterations()) * kChunkFrames;
    state.SetItemsProcessed(static_cast<int64_t>(frames) * voices);
    if (kernelSeconds > 0) {
        state.counters["realtime"] = frames / 44100.0 / kernelSeconds;
    } else {
        state.counters["realtime"] = benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
    }
}

// The kernel picked at start-up.
void mix(benchmark::State& state, int voices, Kind only) {
    const BenchSample forward(kLoopForward, 1000, 15000);
    const BenchSample pingPong(kLoopPingPong, 3000, 9000);
    setUpVoices(voices, only, forward, pingPong);
    std::vector<float> out(2 * kChunkFrames, 0.0f);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        newTargets(voiceTable, voices, only, flip);
        mixVoices(out.data(), kChunkFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setRates(state, voices, 0);
    resetVoices(44100);
}

void BM_MixVoices(benchmark::State& state) { mix(state, static_cast<int>(state.range(0)), kindCount); }
BENCHMARK(BM_MixVoices)->Arg(1)->Arg(8)->Arg(32)->Arg(64);

// 64 voices all of one kind, to see what each costs.
void BM_MixVoicesOfOneKind(benchmark::State& state) { mix(state, 64, static_cast<Kind>(state.range(0))); }
BENCHMARK(BM_MixVoicesOfOneKind)->ArgName("kind")->DenseRange(0, kindCount - 1);

// Processor time of this thread: other work on a busy machine does not count against either side.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One kernel and the plain reference take turns on the same voices, one chunk each, so that both
// see the same machine. Times are the thread's processor time. The time reported is the kernel's;
// "reference" is the reference's voice-frames per second and "ratio" how many times faster the
// kernel is. The best chunk of each says more on a busy machine: "best" is the kernel's
// voice-frames per second in its fastest chunk, "best_ratio" the reference's fastest chunk time
// over the kernel's.
void kernelAgainstReference(benchmark::State& state, MixKernelId kernel, int voices) {
    const MixKernelId before = currentMixKernel();
    useMixKernel(kernel);
    const BenchSample forward(kLoopForward, 1000, 15000);
    const BenchSample pingPong(kLoopPingPong, 3000, 9000);
    setUpVoices(voices, kindCount, forward, pingPong);
    std::vector<Voice> reference(voiceTable, voiceTable + kMixedVoices);
    std::vector<float> out(2 * kChunkFrames, 0.0f);
    std::vector<float> expected(2 * kChunkFrames, 0.0f);
    double kernelSeconds = 0;
    double referenceSeconds = 0;
    double kernelBest = 1e9;
    double referenceBest = 1e9;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        newTargets(voiceTable, voices, kindCount, flip);
        newTargets(reference.data(), voices, kindCount, flip);
        std::fill(out.begin(), out.end(), 0.0f);
        std::fill(expected.begin(), expected.end(), 0.0f);
        const double start = threadSeconds();
        mixVoices(out.data(), kChunkFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        const double middle = threadSeconds();
        test::referenceMix(reference.data(), kMixedVoices, expected.data(), kChunkFrames, rampLength, invRampLength);
        benchmark::DoNotOptimize(expected.data());
        benchmark::ClobberMemory();
        const double end = threadSeconds();
        const double seconds = middle - start;
        const double referenceTime = end - middle;
        state.SetIterationTime(seconds);
        kernelSeconds += seconds;
        referenceSeconds += referenceTime;
        kernelBest = std::min(kernelBest, seconds);
        referenceBest = std::min(referenceBest, referenceTime);
    }
    if (out != expected) state.SkipWithError("the kernel and the reference mixed different floats");
    const double voiceFrames = static_cast<double>(state.iterations()) * kChunkFrames * voices;
    setRates(state, voices, kernelSeconds);
    state.counters["reference"] = voiceFrames / referenceSeconds;
    state.counters["ratio"] = referenceSeconds / kernelSeconds;
    state.counters["best"] = kChunkFrames * voices / kernelBest;
    state.counters["best_ratio"] = referenceBest / kernelBest;
    state.SetLabel(mixKernelName(kernel));
    useMixKernel(before);
    resetVoices(44100);
}

// One benchmark per kernel this processor runs.
const bool registered = [] {
    for (const MixKernelId id : kMixKernelIds) {
        if (!mixKernelRuns(id)) continue;
        for (const int voices : {8, 64}) {
            const std::string name = std::string("BM_KernelAgainstReference/") + mixKernelName(id) + "/voices:" +
                                     std::to_string(voices);
            benchmark::RegisterBenchmark(name.c_str(), kernelAgainstReference, id, voices)->UseManualTime();
        }
    }
    return true;
}();

}  // namespace
}  // namespace gf
