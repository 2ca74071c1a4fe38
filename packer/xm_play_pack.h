// An XM given to a player to play (pxm play, the C library, the web engine) is packed in memory
// the one way: A-law, no gain, the default options. The packed module then goes through the
// checked loader like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gf::packer {

// The bytes begin with an XM's identification text.
bool looksLikeXm(const uint8_t* bytes, size_t size);

struct PlayPackResult {
    std::vector<uint8_t> image;  // the packed module, when error is empty
    // What the reader found wrong, or "refused: " and what the packer cannot carry; the caller
    // puts the module's name in front.
    std::string error;
};

// Reads and packs an XM with PackOptions{}.
PlayPackResult packXmForPlay(const uint8_t* bytes, size_t size);

}  // namespace gf::packer
