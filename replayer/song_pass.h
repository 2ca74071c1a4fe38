// Where one pass of a song ends: at the first frame of the tick in which it goes back to an
// order it has played (the one playing, too). A jump back to an order not yet played is still
// the first pass. Every tool that plays "one pass" asks this.
#pragma once

#include <cstdint>

#include "song/song.h"

namespace gf {

struct PassWatch {
    uint32_t played[8];  // a bit for every order position played in this pass
};

// A new pass, nothing played yet.
void startPass(PassWatch& watch);

// Called before each tick the song runs: true when that tick goes back to an order played in
// this pass, and the watch then counts the next pass from it.
bool tickStartsNewPass(PassWatch& watch, const Song& song);

// Forgets the orders from `order` on, as if the pass had come to `order` without playing
// them: for a jump that the listener asks for, which starts no pass of its own.
void forgetOrdersFrom(PassWatch& watch, int32_t order);

}  // namespace gf
