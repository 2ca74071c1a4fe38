// One packed pattern cell, decoded the same way by the loader, the module check and the tools'
// reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "song/packed_layout.h"

namespace gf::packed {

struct CellFields {
    uint8_t note;
    uint8_t instrument;
    uint8_t volume;
    uint8_t effect;
    uint8_t param;
};

// Bytes of the cell whose first byte is `first`: in mask form the mask and the fields it names,
// otherwise the 5-byte form.
constexpr size_t cellBytes(uint8_t first) {
    if ((first & cell::kMask) == 0) return cell::kFullBytes;
    size_t n = 1;
    for (int bit = 0; bit < cell::kFieldCount; ++bit) n += (first >> bit) & 1;
    return n;
}

// The cell at `p`, whose cellBytes(p[0]) bytes must all be there. A field the mask leaves out is 0.
inline CellFields decodeCell(const uint8_t* p) {
    uint8_t f[cell::kFieldCount] = {};
    if (p[0] & cell::kMask) {
        const uint8_t mask = *p++;
        for (int bit = 0; bit < cell::kFieldCount; ++bit) {
            if (mask & (1 << bit)) f[bit] = *p++;
        }
    } else {
        for (int i = 0; i < cell::kFieldCount; ++i) f[i] = p[i];
    }
    return CellFields{f[0], f[1], f[2], f[3], f[4]};
}

}  // namespace gf::packed
