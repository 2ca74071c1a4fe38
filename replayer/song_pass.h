// Where one pass of a song ends: at the first frame of the tick in which it goes back to an
// order it has played (the one playing, too). A jump back to an order not yet played is still
// the first pass. Every tool that plays "one pass" asks this.
#pragma once

#include <cstdint>

#include "song/song.h"

namespace gf {

struct PassWatch {
    uint32_t pass = 0;
    uint32_t playedIn[256] = {};  // the pass in which each order position was last played
};

// A new pass, nothing played yet.
inline void startPass(PassWatch& watch) { ++watch.pass; }

// Called before each tick the song runs: true when that tick goes back to an order played in
// this pass, and the watch then counts the next pass from it. Inline: the Windows program
// counts its bytes.
inline bool tickStartsNewPass(PassWatch& watch, const Song& song) {
    watch.playedIn[song.orderPosition & 255] = watch.pass;
    // An order change is taken on a row's first tick.
    if (song.tick != 0 || song.nextOrder < 0 || watch.playedIn[song.nextOrder & 255] != watch.pass) return false;
    startPass(watch);
    return true;
}

// Forgets the orders from `order` on, as if the pass had come to `order` without playing
// them: for a jump that the listener asks for, which starts no pass of its own.
void forgetOrdersFrom(PassWatch& watch, int32_t order);

}  // namespace gf
