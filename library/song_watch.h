// The library's tick handler: it runs the song's ticks on the render path and, around each,
// publishes what a host may ask from any thread (events, the tick and the channel levels by
// song frame), applies channel mutes and the one-pass end, and carries a seek out by running
// the song from its start up to the seek's tick inside the first tick it is asked for.
#pragma once

#include <cstdint>

#include "song/song.h"

namespace gf::library {

inline constexpr int kMaxChannels = 32;

enum class EventType : int { none = 0, row = 1, order = 2, passEnded = 3 };

struct Event {
    EventType type = EventType::none;
    int32_t order = 0;
    int32_t pattern = 0;
    int32_t row = 0;
    int32_t ms = 0;
    uint64_t frame = 0;
};

struct TickRecord {
    uint64_t frame = 0;  // song frame at which the tick began
    int32_t order = 0;
    int32_t pattern = 0;
    int32_t row = 0;
    int32_t tick = 0;
    int32_t ms = 0;
    uint16_t levels[kMaxChannels] = {};
};

// Puts the watching tick handler on the song, for a playback or render that begins at song
// frame `startFrame` (a tick start, 0 for the song's start; found by findSeekFrame). The render
// path begins at `renderStart` (at most `startFrame`; a tick start or not): a render that keeps
// its blocks where a render from the start has them begins at the chunk boundary before the
// seek and drops the frames up to `startFrame`. Ticks before `startFrame` queue no events. Owner
// thread, while no render path runs. Events queued earlier and not yet taken are dropped.
void watchSong(Song& song, uint64_t startFrame, uint64_t renderStart, bool looping);

// Where an offline render begins for a start point: the chunk boundary at or before it, where a
// render from the song's start has one, so that the mixer is cut into the same blocks and every
// sample comes out the same (a volume ramp keeps its gain rounded where a block ends).
uint64_t offlineRenderStart(uint64_t startFrame);

// Where a seek lands: the song frame at which its tick begins, and that tick's order and row.
struct SeekPoint {
    uint64_t frame = 0;
    int32_t order = 0;
    int32_t row = 0;
};

// Runs the song toward the render start as the first tick would (mixed without output, in a
// render's blocks), for at most about `frames` frames of the song, ahead of the render path:
// a player that must not stall runs a seek's way there in steps. After watchSong and the
// song's reset (preparePlayback), before the first chunk is rendered. True once the rest is
// the render path's own.
bool runTowardRenderStart(Song& song, uint64_t frames);

// Running the song's ticks alone (no mixing) from its start: the tick that starts row `row` of
// order `order` (ms < 0), or the tick sounding at `ms` (ms >= 0). False when one pass of the
// song does not get there. Leaves the song reset; the voices must be reset before the song
// plays again.
bool findSeekFrame(Song& song, int32_t masterVolume, int32_t order, int32_t row, int32_t ms, SeekPoint& point);

// Mutes: bit c for channel c; taken at each tick. Any thread.
void setMutedChannels(uint32_t mask);
uint32_t mutedChannels();
// Taken at each tick. Any thread.
void setLooping(bool looping);

// The latest tick that began at or before song frame `frame`; false when none of those kept.
// Any thread.
bool tickAt(uint64_t frame, TickRecord& record);

// Takes the oldest queued event if it sounds at or before `audibleEnd` (exclusive); false when
// there is none such. One reader at a time.
bool takeEvent(uint64_t audibleEnd, Event& event);
uint64_t eventsDropped();

}  // namespace gf::library
