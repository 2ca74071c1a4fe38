#include "replayer/song_pass.h"

namespace gf {

namespace {

bool isPlayed(const PassWatch& watch, int32_t order) { return (watch.played[(order >> 5) & 7] >> (order & 31)) & 1u; }

}  // namespace

void startPass(PassWatch& watch) {
    for (uint32_t& word : watch.played) word = 0;
}

bool tickStartsNewPass(PassWatch& watch, const Song& song) {
    watch.played[(song.orderPosition >> 5) & 7] |= 1u << (song.orderPosition & 31);
    // An order change is taken on a row's first tick.
    if (song.tick != 0 || song.nextOrder < 0 || !isPlayed(watch, song.nextOrder)) return false;
    startPass(watch);
    return true;
}

void forgetOrdersFrom(PassWatch& watch, int32_t order) {
    for (int32_t o = order < 0 ? 0 : order; o < 256; ++o) watch.played[o >> 5] &= ~(1u << (o & 31));
}

}  // namespace gf
