// mixVoices over one 884-frame chunk with 1 to 64 active voices. Items are voice-frames; the
// "realtime" counter is seconds of 44100 Hz output mixed per second of processor time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mixer/voice.h"
#include "song/song.h"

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

void mix(benchmark::State& state, int voices, Kind only) {
    const BenchSample forward(kLoopForward, 1000, 15000);
    const BenchSample pingPong(kLoopPingPong, 3000, 9000);
    setUpVoices(voices, only, forward, pingPong);
    std::vector<float> out(2 * kChunkFrames, 0.0f);
    int32_t flip = 0;
    for (auto _ : state) {
        // Every chunk new targets for the ramping voices, as a tick would set them.
        flip ^= 1;
        for (int i = 0; i < voices; ++i)
            if (only == ramping || (only == kindCount && i % kindCount == ramping))
                voiceTable[i].leftTarget = flip != 0 ? 20 : 230;
        mixVoices(out.data(), kChunkFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const auto frames = static_cast<double>(state.iterations()) * kChunkFrames;
    state.SetItemsProcessed(static_cast<int64_t>(frames) * voices);
    state.counters["realtime"] = benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
    resetVoices(44100);
}

void BM_MixVoices(benchmark::State& state) { mix(state, static_cast<int>(state.range(0)), kindCount); }
BENCHMARK(BM_MixVoices)->Arg(1)->Arg(8)->Arg(32)->Arg(64);

// 64 voices all of one kind, to see what each costs.
void BM_MixVoicesOfOneKind(benchmark::State& state) { mix(state, 64, static_cast<Kind>(state.range(0))); }
BENCHMARK(BM_MixVoicesOfOneKind)->ArgName("kind")->DenseRange(0, kindCount - 1);

}  // namespace
}  // namespace gf
