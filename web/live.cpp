#include "web/live.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "output/output_device.h"
#include "output/playback.h"
#include "shell/banner.h"
#include "web/engine.h"
#include "view/pattern_text.h"
#include "view/play_ticks.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#define GF_EXPORT EMSCRIPTEN_KEEPALIVE
#else
#define GF_EXPORT
#endif

namespace {

// The worklet's thread only (the pulls, and start and stop from its message handler).
bool playing = false;
// Frames taken from the ring since the start; the ring place of frame f is f mod ringFrames.
uint64_t takenFrames = 0;
// Where the play began: chunk n holds the song's frames from startPoint.frame + n x chunk on.
gf::library::SeekPoint startPoint;
// After a seek the song is run up to its point in steps, one a pull, the pulls giving silence
// meanwhile: the audio thread is never held for the whole run (0.3 s to 160 s of the song).
bool catchingUp = false;
// Frames of the song each pull runs: a second, a median of 0.8 ms of work in Node here, where a
// render quantum lasts 2.9 ms.
constexpr uint64_t kCatchUpFramesPerPull = 44100;

constexpr float kSampleScale = 1.0f / 32768.0f;

// A mark carries one level for each channel the view shows.
static_assert(kLiveMarkValues == 6 + gf::pxm::kMaxViewChannels);

}  // namespace

extern "C" {

GF_EXPORT int gf_live_start() { return gf_live_start_at(0, 0, -1); }

GF_EXPORT int gf_live_start_at(int32_t order, int32_t row, int32_t ms) {
    gf_live_stop();
    // The playback buffers and the voices are one stream's: an offline render gives them up.
    gf::endOfflineRender();
    gf::Song* song = gf::webSong();
    if (song == nullptr) return 1;
    gf::library::SeekPoint point;
    if (ms >= 0 || order != 0 || row != 0) {
        if (gf::seekSong(order, row, ms, point) != 0) return 3;
    }
    gf::setOutputGeometry(static_cast<uint32_t>(gf::kOutputRate));
    // The library's tick handler queues the events, keeps the levels and applies the mutes from
    // the start point; the pulls run the song up to it first.
    gf::library::watchSong(*song, point.frame, point.frame, gf::loopingWanted());
    // The view's levels, speed and tempo come from a tick handler that only watches, around it.
    gf::pxm::watchSongTicks(*song);
    if (!gf::preparePlayback(*song, gf::kMasterVolume)) return 2;
    startPoint = point;
    catchingUp = point.frame > 0;
    if (!catchingUp) gf::primeRing();
    takenFrames = 0;
    playing = true;
    return 0;
}

GF_EXPORT uint32_t gf_live_pull(float* left, float* right, uint32_t frames) {
    if (!playing || catchingUp) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        if (playing && gf::library::runTowardRenderStart(*gf::webSong(), kCatchUpFramesPerPull)) {
            gf::primeRing();
            catchingUp = false;
        }
        return 0;
    }
    const auto chunk = static_cast<uint64_t>(gf::chunkFrames);
    const auto ring = static_cast<uint64_t>(gf::ringFrames);
    uint32_t done = 0;
    // Up to the end of a chunk at a time: each finished place is rendered before it is reached
    // again, whatever the size of the pull.
    while (done < frames) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(frames - done, chunk - takenFrames % chunk));
        const int16_t* from = gf::ringBuffer + (takenFrames % ring) * 2;
        for (uint32_t i = 0; i < n; ++i) {
            left[done + i] = static_cast<float>(from[2 * i]) * kSampleScale;
            right[done + i] = static_cast<float>(from[2 * i + 1]) * kSampleScale;
        }
        done += n;
        takenFrames += n;
        gf::renderAhead(takenFrames);
    }
    return frames;
}

GF_EXPORT void gf_live_stop() {
    if (!playing) return;
    playing = false;
    gf::stopPlayback();
    gf::releaseRingBuffer();
}

GF_EXPORT uint32_t gf_live_chunk_frames() {
    // The geometry live play sets at its start, asked for before it (no render can be under way
    // while none is set).
    if (gf::sampleRate == 0) gf::setOutputGeometry(static_cast<uint32_t>(gf::kOutputRate));
    return static_cast<uint32_t>(gf::chunkFrames);
}

GF_EXPORT uint32_t gf_live_chunks_rendered() { return playing ? static_cast<uint32_t>(gf::renderedChunkCount()) : 0; }

GF_EXPORT int gf_live_mark(uint32_t n, int32_t* out) {
    const uint64_t rendered = playing ? gf::renderedChunkCount() : 0;
    if (n >= rendered || rendered - n > static_cast<uint64_t>(gf::kMarkHistory)) return 1;
    const gf::ChunkMark mark = gf::readChunkMark(n);
    gf::pxm::TickState tick;
    const bool haveTick = gf::pxm::tickStateAt(mark.elapsedMs, tick);
    const gf::Song* song = gf::webSong();
    out[0] = mark.orderPosition;
    out[1] = mark.row;
    out[2] = mark.elapsedMs;
    out[3] = haveTick ? tick.speed : 0;
    out[4] = haveTick ? tick.bpm : 0;
    out[5] = song != nullptr ? song->channelCount : 0;
    for (int c = 0; c < gf::pxm::kMaxViewChannels; ++c) out[6 + c] = haveTick ? tick.levels[c] : 0;
    return 0;
}

GF_EXPORT int gf_live_start_point(int32_t* out) {
    out[0] = startPoint.order;
    out[1] = startPoint.row;
    out[2] = static_cast<int32_t>(static_cast<uint32_t>(startPoint.frame));
    out[3] = static_cast<int32_t>(static_cast<uint32_t>(startPoint.frame >> 32));
    return playing ? 0 : 1;
}

GF_EXPORT int gf_live_take_event(int32_t* out) {
    gf::library::Event event;
    if (!playing || !gf::library::takeEvent(UINT64_MAX, event)) return 0;
    out[0] = static_cast<int32_t>(event.type);
    out[1] = event.order;
    out[2] = event.pattern;
    out[3] = event.row;
    out[4] = event.ms;
    out[5] = static_cast<int32_t>(static_cast<uint32_t>(event.frame));
    out[6] = static_cast<int32_t>(static_cast<uint32_t>(event.frame >> 32));
    return 1;
}

GF_EXPORT int gf_live_mark_values() { return kLiveMarkValues; }

GF_EXPORT int gf_live_mark_history() { return gf::kMarkHistory; }

GF_EXPORT int gf_view_song(int32_t* out) {
    const gf::Song* song = gf::webSong();
    if (song == nullptr) return 0;
    out[0] = song->channelCount;
    out[1] = song->songLength;
    out[2] = song->patternCount;
    out[3] = song->restartPosition;
    return 4;
}

GF_EXPORT int32_t gf_view_pass_ms() {
    gf::Song* song = gf::webSong();
    if (song == nullptr || playing) return 0;
    // Runs the song's bare ticks: the offline render's state goes with it.
    gf::endOfflineRender();
    const gf::SongOperation handler = song->tickHandler;
    song->tickHandler = nullptr;
    const int32_t ms = gf::pxm::passLengthMs(*song, gf::kMasterVolume, static_cast<int32_t>(gf::kOutputRate));
    song->tickHandler = handler;
    return ms;
}

GF_EXPORT int gf_view_pattern(int32_t order) {
    const gf::Song* song = gf::webSong();
    if (song == nullptr || order < 0 || order >= song->songLength) return -1;
    const uint8_t pattern = song->orderTable[order];
    return pattern < song->patternCount ? pattern : -1;
}

GF_EXPORT int gf_view_rows(int32_t order) {
    const int pattern = gf_view_pattern(order);
    return pattern < 0 ? 0 : gf::webSong()->patterns[pattern].rowCount;
}

GF_EXPORT int gf_view_row_text(int32_t order, int32_t row, char* out, int32_t capacity) {
    const int pattern = gf_view_pattern(order);
    if (pattern < 0 || capacity <= 0) return 0;
    const gf::Song& song = *gf::webSong();
    const gf::PatternSlot& slot = song.patterns[pattern];
    if (row < 0 || row >= slot.rowCount) return 0;
    std::string text;
    for (int c = 0; c < song.channelCount; ++c) {
        if (c > 0) text += '|';
        text += gf::pxm::cellText(slot.cells[static_cast<size_t>(row) * song.channelCount + static_cast<size_t>(c)]);
    }
    const size_t length = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    return static_cast<int>(length);
}

GF_EXPORT int gf_view_banner(char* out, int32_t capacity) {
    if (capacity <= 0) return 0;
    size_t length = 0;
    for (const char* text : gf::bannerTexts) {
        const size_t n = std::min(std::strlen(text), static_cast<size_t>(capacity - 1) - length);
        std::memcpy(out + length, text, n);
        length += n;
    }
    out[length] = '\0';
    return static_cast<int>(length);
}

}  // extern "C"
