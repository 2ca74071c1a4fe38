// Little-endian fields appended to a growing file image, for the writers of the tools and tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "song/little_endian.h"

namespace gf::packer {

// Each takes the low bits of `v` that fit the field.
inline void put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
inline void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 2);
    writeU16(out.data() + out.size() - 2, static_cast<uint16_t>(v));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.resize(out.size() + 4);
    writeU32(out.data() + out.size() - 4, v);
}

// A text field of exactly `length` bytes: cut, or padded with zeros.
inline void putText(std::vector<uint8_t>& out, const std::string& text, size_t length) {
    for (size_t i = 0; i < length; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Appends `bytes` zero bytes for a record whose fields are then set in place; returns where it starts.
inline size_t putRecord(std::vector<uint8_t>& out, size_t bytes) {
    const size_t at = out.size();
    out.resize(at + bytes, 0);
    return at;
}

}  // namespace gf::packer
