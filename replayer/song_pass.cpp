/*
 * Marks orders with 0, which equals no pass once startPass has run.
 */
#include "replayer/song_pass.h"

namespace gf {

void forgetOrdersFrom(PassWatch& watch, int32_t order) {
    for (int32_t o = order < 0 ? 0 : order; o < 256; ++o) watch.playedIn[o] = 0;
}

}  // namespace gf
