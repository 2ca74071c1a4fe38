// The packed module image the program carries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gf {

extern const uint8_t embeddedSong[];
extern const size_t embeddedSongSize;

}  // namespace gf
