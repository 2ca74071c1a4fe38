// Live play in a browser: the engine runs inside the page's audio worklet, which has no threads
// of its own. Each pull of the worklet takes frames from the ring and renders ahead at once every
// chunk whose place it has finished, by the render thread's own step (gf::renderAhead); the
// ring is the same, so the stream is the one pxm render writes. The marks go to the page, which
// answers the position queries for what the audio clock says is heard.
#pragma once

#include <cstdint>

extern "C" {

// Starts the song that gf_open loaded from its beginning: the ring primed, nothing taken yet.
// 0 when playing; 1 without a song, 2 when the buffers cannot be had. A running play is ended first.
int gf_live_start();
// The same from the first tick of row `row` of order position `order` (ms < 0), or from the tick
// sounding at `ms`, in the state the song has there when played from its start: the pulls run
// the song up to there without output, a second of it each (0.24 to 0.32 s of work in all to
// 160 s of the song, in Node on the busy build machine), then play. 3 when one pass of the
// song does not get there (nothing plays then). Events, levels and mutes: the C library's tick handler (library/song_watch).
int gf_live_start_at(int32_t order, int32_t row, int32_t ms);
// Where the play began: order, row, song frame (low, high 32 bits). 0 while playing, else 1.
int gf_live_start_point(int32_t* out);
// Takes the oldest event rendered (the page hands it out once it is heard) into `out`: type (1
// row, 2 order, 3 pass ended), order, pattern, row, elapsed ms, song frame (low, high). 0 when
// there is none, or when not playing.
int gf_live_take_event(int32_t* out);

// Writes the next `frames` frames of the song to `left` and `right` (samples / 32768, so that
// every 16-bit value comes through a float output exactly), then renders ahead. Silence when not
// playing, and while a start from a seek still runs the song up to its point (a second of the
// song each pull). Returns the song's frames written: `frames`, or 0 for silence. Allocates
// nothing.
uint32_t gf_live_pull(float* left, float* right, uint32_t frames);

// Ends the play and releases its buffers; the pulls give silence from then on.
void gf_live_stop();

// Frames in a chunk (the unit of the marks) and chunks rendered since gf_live_start, the priming
// included: chunk n holds the song's frames n x chunk .. (n + 1) x chunk - 1.
uint32_t gf_live_chunk_frames();
uint32_t gf_live_chunks_rendered();

// Values in one record of gf_live_mark: order position, row, elapsed ms (where the song stands at
// the end of the chunk), speed, BPM, channel count, then one level (0..32767) for each of the
// first 32 channels, over the tick sounding at the end of the chunk.
inline constexpr int32_t kLiveMarkValues = 6 + 32;

// The record of chunk `n` into `out` (kLiveMarkValues values). 0 when written; 1 when the chunk is
// not among the last gf_live_mark_history() rendered (its mark is gone or not yet there).
int gf_live_mark(uint32_t n, int32_t* out);
// kLiveMarkValues, and how many of the last chunks' marks are kept: the page goes by these.
int gf_live_mark_values();
int gf_live_mark_history();

// The loaded song for the page's view: channel count, song length (orders), pattern count,
// restart position; 0 when no song is loaded, else the number of values written (4).
int gf_view_song(int32_t* out);
// One pass of the loaded song in ms (up to where it first goes back to an order it played), for
// a seek bar; 0 without a song or while this instance plays. Ends the offline render under way.
int32_t gf_view_pass_ms();
// The pattern shown at order position `order`, or -1; its row count (0 without one).
int gf_view_pattern(int32_t order);
int gf_view_rows(int32_t order);
// Row `row` of the pattern at order position `order` as trackers write it: each channel's cell
// ("C#4 01 40 A0F"), separated by '|', into `out` (at most `capacity` bytes with the final 0).
// The text's length; 0 for a row that does not exist.
int gf_view_row_text(int32_t order, int32_t row, char* out, int32_t capacity);
// The banner the program prints, its texts joined, into `out`; its length (cut to capacity - 1).
int gf_view_banner(char* out, int32_t capacity);

}
