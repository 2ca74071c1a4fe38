// The one measure of a module's size that fitting goes by.
#pragma once

#include <cstdint>
#include <vector>

namespace gf::tools {

// Bytes the module takes inside a made player: players carry the image compressed, so this is
// the size of the player's stream (its raw size for an image no player can carry).
uint64_t moduleBytesInPlayer(const std::vector<uint8_t>& image);

}  // namespace gf::tools
