// What pxm play's view needs from the render path besides the chunk marks: each tick's speed,
// tempo and channel levels, kept under the song's elapsed time at the tick's start so that the
// view looks them up with the time of the mark being heard; a jump to an order that the view
// asks for; and the moments the song starts a new pass. A tick handler of the tool's own
// carries all of it, so the engine's render path stays as it is.
#pragma once

#include <cstdint>

#include "song/song.h"

namespace gf::pxm {

inline constexpr int kMaxViewChannels = 32;

struct TickState {
    int32_t startMs = 0;  // the song's elapsedMs when the tick began
    int32_t speed = 0;
    int32_t bpm = 0;
    // What each channel sounds in this tick: its voices' gain times the peak of the sample
    // stretch they play, 0..32767 on the scale of the output's samples.
    uint16_t levels[kMaxViewChannels] = {};
};

// Puts the watching tick handler on the song, in front of the one it has (songTick when none);
// before startPlayback. Clears what an earlier playback left.
void watchSongTicks(Song& song);

// The latest kept tick that began at or before `elapsedMs`; false when none is (the ticks kept
// reach back a few hundred milliseconds). Any thread.
bool tickStateAt(int32_t elapsedMs, TickState& state);

// Asks the render path to start the first row of `order` at its next tick, as a position jump
// would. Any thread.
void requestOrderJump(int32_t order);

// The song's elapsedMs at the end of a pass (the tick at which it went back to an order it had
// played) not yet taken; -1 while there is none. Any thread.
int32_t pendingPassEndMs();
// Takes the pass end pendingPassEndMs gave, so that the next one is kept. Any thread.
void takePassEnd(int32_t elapsedMs);

inline constexpr int32_t kMostPassSeconds = 10 * 3600;

// The length of one pass of the song in milliseconds, up to where it first goes back to an
// order it has played (at most kMostPassSeconds), found by running its ticks without mixing; the song
// and the voices are put back at their start afterwards.
int32_t passLengthMs(Song& song, int32_t masterVolume, int32_t rate);

}  // namespace gf::pxm
