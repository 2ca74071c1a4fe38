// Rounding helpers whose exact results are part of the pitch and gain formulas.
#pragma once

#include <cstdint>

namespace gf {

// 2^x worked out at extended precision, rounded to single precision.
float exp2f(float x);
// Nearest integer, ties to even, as the low 32 bits of a 64-bit conversion; non-finite gives 0.
// Worked out in double with exact steps only, so with no long-double library code (the Windows
// program's size): the result is the extended-precision one's for every double.
int32_t roundToInt(double value);
// The same at extended precision, for a value that is not a double.
int32_t roundToInt(long double value);

}  // namespace gf
