// A clock that only moves forward, in nanoseconds from an arbitrary start: for positions
// that move on in real time between two readings.
#pragma once

#include <cstdint>

namespace gf {

int64_t steadyNowNs();

}  // namespace gf
