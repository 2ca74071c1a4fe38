// Fuzzes playback of what the checked loader accepts: a hostile but valid module is played for
// a few seconds through the replayer and the mixer, as the render thread would, so that the
// sanitizers see any read outside a sample, any overflow in the effects, the envelopes or the
// pitch arithmetic. What the loader refuses is its fuzzer's concern (load_song).
#include <cstddef>
#include <cstdint>

#include "output/offline_render.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "song/loader.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// About 3 s of music at 44100 Hz in 884-frame chunks.
constexpr int32_t kChunks = 150;

}  // namespace

// The codec library reports every block it rejects on stderr; those are expected here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const gf::LoadResult loaded = gf::loadSongChecked(data, size);
    if (loaded.song == nullptr) return 0;
    // Fresh voices and geometry for every input, as a new playback has.
    gf::setOutputGeometry(gf::kOutputRate);
    gf::renderOfflineChunks(*loaded.song, gf::kMasterVolume, kChunks, [](const int16_t*, int32_t) {});
    gf::freeSong(loaded.song);
    return 0;
}
