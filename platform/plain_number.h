// The one number grammar of every program's options: plain decimal, as a person writes it.
#pragma once

#include <cstdint>

namespace gf {

// Every program's --seconds: above 0 and up to a day.
inline constexpr double kMaxOptionSeconds = 86400.0;

// Digits with at most one point ("30", "2.5", ".5", "3."), 15 digits at most; no sign, exponent,
// hexadecimal, blank or other character. The value is the nearest double (as strtod gives).
bool parsePlainDecimal(const char* text, double& value);

// Digits only, 15 at most.
bool parseWholeNumber(const char* text, int64_t& value);

}  // namespace gf
