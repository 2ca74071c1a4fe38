// The engine as a WebAssembly module: a C interface for the page and for JavaScript over the
// checked loader and the offline render (what pxm render writes). Live play is the page's
// (web/live.cpp); it shares the song loaded here. Nothing here runs a thread: every chunk
// is rendered in the call that asks for it.
#include "web/engine.h"

#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/embedded_song.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "song/loader.h"

namespace {

gf::Song* song = nullptr;
std::string lastError;

bool rendering = false;  // an offline render is under way
// The part of the last rendered chunk not yet handed out; it stays in the ring until the
// next chunk is rendered into its place.
const int16_t* pending = nullptr;
uint32_t pendingFrames = 0;

void endRender() {
    if (rendering) {
        gf::stopPlayback();
        gf::releaseRingBuffer();
    }
    rendering = false;
    pending = nullptr;
    pendingFrames = 0;
}

// From the state a freshly opened device starts in, as the offline render does.
bool beginRender() {
    endRender();
    if (song == nullptr) return false;
    gf::setOutputGeometry(gf::kOutputRate);  // resets the voices
    if (!gf::preparePlayback(*song, gf::kMasterVolume)) {
        lastError = "out of memory for the render buffers";
        return false;
    }
    rendering = true;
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
    }
    return done;
}

}  // namespace

namespace gf {

Song* webSong() { return song; }

void endOfflineRender() { endRender(); }

}  // namespace gf

extern "C" {

// Loads a packed module through the checked loader; null loads the embedded song. 0 when
// loaded; otherwise the song before stays and gf_error tells what is wrong and where. Ends the
// render under way and frees the song before: live play of it must have ended.
EMSCRIPTEN_KEEPALIVE int gf_open(const uint8_t* module, uint32_t size) {
    std::vector<uint8_t> embedded;
    if (module == nullptr) {
        embedded = gf::embeddedSongImage();
        module = embedded.data();
        size = static_cast<uint32_t>(embedded.size());
    }
    gf::LoadResult loaded = gf::loadSongChecked(module, size);
    if (loaded.song == nullptr) {
        lastError = loaded.error.empty() ? "the module could not be loaded" : loaded.error;
        return 1;
    }
    endRender();
    if (song != nullptr) gf::freeSong(song);
    song = loaded.song;
    lastError.clear();
    return 0;
}

// What the last refused call found wrong; empty when none was.
EMSCRIPTEN_KEEPALIVE const char* gf_error() { return lastError.c_str(); }

// The offline render: `frames` interleaved stereo frames into `out`, going on from the last
// call. The stream is the one pxm render writes. Returns the frames written: `frames`, or 0
// with no song or no buffers.
EMSCRIPTEN_KEEPALIVE uint32_t gf_render(int16_t* out, uint32_t frames) { return render(out, frames); }

// The next gf_render starts from the beginning of the song.
EMSCRIPTEN_KEEPALIVE void gf_rewind() { endRender(); }

// The output rate, in frames a second.
EMSCRIPTEN_KEEPALIVE uint32_t gf_sample_rate() { return gf::kOutputRate; }

}  // extern "C"
