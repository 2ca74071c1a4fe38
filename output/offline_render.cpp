#include "output/offline_render.h"

namespace gf {

// Placeholder until offline rendering lands.
std::vector<int16_t> renderOffline(Song& song, int32_t masterVolume, int32_t chunks) {
    (void)song;
    (void)masterVolume;
    return std::vector<int16_t>(static_cast<size_t>(chunks) * 2);
}

}  // namespace gf
