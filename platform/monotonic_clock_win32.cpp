#include <windows.h>

#include "platform/monotonic_clock.h"

namespace gf {

// The performance counter, without the C++ library's clock (which brings a POSIX-threads
// library into the program).
int64_t steadyNowNs() {
    // Asked each time: a guarded static would bring in the library's locking.
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    const auto frequency = static_cast<int64_t>(value.QuadPart);
    QueryPerformanceCounter(&value);
    const auto ticks = static_cast<int64_t>(value.QuadPart);
    return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}

}  // namespace gf
