// Little-endian fields of a byte image; nothing in the module is aligned.
#pragma once

#include <cstdint>

namespace gf {

inline uint16_t readU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void writeU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void writeU32(uint8_t* p, uint32_t v) {
    writeU16(p, static_cast<uint16_t>(v));
    writeU16(p + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace gf
