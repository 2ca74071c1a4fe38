#include "replayer/pitch_math.h"

#include <cmath>

namespace gf {

float exp2f(float x) {
    // exp2l, then one rounding to single precision: the stored value is what the pitch uses.
    return static_cast<float>(std::exp2(static_cast<long double>(x)));
}

namespace {

// The largest integer not above a finite double, exactly. Below 2^52 in magnitude the truncation
// to 64 bits is exact; from there on every double is an integer. (mingw's floor is 432 bytes.)
double floorExact(double value) {
    constexpr double kTwo52 = 4503599627370496.0;
    if (!(value > -kTwo52 && value < kTwo52)) return value;
    const double truncated = static_cast<double>(static_cast<int64_t>(value));
    return truncated > value ? truncated - 1.0 : truncated;
}

}  // namespace

int32_t roundToInt(double value) {
    if (!std::isfinite(value)) return 0;
    // Each step is exact: a double's fraction, a neighbouring integer, halving, and the
    // remainder of a division by 2^32 (the quotient floored, times a power of two, taken off).
    const double below = floorExact(value);
    const double rest = value - below;
    double rounded = below;
    if (rest > 0.5 || (rest == 0.5 && floorExact(below * 0.5) != below * 0.5)) rounded += 1.0;
    constexpr double kTwo32 = 4294967296.0;
    const double low = rounded - floorExact(rounded / kTwo32) * kTwo32;
    return static_cast<int32_t>(static_cast<uint32_t>(low));
}

int32_t roundToInt(long double value) {
    if (!std::isfinite(value)) return 0;
    // Ties to even by hand, so the result does not hang on the current rounding mode.
    const long double below = std::floor(value);
    const long double rest = value - below;  // exact
    long double rounded = below;
    if (rest > 0.5L || (rest == 0.5L && std::fmod(below, 2.0L) != 0.0L)) rounded += 1.0L;
    // The low 32 bits of the integer, as a 64-bit conversion would give them; fmod is exact, and
    // taking the bits this way keeps magnitudes beyond 64 bits defined as well.
    long double low = std::fmod(rounded, 4294967296.0L);
    if (low < 0.0L) low += 4294967296.0L;
    return static_cast<int32_t>(static_cast<uint32_t>(low));
}

}  // namespace gf
