// The engine as a WebAssembly module: a C interface for the page and for JavaScript over the
// checked loader and the offline render (what pxm render writes), with the C library's tick
// handler (library/song_watch) for seeks, events, levels and mutes. Live play is the page's
// (web/live.cpp); it shares the song loaded here. Nothing here runs a thread: every chunk is
// rendered in the call that asks for it.
#include "web/engine.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/embedded_song.h"
#include "library/song_watch.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "packer/xm_play_pack.h"
#include "song/loader.h"

namespace {

using gf::library::SeekPoint;

gf::Song* song = nullptr;
std::string lastError;

bool rendering = false;  // an offline render is under way
// The part of the last rendered chunk not yet handed out; it stays in the ring until the
// next chunk is rendered into its place.
const int16_t* pending = nullptr;
uint32_t pendingFrames = 0;
// Where the next render begins (a tick start: the song's start, or where a seek put it), and
// the song frame the render has reached.
SeekPoint startPoint;
uint64_t renderedEnd = 0;
bool looping = true;  // else one pass, then silence

void endRender() {
    if (rendering) {
        gf::stopPlayback();
        gf::releaseRingBuffer();
    }
    rendering = false;
    pending = nullptr;
    pendingFrames = 0;
}

// The next render begins at `point`; the events not yet taken are dropped.
void setStart(const SeekPoint& point) {
    endRender();
    startPoint = point;
    renderedEnd = point.frame;
    if (song != nullptr) gf::library::watchSong(*song, point.frame, point.frame, looping);
}

// From the state a freshly opened device starts in, as the offline render does. A render from
// a seek begins at the chunk boundary before it, where a render from the start has one, so that
// every sample comes out the same (docs/library.md); the frames before the seek are not handed
// out.
bool beginRender() {
    endRender();
    if (song == nullptr) return false;
    gf::setOutputGeometry(gf::kOutputRate);  // resets the voices
    const auto chunk = static_cast<uint64_t>(gf::chunkFrames);
    const uint64_t renderStart = gf::library::offlineRenderStart(startPoint.frame);
    gf::library::watchSong(*song, startPoint.frame, renderStart, looping);
    if (!gf::preparePlayback(*song, gf::kMasterVolume)) {
        lastError = "out of memory for the render buffers";
        return false;
    }
    rendering = true;
    renderedEnd = startPoint.frame;
    const int32_t c = gf::nextRenderChunk.load(std::memory_order_relaxed);
    gf::renderChunk();
    const auto skip = static_cast<uint32_t>(startPoint.frame - renderStart);
    pending = gf::ringBuffer + static_cast<size_t>(c) * chunk * 2 + static_cast<size_t>(skip) * 2;
    pendingFrames = static_cast<uint32_t>(gf::chunkFrames) - skip;
    return true;
}

// Renders the next chunk into the ring and makes it the pending one.
void renderNextChunk() {
    const int32_t c = gf::nextRenderChunk.load(std::memory_order_relaxed);
    gf::renderChunk();
    pending = gf::ringBuffer + static_cast<size_t>(c) * static_cast<size_t>(gf::chunkFrames) * 2;
    pendingFrames = static_cast<uint32_t>(gf::chunkFrames);
}

uint32_t render(int16_t* out, uint32_t frames) {
    if (out == nullptr || song == nullptr) return 0;
    if (!rendering && !beginRender()) return 0;
    uint32_t done = 0;
    while (done < frames) {
        if (pendingFrames == 0) renderNextChunk();
        const uint32_t n = frames - done < pendingFrames ? frames - done : pendingFrames;
        std::memcpy(out + static_cast<size_t>(done) * 2, pending, static_cast<size_t>(n) * 4);
        pending += static_cast<size_t>(n) * 2;
        pendingFrames -= n;
        done += n;
        renderedEnd += n;
    }
    return done;
}

void putFrame(uint64_t frame, int32_t* out) {
    out[0] = static_cast<int32_t>(static_cast<uint32_t>(frame));
    out[1] = static_cast<int32_t>(static_cast<uint32_t>(frame >> 32));
}

}  // namespace

namespace gf {

Song* webSong() { return song; }

void endOfflineRender() { endRender(); }

bool loopingWanted() { return looping; }

int seekSong(int32_t order, int32_t row, int32_t ms, library::SeekPoint& point) {
    if (song == nullptr) return 1;
    if (ms < 0 && (order < 0 || order >= song->songLength || row < 0 || row > 255)) return 2;
    endRender();
    // The ticks' lengths come from the output rate: the geometry a render sets.
    setOutputGeometry(kOutputRate);
    if (!library::findSeekFrame(*song, kMasterVolume, order, row, ms, point)) return 2;
    return 0;
}

}  // namespace gf

extern "C" {

// Loads a packed module through the checked loader, or an XM packed first as pxm play packs it;
// null loads the embedded song. 0 when loaded; otherwise the song before stays and gf_error tells what is wrong and where. Ends the
// render under way and frees the song before: live play of it must have ended. The next render
// begins at the song's start, with no channel muted.
EMSCRIPTEN_KEEPALIVE int gf_open(const uint8_t* module, uint32_t size) {
    std::vector<uint8_t> embedded;
    if (module == nullptr) {
        embedded = gf::embeddedSongImage();
        module = embedded.data();
        size = static_cast<uint32_t>(embedded.size());
    }
    gf::packer::PlayPackResult packed;
    if (gf::packer::looksLikeXm(module, size)) {
        packed = gf::packer::packXmForPlay(module, size);
        if (!packed.error.empty()) {
            lastError = packed.error;
            return 1;
        }
        module = packed.image.data();
        size = static_cast<uint32_t>(packed.image.size());
    }
    gf::LoadResult loaded = gf::loadSongChecked(module, size);
    if (loaded.song == nullptr) {
        lastError = loaded.error.empty() ? "the module could not be loaded" : loaded.error;
        return 1;
    }
    endRender();
    if (song != nullptr) gf::freeSong(song);
    song = loaded.song;
    setStart(SeekPoint{});
    gf::library::setMutedChannels(0);
    lastError.clear();
    return 0;
}

// What the last refused call found wrong; empty when none was.
EMSCRIPTEN_KEEPALIVE const char* gf_error() { return lastError.c_str(); }

// The offline render: `frames` interleaved stereo frames into `out`, going on from the last
// call; the first begins at the start point. From the song's start the stream is the one pxm
// render writes; from a seek, its tail. Returns the frames written: `frames`, or 0 with no song
// or no buffers.
EMSCRIPTEN_KEEPALIVE uint32_t gf_render(int16_t* out, uint32_t frames) { return render(out, frames); }

// The next gf_render starts from the beginning of the song.
EMSCRIPTEN_KEEPALIVE void gf_rewind() { setStart(SeekPoint{}); }

// The next gf_render starts again at the start point (the song's start or the last seek).
EMSCRIPTEN_KEEPALIVE void gf_render_restart() { setStart(startPoint); }

// Puts the start point at the first tick of row `row` of order position `order` (ms < 0), or
// at the tick sounding at `ms`, with the state the song has there when played from its start.
// 0 when done, and `out` gets the order, the row and the song frame (low, high 32 bits); 1
// without a song; 2 when one pass of the song does not get there (the start point is then the
// song's start). Costs a run of the song's ticks up to there; the first render after it mixes
// the song up to there without output.
EMSCRIPTEN_KEEPALIVE int gf_seek(int32_t order, int32_t row, int32_t ms, int32_t* out) {
    SeekPoint point;
    const int status = gf::seekSong(order, row, ms, point);
    setStart(status == 0 ? point : SeekPoint{});
    if (status == 2) lastError = "the song does not get there in one pass";
    out[0] = startPoint.order;
    out[1] = startPoint.row;
    putFrame(startPoint.frame, out + 2);
    return status;
}

// Takes the oldest event the offline render has reached into `out`: type (1 row, 2 order, 3
// pass ended), order, pattern, row, elapsed ms, song frame (low, high). 0 when there is none.
EMSCRIPTEN_KEEPALIVE int gf_take_event(int32_t* out) {
    gf::library::Event event;
    if (!gf::library::takeEvent(renderedEnd, event)) return 0;
    out[0] = static_cast<int32_t>(event.type);
    out[1] = event.order;
    out[2] = event.pattern;
    out[3] = event.row;
    out[4] = event.ms;
    putFrame(event.frame, out + 5);
    return 1;
}

// Events the queue had no room for since the instance began.
EMSCRIPTEN_KEEPALIVE uint32_t gf_events_dropped() { return static_cast<uint32_t>(gf::library::eventsDropped()); }

// Each channel's level (0..32767) in the tick sounding at the last frame rendered, for the
// first `count` channels (at most 32); 0 for all before anything is rendered. Returns count.
EMSCRIPTEN_KEEPALIVE int gf_levels(int32_t* out, int32_t count) {
    if (count < 0) return 0;
    if (count > gf::library::kMaxChannels) count = gf::library::kMaxChannels;
    gf::library::TickRecord tick;
    const bool found = renderedEnd > startPoint.frame && gf::library::tickAt(renderedEnd - 1, tick);
    for (int32_t c = 0; c < count; ++c) out[c] = found ? tick.levels[c] : 0;
    return count;
}

// Channels of the loaded song; 0 without one.
EMSCRIPTEN_KEEPALIVE int gf_channel_count() { return song != nullptr ? song->channelCount : 0; }

// Silences the channels of bit mask `mask` (bit c for channel c) from the next tick rendered,
// and lets the others sound.
EMSCRIPTEN_KEEPALIVE void gf_set_mutes(uint32_t mask) { gf::library::setMutedChannels(mask); }

// Nonzero (the default): the song plays on past its end from its restart position; zero: one
// pass, then silence (a pass-ended event tells when). Taken at each tick, live and offline.
EMSCRIPTEN_KEEPALIVE void gf_set_looping(int on) {
    looping = on != 0;
    gf::library::setLooping(looping);
}

// The output rate, in frames a second.
EMSCRIPTEN_KEEPALIVE uint32_t gf_sample_rate() { return gf::kOutputRate; }

}  // extern "C"
