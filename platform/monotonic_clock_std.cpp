/*
 * Turns the standard steady clock's time since its epoch into whole nanoseconds.
 */
#include <chrono>

#include "platform/monotonic_clock.h"

namespace gf {

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace gf
