// The song image the way a player carries it (song/compressed_image.h): the build compresses the
// checked image with these, the program decompresses it at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gf::tools {

// The image compressed into the player's stream (header and NRV2B stream). Empty for an empty
// image or one over 16 MiB.
std::vector<uint8_t> compressImage(const std::vector<uint8_t>& image);

// The most bytes compressImage can give for an image of this size (header and stream): its
// buffer, so that no input makes the compressor write past it.
size_t compressedImageBoundBytes(size_t imageBytes);

// How many bytes the module takes inside a player: the size of compressImage's stream.
size_t compressedImageBytes(const std::vector<uint8_t>& image);

// The size inside a player in words, for the tools' listings: "N bytes (compressed)", the size of
// compressImage's stream, or for an image no player takes, why (that one is not compressed).
std::string compressedImageSizeText(const std::vector<uint8_t>& image);

}  // namespace gf::tools
