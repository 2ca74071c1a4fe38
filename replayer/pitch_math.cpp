#include "replayer/pitch_math.h"

#include <cmath>

namespace gf {

float exp2f(float x) { return static_cast<float>(std::exp2(static_cast<long double>(x))); }

int32_t roundToInt(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(std::llrint(value)));
}

}  // namespace gf
