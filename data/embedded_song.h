// The packed module image the program carries. The build refuses an image that fails the
// module check (checkModule), so loadSong may read it directly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gf {

extern const uint8_t embeddedSong[];
extern const size_t embeddedSongSize;

}  // namespace gf
