#include <cmath>
#include <cstring>

#include "mixer/mix_kernel.h"
#include "mixer/voice.h"
#include "song/song_features.h"

namespace gf {

Voice voiceTable[kVoiceCount];
int32_t rampLength = 0;
float invRampLength = 0.0f;

namespace {

// Stored constants are single precision; the arithmetic around them is double.
constexpr float kInv255 = 1.0f / 255.0f;
constexpr float kInv256 = 1.0f / 256.0f;
constexpr double kGainScale = 255.0 * 256.0;
constexpr uint64_t kClearBit0 = ~uint64_t{1};
constexpr uint64_t kNever = ~uint64_t{0};

enum class LoopKind { none, forward, pingPong };

// The AVX2 kernel reads its frames from 8-frame windows that may reach 7 frames past the loop end.
static_assert(kSampleTailBytes >= 8 * sizeof(int16_t));

// Rounds to single precision. GCC 12's SLP vectoriser would drop the rounding where left and right
// are rounded side by side, so this file is built without it (see CMakeLists.txt).
inline float toSingle(double value) { return static_cast<float>(value); }

// The position is one 32.32 fixed-point number; its whole part is a signed frame index, so the
// frame before frame 0 (a copy of frame 0 in the sample's lead bytes) is index -1.
inline int32_t wholeOf(uint64_t pos) { return static_cast<int32_t>(static_cast<uint32_t>(pos >> 32)); }

// Reads ignore bit 0 of the position (the weight uses the top 31 fraction bits), and clearing it
// before every step means the cleared position advances by the step with bit 0 cleared. The
// kernels therefore run on that even position with one add a frame, and bit 0 is put back after.
inline uint64_t evenStep(uint64_t inc) { return inc & kClearBit0; }

// The position after c frames, mixed or not.
inline uint64_t advancePosition(uint64_t pos, uint64_t inc, uint64_t c) {
    if (c == 0) return pos;
    return (pos & kClearBit0) + c * evenStep(inc) + (inc & 1);
}

// Output frames still read before the position reaches the boundary it plays towards. Distance
// and step keep 24 fraction bits each; all counts are 64-bit and the whole step is used, so a
// very high step still stops in time. A position on or past its boundary has reached it.
uint64_t framesToBoundary(uint64_t pos, uint64_t step, int64_t start, int64_t end, bool forward) {
    const int64_t whole = wholeOf(pos);
    const uint32_t fraction = static_cast<uint32_t>(pos);
    int64_t distance;  // frames with 24 fraction bits, truncated
    if (forward) {
        const int64_t wholeDistance = end - whole;
        if (wholeDistance <= 0) return 0;
        distance = wholeDistance * (int64_t{1} << 24) - static_cast<int64_t>((uint64_t{fraction} + 255) >> 8);
    } else {
        const int64_t wholeDistance = whole - start;
        if (wholeDistance < 0 || (wholeDistance == 0 && fraction == 0)) return 0;
        distance = wholeDistance * (int64_t{1} << 24) + static_cast<int64_t>(fraction >> 8);
    }
    const uint64_t stepCut = step >> 8;
    if (stepCut == 0) return kNever;  // below 2^-24 frame per frame: never within a span
    return (static_cast<uint64_t>(distance) + stepCut - 1) / stepCut;
}

// Forward loop: back by whole loop lengths until below the loop end. Played backward (only a
// voice set up by hand does that) it wraps the other way, up to the loop start.
uint64_t wrapForward(uint64_t pos, int64_t start, int64_t end, int64_t length, bool forward) {
    int64_t whole = wholeOf(pos);
    if (forward) {
        whole -= length;
        if (whole >= end) whole -= length * ((whole - end) / length + 1);
    } else {
        whole += length;
        if (whole < start) whole += length * ((start - whole + length - 1) / length);
    }
    return (static_cast<uint64_t>(static_cast<uint32_t>(whole)) << 32) | static_cast<uint32_t>(pos);
}

// Ping-pong loop: reflect at the boundary passed, then alternately at the other one until inside.
// Relative to the loop start, a reflection at the end maps x to 2L - x - 2^-32 and one at the start
// maps x to -x - 2^-32; a pair of them moves x by 2L, so the alternation folds in one step.
uint64_t reflectPingPong(uint64_t pos, int64_t start, int64_t length, bool& forward) {
    int64_t whole = wholeOf(pos) - start;
    uint32_t fraction = static_cast<uint32_t>(pos);
    bool folding;
    if (forward) {
        whole = 2 * length - 1 - whole;
        fraction = ~fraction;
        forward = false;
        folding = whole < 0;
        if (folding) {
            whole = -whole - 1;
            fraction = ~fraction;
            forward = true;
        }
    } else {
        whole = -whole - 1;
        fraction = ~fraction;
        forward = true;
        folding = true;
    }
    if (folding && whole >= length) {
        whole %= 2 * length;
        if (whole >= length) {
            whole = 2 * length - 1 - whole;
            fraction = ~fraction;
            forward = false;
        }
    }
    const auto absolute = static_cast<uint32_t>(start + whole);
    return (uint64_t{absolute} << 32) | fraction;
}

inline int32_t roundGain(double gain) {
    // Nearest, ties to even (the default rounding mode); the low 32 bits of the 64-bit result.
    return static_cast<int32_t>(std::llrint(gain * kGainScale));
}

inline float rampStepFor(int32_t difference) {
    if (difference == 0) return 0.0f;
    return toSingle(static_cast<double>(difference) * kInv255 * invRampLength);
}

// Finds the ramp for the next segment; true while one runs.
bool prepareRamp(Voice& voice) {
    if (voice.rampFramesLeft > 0 && voice.leftTarget == voice.lastLeftTarget &&
        voice.rightTarget == voice.lastRightTarget)
        return true;
    voice.lastLeftTarget = voice.leftTarget;
    voice.lastRightTarget = voice.rightTarget;
    // The whole part of the 24.8 gains, shifted as unsigned.
    const int32_t dLeft = voice.leftTarget - static_cast<int32_t>(static_cast<uint32_t>(voice.leftGain) >> 8);
    const int32_t dRight = voice.rightTarget - static_cast<int32_t>(static_cast<uint32_t>(voice.rightGain) >> 8);
    voice.leftRampStep = rampStepFor(dLeft);
    voice.rightRampStep = rampStepFor(dRight);
    voice.rampFramesLeft = 0;
    if (dLeft == 0 && dRight == 0) return false;
    if (rampLength <= 0) {
        // No ramp length (output rates below 345): the gains jump to their targets.
        voice.leftGain = voice.leftTarget * 256;
        voice.rightGain = voice.rightTarget * 256;
        return false;
    }
    voice.rampFramesLeft = rampLength;
    return true;
}

inline double rampStartGain(int32_t gain) {
    return toSingle(static_cast<double>(gain) * kInv256 * kInv255);
}

inline double steadyGain(int32_t target) { return toSingle(static_cast<double>(target) * kInv255); }

void stopVoice(Voice& voice) {
    voice.sample = nullptr;
    voice.position = 0;
    voice.positionFraction = 0;
}

void mixVoice(const MixKernel& kernel, Voice& voice, float* out, int64_t frames) {
    const Sample& sample = *voice.sample;
    const int16_t* data = sample.data;
    LoopKind kind = LoopKind::none;
    if (data != nullptr && sample.loopLength != 0) {
        if ((sample.loopType & kLoopForward) != 0)
            kind = LoopKind::forward;
        else if (feature::pingPongLoop && (sample.loopType & kLoopPingPong) != 0)
            kind = LoopKind::pingPong;
    }
    const int64_t start = sample.loopStart;
    const int64_t length = sample.loopLength;
    const int64_t end = static_cast<uint32_t>(sample.loopStart + sample.loopLength);
    const uint64_t step = voice.step;

    uint64_t pos = (uint64_t{voice.position} << 32) | voice.positionFraction;
    // Only a ping-pong loop turns a voice backward.
    bool forward = !feature::pingPongLoop || voice.direction == 1;
    float* o = out;
    auto left = static_cast<uint64_t>(frames);
    for (;;) {
        uint64_t c = left;
        bool reached = false;
        // A sample without data has nothing to read: it ends at once.
        const uint64_t k = data == nullptr ? 0 : framesToBoundary(pos, step, start, end, forward);
        if (k <= c) {
            c = k;
            reached = true;
        }
        const bool ramp = prepareRamp(voice);
        if (ramp && static_cast<uint64_t>(voice.rampFramesLeft) < c) {
            c = static_cast<uint64_t>(voice.rampFramesLeft);
            reached = false;
        }
        const uint64_t inc = forward ? step : uint64_t{0} - step;
        if (ramp) {
            double gains[2] = {rampStartGain(voice.leftGain), rampStartGain(voice.rightGain)};
            if (c != 0) {
                kernel.ramp(o, data, pos & kClearBit0, evenStep(inc), c, gains, voice.leftRampStep,
                            voice.rightRampStep);
                pos = advancePosition(pos, inc, c);
            }
            voice.leftGain = roundGain(gains[0]);
            voice.rightGain = roundGain(gains[1]);
            voice.rampFramesLeft -= static_cast<int32_t>(c);
            if (voice.rampFramesLeft == 0) {
                voice.leftRampStep = 0.0f;
                voice.rightRampStep = 0.0f;
                voice.leftGain = voice.leftTarget * 256;
                voice.rightGain = voice.rightTarget * 256;
            }
        } else if (voice.leftTarget == 0 && voice.rightTarget == 0) {
            // Silence adds +0 or -0, which leaves every value of a cleared buffer as it is.
            pos = advancePosition(pos, inc, c);
        } else if (c != 0) {
            kernel.steady(o, data, pos & kClearBit0, evenStep(inc), c, steadyGain(voice.leftTarget),
                          steadyGain(voice.rightTarget));
            pos = advancePosition(pos, inc, c);
        }
        if (reached) {
            if (kind == LoopKind::none) {
                stopVoice(voice);
                return;
            }
            if (kind == LoopKind::forward) {
                pos = wrapForward(pos, start, end, length, forward);
            } else {
                pos = reflectPingPong(pos, start, length, forward);
                voice.direction = forward ? 1 : 2;
            }
        }
        left -= c;
        o += 2 * c;
        if (left == 0) break;
    }
    voice.position = static_cast<uint32_t>(pos >> 32);
    voice.positionFraction = static_cast<uint32_t>(pos);
}

}  // namespace

void resetVoices(uint32_t rate) {
    rampLength = static_cast<int32_t>(int64_t{rate} * 128 / 44100);
    std::memset(static_cast<void*>(voiceTable), 0, sizeof voiceTable);
    // Rates below 345 leave no ramp at all; gains then jump instead of dividing by zero.
    invRampLength = rampLength > 0 ? static_cast<float>(1.0 / rampLength) : 0.0f;
    for (int v = 0; v < kVoiceCount; ++v) {
        voiceTable[v].index = v;
        voiceTable[v].step = uint64_t{1} << 32;
    }
}

void mixVoices(float* out, int32_t frames) {
    if (frames < 1) return;
    const MixKernel& kernel = *activeMixKernel;
    for (int v = 0; v < kMixedVoices; ++v) {
        Voice& voice = voiceTable[v];
        if (voice.sample == nullptr) continue;
        mixVoice(kernel, voice, out, frames);
    }
}

}  // namespace gf
