#include "replayer/pitch_math.h"

#include <cmath>

namespace gf {

float exp2f(float x) {
    // exp2l, then one rounding to single precision: the stored value is what the pitch uses.
    return static_cast<float>(std::exp2(static_cast<long double>(x)));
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
