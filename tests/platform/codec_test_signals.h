// Test signals and measures shared by the codec tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace gf::test {

// A sine of `hz` at 8000 Hz with the given peak, rounded to the nearest integer.
inline std::vector<int16_t> sine(size_t frames, double hz, double peak) {
    std::vector<int16_t> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        out[i] = static_cast<int16_t>(std::lround(peak * std::sin(2.0 * std::numbers::pi * hz * i / 8000.0)));
    }
    return out;
}

// Signal-to-noise ratio in dB of `decoded` against `original` over the original's length.
inline double snrDb(std::span<const int16_t> original, std::span<const int16_t> decoded) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        const double d = static_cast<double>(original[i]) - (i < decoded.size() ? decoded[i] : 0);
        signal += static_cast<double>(original[i]) * original[i];
        noise += d * d;
    }
    if (noise == 0) return 200.0;
    return 10.0 * std::log10(signal / noise);
}

// G.711 A-law to 16-bit: even bits inverted, sign bit set for positive, 3-bit segment, 4-bit
// mantissa; 13-bit magnitude 2m+1 in segment 0, (2m+33) << (s-1) above, scaled by 8.
inline int alawValue(uint8_t code) {
    const int a = code ^ 0x55;
    const int s = (a >> 4) & 7;
    const int m = a & 15;
    const int magnitude = s == 0 ? 2 * m + 1 : (2 * m + 33) << (s - 1);
    return (a & 0x80) ? magnitude * 8 : -magnitude * 8;
}

// G.711 mu-law to 16-bit: all bits inverted, sign bit set for negative; 14-bit magnitude
// ((2m+33) << s) - 33, scaled by 4.
inline int mulawValue(uint8_t code) {
    const int u = static_cast<uint8_t>(~code);
    const int s = (u >> 4) & 7;
    const int m = u & 15;
    const int magnitude = ((2 * m + 33) << s) - 33;
    return (u & 0x80) ? -magnitude * 4 : magnitude * 4;
}

}  // namespace gf::test
