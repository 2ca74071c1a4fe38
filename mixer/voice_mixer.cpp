#include <cmath>
#include <cstring>

#include "mixer/voice.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gf {

Voice voiceTable[kVoiceCount];
int32_t rampLength = 0;
float invRampLength = 0.0f;

namespace {

// Stored constants are single precision; the arithmetic around them is double.
constexpr float kInv255 = 1.0f / 255.0f;
constexpr float kInv256 = 1.0f / 256.0f;
constexpr double kWeightScale = 0x1p-31;  // the weight uses the top 31 bits of the fraction
constexpr double kGainScale = 255.0 * 256.0;
constexpr uint64_t kClearBit0 = ~uint64_t{1};
constexpr uint64_t kNever = ~uint64_t{0};

enum class LoopKind { none, forward, pingPong };

// Rounds to single precision so that it stays rounded: GCC 12's SLP vectoriser drops the rounding
// when it pairs two double -> float -> double round trips. The empty asm hides the float from it.
inline float toSingle(double value) {
    float single = static_cast<float>(value);
    asm("" : "+m"(single));
    return single;
}

// The position is one 32.32 fixed-point number; its whole part is a signed frame index, so the
// frame before frame 0 (a copy of frame 0 in the sample's lead bytes) is index -1.
inline int32_t wholeOf(uint64_t pos) { return static_cast<int32_t>(static_cast<uint32_t>(pos >> 32)); }

// Reads ignore bit 0 of the position (the weight uses the top 31 fraction bits), and clearing it
// before every step means the cleared position advances by the step with bit 0 cleared. The
// kernels therefore run on that even position with one add a frame and put bit 0 back at the end.
inline uint64_t evenStep(uint64_t inc) { return inc & kClearBit0; }

// The position after at least one frame, from the cleared position reached.
inline uint64_t finishPosition(uint64_t even, uint64_t inc) { return even + (inc & 1); }

// The position after c frames without mixing them.
inline uint64_t advancePosition(uint64_t pos, uint64_t inc, uint64_t c) {
    if (c == 0) return pos;
    return finishPosition((pos & kClearBit0) + c * evenStep(inc), inc);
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

#if defined(__SSE2__)

// Frames i and i + 1 as two int16 in the low 32 bits.
inline __m128i loadFramePair(const int16_t* data, uint64_t pos) {
    int32_t bits;
    std::memcpy(&bits, data + wholeOf(pos), sizeof bits);
    return _mm_cvtsi32_si128(bits);
}

inline __m128i halfFraction(uint64_t pos) {
    return _mm_cvtsi32_si128(static_cast<int32_t>(static_cast<uint32_t>(pos) >> 1));
}

// One frame: out pair += v * gains, each lane a double multiply and add rounded to float.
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

// Fixed gains, two frames a pass: both interpolations run side by side in the two double lanes.
uint64_t mixSteady(float* out, const int16_t* data, uint64_t pos, uint64_t inc, uint64_t c, double gL, double gR) {
    const __m128d gains = _mm_set_pd(gR, gL);
    const __m128d scale = _mm_set1_pd(kWeightScale);
    const uint64_t step = evenStep(inc);
    uint64_t even = pos & kClearBit0;
    for (uint64_t pairs = c >> 1; pairs != 0; --pairs) {
        const uint64_t next = even + step;
        const __m128i frames16 = _mm_unpacklo_epi32(loadFramePair(data, even), loadFramePair(data, next));
        const __m128i frames32 = _mm_srai_epi32(_mm_unpacklo_epi16(frames16, frames16), 16);
        const __m128i s0 = _mm_shuffle_epi32(frames32, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128i s1 = _mm_shuffle_epi32(frames32, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128d w = _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpacklo_epi32(halfFraction(even), halfFraction(next))), scale);
        const __m128d v = _mm_add_pd(_mm_cvtepi32_pd(s0), _mm_mul_pd(w, _mm_cvtepi32_pd(_mm_sub_epi32(s1, s0))));
        const __m128 acc = _mm_loadu_ps(out);
        const __m128d first = _mm_add_pd(_mm_cvtps_pd(acc), _mm_mul_pd(_mm_unpacklo_pd(v, v), gains));
        const __m128d second = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(acc, acc)), _mm_mul_pd(_mm_unpackhi_pd(v, v), gains));
        _mm_storeu_ps(out, _mm_movelh_ps(_mm_cvtpd_ps(first), _mm_cvtpd_ps(second)));
        even += 2 * step;
        out += 4;
    }
    if ((c & 1) != 0) {
        mixFrame(out, data, even, gains);
        even += step;
    }
    return finishPosition(even, inc);
}

// Ramping gains, one frame a pass; the running gains stay in a register, in double precision.
uint64_t mixRamp(float* out, const int16_t* data, uint64_t pos, uint64_t inc, uint64_t c, double& gL, double& gR,
                 double stepL, double stepR) {
    __m128d gains = _mm_set_pd(gR, gL);
    const __m128d steps = _mm_set_pd(stepR, stepL);
    const uint64_t step = evenStep(inc);
    uint64_t even = pos & kClearBit0;
    for (uint64_t i = c; i != 0; --i) {
        mixFrame(out, data, even, gains);
        gains = _mm_add_pd(gains, steps);
        even += step;
        out += 2;
    }
    gL = _mm_cvtsd_f64(gains);
    gR = _mm_cvtsd_f64(_mm_unpackhi_pd(gains, gains));
    return finishPosition(even, inc);
}

#else

inline void mixFrame(float* out, const int16_t* data, uint64_t pos, double gL, double gR) {
    const int16_t* at = data + wholeOf(pos);
    const double s0 = at[0];
    const double s1 = at[1];
    const double w = static_cast<double>(static_cast<uint32_t>(pos) >> 1) * kWeightScale;
    const double v = s0 + w * (s1 - s0);
    out[0] = static_cast<float>(static_cast<double>(out[0]) + v * gL);
    out[1] = static_cast<float>(static_cast<double>(out[1]) + v * gR);
}

uint64_t mixSteady(float* out, const int16_t* data, uint64_t pos, uint64_t inc, uint64_t c, double gL, double gR) {
    const uint64_t step = evenStep(inc);
    uint64_t even = pos & kClearBit0;
    for (uint64_t pairs = c >> 1; pairs != 0; --pairs) {
        mixFrame(out, data, even, gL, gR);
        mixFrame(out + 2, data, even + step, gL, gR);
        even += 2 * step;
        out += 4;
    }
    if ((c & 1) != 0) {
        mixFrame(out, data, even, gL, gR);
        even += step;
    }
    return finishPosition(even, inc);
}

uint64_t mixRamp(float* out, const int16_t* data, uint64_t pos, uint64_t inc, uint64_t c, double& gL, double& gR,
                 double stepL, double stepR) {
    double left = gL;
    double right = gR;
    const uint64_t step = evenStep(inc);
    uint64_t even = pos & kClearBit0;
    for (uint64_t i = c; i != 0; --i) {
        mixFrame(out, data, even, left, right);
        left += stepL;
        right += stepR;
        even += step;
        out += 2;
    }
    gL = left;
    gR = right;
    return finishPosition(even, inc);
}

#endif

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

void mixVoice(Voice& voice, float* out, int64_t frames) {
    const Sample& sample = *voice.sample;
    const int16_t* data = sample.data;
    LoopKind kind = LoopKind::none;
    if (data != nullptr && sample.loopLength != 0) {
        if ((sample.loopType & kLoopForward) != 0)
            kind = LoopKind::forward;
        else if ((sample.loopType & kLoopPingPong) != 0)
            kind = LoopKind::pingPong;
    }
    const int64_t start = sample.loopStart;
    const int64_t length = sample.loopLength;
    const int64_t end = static_cast<uint32_t>(sample.loopStart + sample.loopLength);
    const uint64_t step = voice.step;

    uint64_t pos = (uint64_t{voice.position} << 32) | voice.positionFraction;
    bool forward = voice.direction == 1;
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
            double gL = rampStartGain(voice.leftGain);
            double gR = rampStartGain(voice.rightGain);
            if (c != 0) pos = mixRamp(o, data, pos, inc, c, gL, gR, voice.leftRampStep, voice.rightRampStep);
            voice.leftGain = roundGain(gL);
            voice.rightGain = roundGain(gR);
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
            pos = mixSteady(o, data, pos, inc, c, steadyGain(voice.leftTarget), steadyGain(voice.rightTarget));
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
    for (int v = 0; v < kMixedVoices; ++v) {
        Voice& voice = voiceTable[v];
        if (voice.sample == nullptr) continue;
        mixVoice(voice, out, frames);
    }
}

}  // namespace gf
