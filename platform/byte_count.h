// Widening a device's 32-bit byte count into a 64-bit one that only moves forward.
#pragma once

#include <cstdint>

namespace gf {

// The 64-bit count after `last` once the device reports `count` (its count modulo 2^32): the
// step since the last look is taken modulo 2^32, so one wrap between two looks is followed.
// A count that went back (a step of 2^31 or more) is not followed: `last` is kept.
inline uint64_t widenByteCount(uint64_t last, uint32_t count) {
    const uint32_t step = count - static_cast<uint32_t>(last);
    return step >= 0x80000000u ? last : last + step;
}

}  // namespace gf
