#include "tools/pack/sample_rate_change.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <tuple>
#include <utility>

namespace gf::tools {

namespace {

uint8_t loopKind(const packer::XmSample& s) {
    const uint8_t kind = s.type & 3;
    if (kind == 0 || s.loopLength == 0 || s.loopStart >= s.frames.size()) return 0;
    return kind == 2 ? 2 : 1;
}

uint64_t loopEndOf(const packer::XmSample& s) {
    return std::min<uint64_t>(uint64_t{s.loopStart} + s.loopLength, s.frames.size());
}

// Half-width of the low-pass filter, in output frames.
constexpr int kFilterHalfWidth = 12;

}  // namespace

bool rateChangeKeepsLoop(const packer::XmSample& sample, uint32_t divisor) {
    if (divisor == 1) return true;
    const int steps = divisor == 2 ? 1 : divisor == 4 ? 2 : divisor == 8 ? 3 : -1;
    if (steps < 0 || sample.relativeNote - 12 * steps < -128) return false;
    // A forward loop that does not divide is stored going round as often as it takes to.
    if (loopKind(sample) != 2) return true;
    const uint64_t length = loopEndOf(sample) - sample.loopStart;
    return length % divisor == 0 && sample.loopStart % divisor == 0;
}

int16_t playedFrame(const packer::XmSample& sample, int64_t n) {
    if (n < 0) return 0;
    const uint64_t at = static_cast<uint64_t>(n);
    const uint8_t kind = loopKind(sample);
    if (kind == 0) return at < sample.frames.size() ? sample.frames[at] : 0;
    const uint64_t end = loopEndOf(sample);
    if (at < end) return sample.frames[at];
    const uint64_t start = sample.loopStart, length = end - start;
    if (kind == 1) return sample.frames[start + (at - start) % length];
    const uint64_t t = (at - start) % (2 * length);
    return sample.frames[t < length ? start + t : end - 1 - (t - length)];
}

namespace {

// The stored loop: its first frame at or after the loop's start in the source (a ping-pong
// loop's start divides), and a whole number of turns that divides.
std::pair<uint64_t, uint64_t> storedLoop(const packer::XmSample& sample, uint32_t divisor) {
    const uint64_t length = loopEndOf(sample) - sample.loopStart;
    const uint64_t start = loopKind(sample) == 2 ? sample.loopStart / divisor : (sample.loopStart + divisor - 1) / divisor;
    return {start, length * (divisor / std::gcd<uint64_t>(length, divisor)) / divisor};
}

}  // namespace

uint64_t storedLoopEnd(const packer::XmSample& sample, uint32_t divisor) {
    if (loopKind(sample) == 0) return 0;
    const auto [start, length] = storedLoop(sample, divisor);
    return start + length;
}

packer::XmSample changeSampleRate(const packer::XmSample& sample, uint32_t divisor, uint64_t keepFrames) {
    packer::XmSample out = sample;
    const uint8_t kind = loopKind(sample);
    uint64_t sourceEnd = std::min<uint64_t>(keepFrames, sample.frames.size());
    uint64_t outFrames = 0, outLoopStart = 0, outLoopLength = 0;
    if (kind != 0) {
        std::tie(outLoopStart, outLoopLength) = storedLoop(sample, divisor);
        const uint64_t end = loopEndOf(sample);
        outFrames = outLoopStart + outLoopLength;
        sourceEnd = end;
    } else {
        outFrames = (sourceEnd + divisor - 1) / divisor;
    }
    out.frames.assign(outFrames, 0);
    if (divisor == 1) {
        for (uint64_t m = 0; m < outFrames; ++m) out.frames[m] = playedFrame(sample, static_cast<int64_t>(m));
    } else {
        // Windowed sinc at a little under the new Nyquist frequency.
        const double cutoff = 0.45 / divisor;  // cycles per source frame
        const int half = kFilterHalfWidth * static_cast<int>(divisor);
        std::vector<double> taps(2 * half + 1);
        double sum = 0;
        for (int t = -half; t <= half; ++t) {
            const double x = 2 * cutoff * t;
            const double sinc = t == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double window = 0.42 + 0.5 * std::cos(std::numbers::pi * t / (half + 1)) +
                                  0.08 * std::cos(2 * std::numbers::pi * t / (half + 1));
            taps[t + half] = sinc * window;
            sum += taps[t + half];
        }
        for (double& tap : taps) tap /= sum;
        for (uint64_t m = 0; m < outFrames; ++m) {
            const int64_t center = static_cast<int64_t>(m * divisor);
            double acc = 0;
            for (int t = -half; t <= half; ++t) {
                const int64_t n = center - t;
                // A sample without loop ends where it is cut; nothing of it plays beyond.
                if (kind == 0 && n >= static_cast<int64_t>(sourceEnd)) continue;
                acc += taps[t + half] * playedFrame(sample, n);
            }
            out.frames[m] = static_cast<int16_t>(std::clamp(std::nearbyint(acc), -32768.0, 32767.0));
        }
    }
    if (kind != 0) {
        out.loopStart = static_cast<uint32_t>(outLoopStart);
        out.loopLength = static_cast<uint32_t>(outLoopLength);
    }
    const int steps = divisor == 8 ? 3 : divisor == 4 ? 2 : divisor == 2 ? 1 : 0;
    out.relativeNote = static_cast<int8_t>(sample.relativeNote - 12 * steps);
    return out;
}

}  // namespace gf::tools
