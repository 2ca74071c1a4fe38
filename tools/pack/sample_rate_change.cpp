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
    // A forward loop that does not divide is stored going round as often as it takes to, a
    // ping-pong loop that does not as a forward loop of its way there and back.
    return true;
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
    // The mixer reflects position x at the end to 2L - x, reading between frames as it goes: at
    // whole steps back from the turn the last frame (twice, the turn repeats it), then on down
    // to the frame after the loop's start.
    const uint64_t t = (at - start) % (2 * length);
    return sample.frames[t < length ? start + t : std::min(end - 1, end - (t - length))];
}

namespace {

// A ping-pong loop stays one when its start and length divide.
bool keepsPingPong(const packer::XmSample& sample, uint32_t divisor) {
    const uint64_t length = loopEndOf(sample) - sample.loopStart;
    return loopKind(sample) == 2 && length % divisor == 0 && sample.loopStart % divisor == 0;
}

// The stored loop: its first frame at or after the loop's start in the source, and a whole
// number of turns that divides (a ping-pong loop stored forward turns there and back).
std::pair<uint64_t, uint64_t> storedLoop(const packer::XmSample& sample, uint32_t divisor) {
    const uint64_t length = loopEndOf(sample) - sample.loopStart;
    if (keepsPingPong(sample, divisor)) return {sample.loopStart / divisor, length / divisor};
    const uint64_t turn = loopKind(sample) == 2 ? 2 * length : length;
    return {(sample.loopStart + divisor - 1) / divisor, turn * (divisor / std::gcd<uint64_t>(turn, divisor)) / divisor};
}

// The sample up to its ping-pong loop's end, then the loop's way back, as a forward loop over
// both: the same frames in the same time.
packer::XmSample unrolled(const packer::XmSample& sample) {
    packer::XmSample out = sample;
    const uint64_t end = loopEndOf(sample);
    out.frames.assign(sample.frames.begin(), sample.frames.begin() + static_cast<std::ptrdiff_t>(end));
    for (uint64_t n = end; n < end + (end - sample.loopStart); ++n) out.frames.push_back(playedFrame(sample, static_cast<int64_t>(n)));
    out.type = static_cast<uint8_t>((sample.type & ~3) | 1);
    out.loopLength = static_cast<uint32_t>(2 * (end - sample.loopStart));
    return out;
}

}  // namespace

uint64_t storedLoopEnd(const packer::XmSample& sample, uint32_t divisor) {
    if (loopKind(sample) == 0) return 0;
    const auto [start, length] = storedLoop(sample, divisor);
    return start + length;
}

packer::XmSample changeSampleRate(const packer::XmSample& sample, uint32_t divisor, uint64_t keepFrames) {
    if (divisor > 1 && loopKind(sample) == 2 && !keepsPingPong(sample, divisor))
        return changeSampleRate(unrolled(sample), divisor, keepFrames);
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
