// Rounding helpers whose exact results are part of the pitch and gain formulas.
#pragma once

#include <cstdint>

namespace gf {

// 2^x worked out at extended precision, rounded to single precision.
float exp2f(float x);
// Nearest integer, ties to even, as the low 32 bits of a 64-bit conversion; non-finite gives 0.
// Taken at extended precision: a double widens exactly, so it rounds as it would in double.
int32_t roundToInt(long double value);

}  // namespace gf
