// The one measure of a module's size that fitting goes by.
#pragma once

#include <cstdint>
#include <vector>

namespace gf::tools {

// Bytes the module takes inside a made player. Players are to carry the image compressed, so
// this is the image's size as raw LZMA1 at preset 9 extreme (its raw size should that fail).
uint64_t moduleBytesInPlayer(const std::vector<uint8_t>& image);

}  // namespace gf::tools
