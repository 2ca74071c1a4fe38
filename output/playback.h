// The render-ahead thread that keeps the device's ring filled, and the position queries.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "output/output_device.h"
#include "platform/render_thread.h"
#include "song/song.h"

namespace gf {

// Where the song stood when a chunk of the ring was complete.
struct ChunkMark {
    uint8_t orderPosition;  // low 8 bits
    uint8_t row;            // low 8 bits
    int32_t elapsedMs;
};
// Chunks in the ring: 2 x (bufferMs div 20) at any rate.
inline constexpr int32_t kChunkCount = (bufferMs / 20) * 2;
// Marks kept, by chunk number modulo this: the ring and more than a sound server queues beyond
// it, so that the mark of the chunk being heard is still there.
inline constexpr int32_t kMarkHistory = 32;
static_assert((kMarkHistory & (kMarkHistory - 1)) == 0 && kMarkHistory >= 4 * kChunkCount);

// Playback globals. The buffers, the indexes and currentSong are written by the priming and
// then by the render thread only, until stopPlayback has seen the thread end. The marks are
// kept in a table of the program's own, read by the queries.
extern Song* currentSong;             // null outside playback
extern int16_t* ringBuffer;           // ringFrames stereo frames; stays until closeOutput
extern void* mixBufferBlock;          // ringFrames x 8 + 256 bytes
extern float* mixBuffer;              // mixBufferBlock rounded up to 16 bytes
extern std::atomic<int32_t> nextRenderChunk;
extern std::atomic<uint8_t> stopRequested;
extern std::atomic<uint8_t> renderBusy;
extern std::atomic<uint8_t> threadExited;
extern Thread* renderThread;             // null when no render thread runs

// The master volume the program plays at: the song's starting global volume, 0..64 as a song
// sets it and higher here, for headroom in the mix.
inline constexpr int32_t kMasterVolume = 92;

// Resets the song, primes the whole ring, starts the device on it and the render thread.
// A playback still running is stopped first. Start and stop come from one thread at a time.
void startPlayback(Song& song, int32_t masterVolume);
// Ends the render thread, waking it from its sleep (on return no renderChunk runs or will
// run), releases the mix buffer; the queries answer 0 from then on. The device goes on
// looping the ring until closeOutput.
void stopPlayback();
// Renders chunk nextRenderChunk of the ring for currentSong, keeps its mark under the number
// of the chunk of the loop it fills (from 0 at the priming on), and moves on to the next.
void renderChunk();
// The render thread's body; the parameter is ignored, the result is 0.
int32_t renderThreadMain(void* parameter);

// The steps of startPlayback before the priming: resets the song and allocates the buffers,
// with both chunk indexes at 0. False (and nothing held) when a buffer cannot be had.
bool preparePlayback(Song& song, int32_t masterVolume);
// Releases the ring once nothing reads it any more (the device was reset, or never had it).
void releaseRingBuffer();
// The priming, after preparePlayback: every chunk of the ring rendered once, in ring order.
void primeRing();
// What the render thread does at each look, for a reader that has taken `takenFrames` frames
// from the ring since the priming (never fewer than before): renders every chunk whose place it
// has finished taking, oldest first, and keeps their marks. Returns the chunks rendered. The
// render thread's alone while it runs; a player without one (the page's audio worklet) calls
// it from the one thread that reads the ring. Allocates nothing, takes no lock.
int32_t renderAhead(uint64_t takenFrames);
// Chunks rendered since the priming began, the priming's included. Any thread.
uint64_t renderedChunkCount();

// Has the render thread look at the device now rather than at its next take.
void nudgeRenderThread();

// True while the render thread is inside renderChunk.
bool isRenderBusy();

// How many looks at the device the render thread has finished since playback started, each
// with what it rendered and published; tests wait on it. Any thread.
uint64_t renderThreadLooks();

// The number of the chunk being heard, counted from the priming on; the queries return its
// mark. 0 outside playback. Any thread.
uint64_t playingChunkNumber();

// The frame being heard, counted from the priming on, as playingChunkNumber reckons it (the
// chunk being heard is this divided by chunkFrames, where its mark is still kept). 0 outside
// playback. Any thread.
uint64_t playingFrameNumber();

// The mark of chunk number n of the loop (counted from the priming on), while it is one of the
// last kMarkHistory rendered. A read that races with the rewrite of that place gives the old
// or the new mark whole.
ChunkMark readChunkMark(uint64_t n);

// The position of the audible music: 0 when `enabled` is 0 or no playback runs. Safe from any
// thread at any time, also while playback starts or stops.
int32_t getPlayingOrder(int32_t enabled);
int32_t getPlayingRow(int32_t enabled);
int32_t getPlayingTime(int32_t enabled);
// Largest absolute sample value (0..32768) of the chunk being played; 0 when `enabled` is 0.
int32_t getPlayingPeak(int32_t enabled);

}  // namespace gf
