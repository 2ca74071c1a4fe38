// The one measure of a module's size that fitting goes by.
#pragma once

#include <cstdint>
#include <vector>

namespace gf::tools {

// Bytes the module takes inside a made player: today the image as it is, since players carry
// it uncompressed.
uint64_t moduleBytesInPlayer(const std::vector<uint8_t>& image);

}  // namespace gf::tools
