// The C interface over the engine. The engine keeps its state in globals, so there is one
// player per process; this file checks the rules a host could break (a second player, a call
// from the wrong thread, a null pointer, a broken module) and turns every failure into a status
// and a message. No C++ exception leaves it.
#include "glimmerfen.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "data/embedded_song.h"
#include "library/song_watch.h"
#include "mixer/voice.h"
#include "output/output_device.h"
#include "output/output_session.h"
#include "output/playback.h"
#include "output/playback_pause.h"
#include "platform/wave_device.h"
#include "song/loader.h"
#if GF_LIBRARY_PACKS_XM
#include "packer/xm_play_pack.h"
#endif

// State of the one player. It is idle, live or offline, and live and offline are not true
// together: startLive ends an offline render first, and gf_render refuses while live is set. The
// plain fields belong to the owner thread. The atomics at the end are what the position, level and
// event calls read from other threads, so those calls need not touch the song, which a load may
// free meanwhile.
struct gf_player {
    std::thread::id owner;
    gf::Song* song = nullptr;
    int32_t masterVolume = gf::kMasterVolume;
    bool looping = true;
    bool outputOpen = false;
    bool live = false;
    bool offline = false;  // an offline render is under way: its buffers are held
    // Song frame (a tick start) where the next start or render begins.
    uint64_t startFrame = 0;
    // Where the start point lies in the order list. gf_get_position falls back on this pair when
    // no tick is recorded for the frame, for example before anything was rendered from there.
    int32_t startOrder = 0;
    int32_t startRow = 0;
    // Offline: frames of the current chunk already handed out.
    int32_t chunkUsed = 0;
    // -1 means no chunk is held, so the next gf_render has to render one before it can copy.
    int32_t chunkIndex = -1;  // ring chunk holding the rendered frames not yet handed out
    int32_t skipFrames = 0;   // of the first chunk, before the start point
    // Read by any thread.
    std::atomic<bool> playing{false};
    // Live song position is this plus the frames heard since the start: after a seek to frame
    // 88400 with 884 frames heard, the song stands at 89284.
    std::atomic<uint64_t> liveStartFrame{0};
    std::atomic<uint64_t> renderedEnd{0};  // offline: song frame the next render begins at
    std::atomic<int32_t> channels{0};
    // Copy of the loaded song's order table, refreshed by loadImage, so that a reader on another
    // thread can look up a pattern without going through `song`.
    std::atomic<uint8_t> orderTable[256] = {};
    std::atomic<bool> reading{false};
};

namespace {

using gf::library::Event;
using gf::library::EventType;
using gf::library::TickRecord;

// What handles are compared with. It is set only once gf_create has loaded a song, and cleared
// before the player is deleted, whereas playerExists covers the whole span of creation and
// destruction.
std::atomic<gf_player*> thePlayer{nullptr};
// Set from gf_create until gf_destroy: one player per process.
std::atomic<bool> playerExists{false};
// One text per thread, so a failure on one thread does not overwrite what another is about to
// read. A successful call leaves it as it was.
thread_local std::string lastMessage;
// Why the output is silent, as gf_output_status last told this thread.
thread_local std::string silentReason;

// Returns the status it was given, so that a check can record its message and leave the call in
// one statement.
gf_status fail(gf_status status, const std::string& message) {
    lastMessage = message;
    return status;
}

// Runs a call's body; anything thrown becomes a status.
template <typename Body>
gf_status guarded(Body body) {
    // The handlers go from narrow to wide: bad_alloc derives from std::exception and would be
    // reported as GF_ERR_INTERNAL if the second handler came first. The catch-all is needed
    // because an exception must not cross into a C host.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(GF_ERR_MEMORY, "out of memory");
    } catch (const std::exception& e) {
        return fail(GF_ERR_INTERNAL, std::string("internal failure: ") + e.what());
    } catch (...) {
        return fail(GF_ERR_INTERNAL, "internal failure");
    }
}

// Compares the handle with the living player without dereferencing it, so a pointer kept after
// gf_destroy is refused without reading freed memory. Calls that may come from any thread use this
// check alone.
gf_status checkPlayer(const gf_player* player, const char* call) {
    if (player == nullptr) return fail(GF_ERR_ARGUMENT, std::string(call) + ": the player is null");
    if (player != thePlayer.load()) return fail(GF_ERR_ARGUMENT, std::string(call) + ": not the player of this process (destroyed?)");
    return GF_OK;
}

// The handle check has to come first, since reading `owner` dereferences the player. `owner` is
// set once in gf_create, before the player is published, and not changed afterwards.
gf_status checkOwner(const gf_player* player, const char* call) {
    if (const gf_status s = checkPlayer(player, call); s != GF_OK) return s;
    if (std::this_thread::get_id() != player->owner)
        return fail(GF_ERR_WRONG_THREAD, std::string(call) + ": only the thread that created the player may call it");
    return GF_OK;
}

// Gives back the ring buffer that beginOffline had preparePlayback set up. Does nothing when no
// render is under way, so callers need not ask first. The start point stays, and the next
// gf_render begins there again with a fresh chunk.
void endOffline(gf_player& p) {
    if (!p.offline) return;
    gf::stopPlayback();
    gf::releaseRingBuffer();
    p.offline = false;
    p.chunkIndex = -1;
    p.chunkUsed = 0;
}

// Lifts a pause before stopping, so that stopPlayback does not meet a paused playback and the next
// start does not inherit the pause. The output device stays open; gf_destroy closes it.
void endLive(gf_player& p) {
    if (!p.live) return;
    gf::pausePlayback(false);
    gf::stopPlayback();
    p.live = false;
    p.playing.store(false);
}

// Back to the song's start for the next start or render.
void rewind(gf_player& p) {
    // startFrame is set here and in seekTo, nowhere else. Rendering offline advances renderedEnd
    // but leaves startFrame alone, so a gf_start after a render begins at the start point and not
    // where the render ended.
    p.startFrame = 0;
    p.startOrder = 0;
    p.startRow = 0;
    p.renderedEnd.store(0);
}

// The size is compared first, so an empty input with a null pointer never reaches memcmp. `sizeof`
// counts the terminating zero, hence the -1: 17 characters are compared.
bool looksLikeXm(const uint8_t* bytes, size_t size) {
    static constexpr char kXmId[] = "Extended Module: ";
    return size >= sizeof kXmId - 1 && std::memcmp(bytes, kXmId, sizeof kXmId - 1) == 0;
}

// `outside`: a module of the host's, not the embedded song.
gf_status loadImage(gf_player& p, const uint8_t* bytes, size_t size, const std::string& name, bool outside) {
#if GF_LIBRARY_EMBEDDED_SONG_ONLY
    // Its engine was compiled with only what the embedded song reaches (GF_SONG_FEATURES):
    // another module would play without the effects it left out.
    if (outside)
        return fail(GF_ERR_MODULE, name + ": this build of the library plays its embedded song alone (built with "
                                          "GF_SONG_FEATURES for that song); build it without GF_SONG_FEATURES to load others");
#endif
    if (looksLikeXm(bytes, size)) {
#if GF_LIBRARY_PACKS_XM
        // Packed in memory as pxm play packs it.
        const gf::packer::PlayPackResult packed = gf::packer::packXmForPlay(bytes, size);
        if (!packed.error.empty()) return fail(GF_ERR_MODULE, name + ": " + packed.error);
        // The packed image takes the same path as a module that came packed, including the
        // loader's checks. `packed` owns the bytes and lives until the inner call returns.
        return loadImage(p, packed.image.data(), packed.image.size(), name + " (packed)", outside);
#else
        return fail(GF_ERR_MODULE, name + ": an XM module; this build plays packed modules (pack it with pxm pack)");
#endif
    }
    // The new module is loaded before anything of the old one is taken down, so a refused module
    // leaves the current song and its playback as they were. Once it is accepted, live and offline
    // use must both end before freeSong, because the engine is still playing from the old song
    // until then.
    gf::LoadResult loaded = gf::loadSongChecked(bytes, size);
    if (loaded.song == nullptr) return fail(GF_ERR_MODULE, name + ": " + loaded.error);
    endLive(p);
    endOffline(p);
    gf::freeSong(p.song);
    p.song = loaded.song;
    for (int i = 0; i < 256; ++i) p.orderTable[i].store(p.song->orderTable[i]);
    p.channels.store(p.song->channelCount);
    rewind(p);
    return GF_OK;
}

// Used by gf_create and gf_load_embedded. An empty image is an internal error and not
// GF_ERR_MODULE, since the host supplied nothing that could be wrong.
gf_status loadEmbedded(gf_player& p) {
    const std::vector<uint8_t> image = gf::embeddedSongImage();
    if (image.empty()) return fail(GF_ERR_INTERNAL, "the embedded song cannot be unpacked");
    return loadImage(p, image.data(), image.size(), "embedded song", false);
}

// The song put at the start point, its ticks watched, the voices fresh. Live playback begins
// its chunks at the start point itself: nothing before it is heard.
void prepareSong(gf_player& p, uint64_t renderStart) {
    // Voices are engine globals and would otherwise carry over from the previous run. startFrame
    // is where the music counts as begun, renderStart where the engine really starts running; the
    // two differ only for an offline render that begins earlier than its start point.
    gf::resetVoices(static_cast<uint32_t>(gf::sampleRate));
    gf::library::watchSong(*p.song, p.startFrame, renderStart, p.looping);
}
void prepareSong(gf_player& p) { prepareSong(p, p.startFrame); }

// The offline render may have to start before the requested frame, and the surplus is rendered but
// not handed out. With a start point of 1000 and a render start of 884, skipFrames is 116, and an
// 884-frame first chunk yields 768 frames. When the buffers cannot be had, `offline` stays false
// and the next gf_render tries again from here.
gf_status beginOffline(gf_player& p) {
    const uint64_t renderStart = gf::library::offlineRenderStart(p.startFrame);
    prepareSong(p, renderStart);
    if (!gf::preparePlayback(*p.song, p.masterVolume)) return fail(GF_ERR_MEMORY, "out of memory for the render buffers");
    p.offline = true;
    p.chunkIndex = -1;
    p.chunkUsed = 0;
    // The first chunk's frames before the start point are not handed out.
    p.skipFrames = static_cast<int32_t>(p.startFrame - renderStart);
    // Set to the start point, not the render start, since the skipped frames never reach the host
    // and must not count as rendered.
    p.renderedEnd.store(p.startFrame);
    return GF_OK;
}

// Live playback from the start point, on the device (opened the first time).
gf_status startLive(gf_player& p, const std::string& what) {
    // The offline render and live playback share the engine's global ring buffer, so the render
    // has to give it up first.
    endOffline(p);
    if (!p.outputOpen) {
        // The host is told through gf_output_status, never on its user's terminal.
        gf::openQuietOutput(static_cast<uint32_t>(gf::kOutputRate));
        p.outputOpen = true;
    }
    prepareSong(p);
    // Before the start: a reader that sees the new playback's heard frames adds them to this.
    p.liveStartFrame.store(p.startFrame);
    // startPlayback reports no result; a null currentSong afterwards is how its failure shows. In
    // that case live and playing stay false and gf_start may be tried again.
    gf::startPlayback(*p.song, p.masterVolume);
    if (gf::currentSong == nullptr) return fail(GF_ERR_MEMORY, what + ": out of memory for the playback buffers");
    p.live = true;
    // Raised last: a reader that sees it set adds the heard frames to liveStartFrame, which must
    // already hold the new start.
    p.playing.store(true);
    return GF_OK;
}

// Serves both seeks: gf_seek_row passes ms as -1, gf_seek_ms passes a time of 0 or more with order
// and row 0. When the place is not found the player is left stopped at the song's start, even if
// it was live before.
gf_status seekTo(gf_player& p, int32_t order, int32_t row, int32_t ms, const std::string& what) {
    // Noted before endLive, which clears the flag. Both modes must end before findSeekFrame,
    // because it runs the song itself on the engine's global state.
    const bool wasLive = p.live;
    endLive(p);
    endOffline(p);
    gf::library::SeekPoint point;
    const bool found = gf::library::findSeekFrame(*p.song, p.masterVolume, order, row, ms, point);
    if (!found) {
        rewind(p);
        return fail(GF_ERR_ARGUMENT, what + ": the song does not get there in one pass");
    }
    // The point found, not the request, becomes the start: a time can fall inside a tick, while
    // startFrame has to be a tick's first frame.
    p.startFrame = point.frame;
    p.startOrder = point.order;
    p.startRow = point.row;
    p.renderedEnd.store(point.frame);
    if (wasLive) return startLive(p, what);
    // Drops the events of the run that was.
    prepareSong(p);
    return GF_OK;
}

}  // namespace

extern "C" {

// Takes an int, so a host may pass a number outside the enum; such a number matches no case and
// reaches the last return. The names are string literals and stay valid for good.
const char* gf_status_name(int status) {
    switch (status) {
        case GF_OK: return "GF_OK";
        case GF_ERR_ARGUMENT: return "GF_ERR_ARGUMENT";
        case GF_ERR_MODULE: return "GF_ERR_MODULE";
        case GF_ERR_FILE: return "GF_ERR_FILE";
        case GF_ERR_MEMORY: return "GF_ERR_MEMORY";
        case GF_ERR_BUSY: return "GF_ERR_BUSY";
        case GF_ERR_WRONG_THREAD: return "GF_ERR_WRONG_THREAD";
        case GF_ERR_STATE: return "GF_ERR_STATE";
        case GF_ERR_INTERNAL: return "GF_ERR_INTERNAL";
    }
    return "unknown status";
}

const char* gf_last_message(void) { return lastMessage.c_str(); }

gf_status gf_create(gf_player** out) {
    return guarded([&] {
        if (out == nullptr) return fail(GF_ERR_ARGUMENT, "gf_create: out is null");
        *out = nullptr;
        // The exchange claims the place in one step: of two threads creating at once, one sees
        // false and goes on, the other gets GF_ERR_BUSY. The failure returns below give the place
        // back, or no later gf_create could succeed.
        if (playerExists.exchange(true)) return fail(GF_ERR_BUSY, "gf_create: a player exists already (one per process)");
        auto* p = new (std::nothrow) gf_player;
        if (p == nullptr) {
            playerExists.store(false);
            return fail(GF_ERR_MEMORY, "gf_create: out of memory");
        }
        p->owner = std::this_thread::get_id();
        // The ring geometry without a device; the device is opened at the first start.
        gf::setOutputGeometry(static_cast<uint32_t>(gf::kOutputRate));
        if (const gf_status s = loadEmbedded(*p); s != GF_OK) {
            delete p;
            playerExists.store(false);
            return s;
        }
        // Published after the song is loaded, so that a handle passing checkPlayer has a song, an
        // order table and a channel count behind it.
        thePlayer.store(p);
        *out = p;
        return GF_OK;
    });
}

gf_status gf_destroy(gf_player* player) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_destroy"); s != GF_OK) return s;
        // Playback and render end before the song they read is freed, and the device closes after
        // that. playerExists is cleared last, so that a gf_create on another thread cannot set up
        // the engine's globals while they are still being torn down.
        endLive(*player);
        endOffline(*player);
        gf::freeSong(player->song);
        if (player->outputOpen) gf::closeOutput();
        thePlayer.store(nullptr);
        delete player;
        playerExists.store(false);
        return GF_OK;
    });
}

gf_status gf_load_memory(gf_player* player, const void* data, size_t size) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_load_memory"); s != GF_OK) return s;
        // Null with size 0 is let through here, and the loader decides about the empty module.
        if (data == nullptr && size != 0) return fail(GF_ERR_ARGUMENT, "gf_load_memory: data is null");
        return loadImage(*player, static_cast<const uint8_t*>(data), size, "module in memory", true);
    });
}

gf_status gf_load_file(gf_player* player, const char* path) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_load_file"); s != GF_OK) return s;
        if (path == nullptr) return fail(GF_ERR_ARGUMENT, "gf_load_file: path is null");
        // Far more than any packed module; a bigger file is not one.
        constexpr long kLargestModule = 64L << 20;
        std::FILE* file = std::fopen(path, "rb");
        if (file == nullptr) return fail(GF_ERR_FILE, std::string(path) + ": " + std::strerror(errno));
        std::vector<uint8_t> bytes;
        // The size is found by seeking to the end, and each step runs only if those before it
        // succeeded, so a file that cannot be sought ends as GF_ERR_FILE. The limit is tested
        // before the buffer is sized: 64 MiB exactly, 67108864 bytes, still passes, one byte more
        // does not.
        bool ok = std::fseek(file, 0, SEEK_END) == 0;
        const long size = ok ? std::ftell(file) : -1;
        ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
        if (ok && size > kLargestModule) {
            std::fclose(file);
            return fail(GF_ERR_MODULE, std::string(path) + ": " + std::to_string(size) +
                                           " bytes, more than a packed module can have (64 MiB)");
        }
        if (ok) {
            bytes.resize(static_cast<size_t>(size));
            ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
        }
        std::fclose(file);
        if (!ok) return fail(GF_ERR_FILE, std::string(path) + ": cannot be read");
        return loadImage(*player, bytes.data(), bytes.size(), path, true);
    });
}

gf_status gf_load_embedded(gf_player* player) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_load_embedded"); s != GF_OK) return s;
        return loadEmbedded(*player);
    });
}

gf_status gf_start(gf_player* player) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_start"); s != GF_OK) return s;
        gf_player& p = *player;
        if (p.live) return fail(GF_ERR_STATE, "gf_start: already playing");
        return startLive(p, "gf_start");
    });
}

gf_status gf_stop(gf_player* player) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_stop"); s != GF_OK) return s;
        // Needs no playback to be running: it also ends an offline render and brings a sought
        // position back to the start. Both modes end before prepareSong resets the voices and the
        // watch they use.
        endLive(*player);
        endOffline(*player);
        rewind(*player);
        prepareSong(*player);
        return GF_OK;
    });
}

gf_status gf_pause(gf_player* player) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_pause"); s != GF_OK) return s;
        if (!player->live) return fail(GF_ERR_STATE, "gf_pause: not playing");
        // A pause leaves live and playing set, so the position calls keep using the heard frame
        // and a gf_start during a pause is refused; gf_resume is what continues.
        gf::pausePlayback(true);
        return GF_OK;
    });
}

gf_status gf_resume(gf_player* player) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_resume"); s != GF_OK) return s;
        if (!player->live) return fail(GF_ERR_STATE, "gf_resume: not playing");
        gf::pausePlayback(false);
        return GF_OK;
    });
}

gf_status gf_output_status(gf_player* player, int* audible, const char** reason) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_output_status"); s != GF_OK) return s;
        if (audible == nullptr) return fail(GF_ERR_ARGUMENT, "gf_output_status: audible is null");
        // outputOpen outlasts gf_stop, so the status can still be asked between playbacks once the
        // first start has opened the output.
        if (!player->outputOpen) return fail(GF_ERR_STATE, "gf_output_status: no device before the first gf_start");
        char text[256];
        gf::describeSilentDevice(gf::waveOut, text, sizeof text);
        // Copied from the local buffer to this thread's string, because the pointer given to the
        // host has to outlive this call.
        silentReason = text;
        *audible = gf::isAudibleDevice(gf::waveOut) ? 1 : 0;
        if (reason != nullptr) *reason = silentReason.c_str();
        return GF_OK;
    });
}

gf_status gf_set_master_volume(gf_player* player, int volume) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_set_master_volume"); s != GF_OK) return s;
        if (volume < 0 || volume > 255)
            return fail(GF_ERR_ARGUMENT, "gf_set_master_volume: " + std::to_string(volume) + " is outside 0..255");
        // Only stored here; it is read when playback or a render is prepared and when a seek runs
        // the song. A render already under way keeps the volume it began with.
        player->masterVolume = volume;
        return GF_OK;
    });
}

gf_status gf_set_looping(gf_player* player, int looping) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_set_looping"); s != GF_OK) return s;
        player->looping = looping != 0;
        // Passed on at once for the song being watched, while the field above serves the next
        // prepareSong.
        gf::library::setLooping(looping != 0);
        return GF_OK;
    });
}

gf_status gf_get_position(gf_player* player, gf_position* out) {
    return guarded([&] {
        if (const gf_status s = checkPlayer(player, "gf_get_position"); s != GF_OK) return s;
        if (out == nullptr) return fail(GF_ERR_ARGUMENT, "gf_get_position: out is null");
        gf_player& p = *player;
        gf_position position{};
        // Read once, so that the branch taken and the `playing` reported agree even if the owner
        // starts or stops meanwhile.
        const bool playing = p.playing.load();
        TickRecord tick;
        if (playing) {
            position.frame = p.liveStartFrame.load() + gf::playingFrameNumber();
            position.order = gf::getPlayingOrder(1);
            position.row = gf::getPlayingRow(1);
            position.ms = gf::getPlayingTime(1);
            // A frame without a record gives tick 0, while order, row and time still come from the
            // playing chunk.
            position.tick = gf::library::tickAt(position.frame, tick) ? tick.tick : 0;
        } else {
            position.frame = p.renderedEnd.load();
            if (gf::library::tickAt(position.frame, tick)) {
                position.order = tick.order;
                position.row = tick.row;
                position.tick = tick.tick;
                position.ms = tick.ms;
            } else {
                position.order = p.startOrder;
                position.row = p.startRow;
                // Time from frames alone, multiplied in 64 bits before dividing, so that long
                // songs do not overflow: at 44100 Hz, frame 22050 gives 500 ms.
                position.ms = static_cast<int32_t>(position.frame * 1000 / static_cast<uint64_t>(gf::kOutputRate));
            }
        }
        // The cast keeps the index within the table's 256 entries whatever the order holds.
        position.pattern = p.orderTable[static_cast<uint8_t>(position.order)].load();
        position.playing = playing ? 1 : 0;
        *out = position;
        return GF_OK;
    });
}

gf_status gf_poll_event(gf_player* player, gf_event* out) {
    return guarded([&] {
        if (const gf_status s = checkPlayer(player, "gf_poll_event"); s != GF_OK) return s;
        if (out == nullptr) return fail(GF_ERR_ARGUMENT, "gf_poll_event: out is null");
        gf_player& p = *player;
        // Taken after the argument checks, so their early returns cannot leave it set. A second
        // reader is turned away at once instead of waiting.
        if (p.reading.exchange(true)) return fail(GF_ERR_BUSY, "gf_poll_event: another thread is reading events");
        // Both cases give an end just past the last audible frame. Live, the frame being heard
        // counts, hence the +1: at frame 884 the end is 885. Offline, renderedEnd is already the
        // first frame not handed out.
        const uint64_t audibleEnd = p.playing.load() ? p.liveStartFrame.load() + gf::playingFrameNumber() + 1
                                                     : p.renderedEnd.load();
        Event event;
        *out = gf_event{};
        if (gf::library::takeEvent(audibleEnd, event)) {
            // The number is carried over as it is, so gf::library::EventType and gf_event_type
            // must keep the same values.
            out->type = static_cast<gf_event_type>(event.type);
            out->order = event.order;
            out->pattern = event.pattern;
            out->row = event.row;
            out->ms = event.ms;
            out->frame = event.frame;
        }
        p.reading.store(false);
        return GF_OK;
    });
}

gf_status gf_events_dropped(gf_player* player, uint64_t* out) {
    return guarded([&] {
        if (const gf_status s = checkPlayer(player, "gf_events_dropped"); s != GF_OK) return s;
        if (out == nullptr) return fail(GF_ERR_ARGUMENT, "gf_events_dropped: out is null");
        *out = gf::library::eventsDropped();
        return GF_OK;
    });
}

gf_status gf_seek_row(gf_player* player, int order, int row) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_seek_row"); s != GF_OK) return s;
        const std::string what = "gf_seek_row: order " + std::to_string(order) + " row " + std::to_string(row);
        // songLength is the first order outside the song: with 10 positions, orders 0..9 pass. A
        // row within 0..255 that the song never plays gets through here and is refused by seekTo.
        if (order < 0 || order >= player->song->songLength || row < 0 || row > 255)
            return fail(GF_ERR_ARGUMENT, what + ": outside the song (" + std::to_string(player->song->songLength) +
                                             " order positions, rows 0..255)");
        return seekTo(*player, order, row, -1, what);
    });
}

gf_status gf_seek_ms(gf_player* player, int32_t ms) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_seek_ms"); s != GF_OK) return s;
        const std::string what = "gf_seek_ms: " + std::to_string(ms) + " ms";
        if (ms < 0) return fail(GF_ERR_ARGUMENT, what + ": below 0");
        return seekTo(*player, 0, 0, ms, what);
    });
}

gf_status gf_get_levels(gf_player* player, uint16_t* levels, int count) {
    return guarded([&] {
        if (const gf_status s = checkPlayer(player, "gf_get_levels"); s != GF_OK) return s;
        if (levels == nullptr || count < 0 || count > GF_MAX_CHANNELS)
            return fail(GF_ERR_ARGUMENT, "gf_get_levels: levels is null or count is outside 0..32");
        gf_player& p = *player;
        // Offline, the last frame handed out is the one to show, hence renderedEnd - 1; before any
        // output it stays 0, because the unsigned value would wrap round.
        const uint64_t frame = p.playing.load() ? p.liveStartFrame.load() + gf::playingFrameNumber()
                                                : (p.renderedEnd.load() > 0 ? p.renderedEnd.load() - 1 : 0);
        TickRecord tick;
        const bool found = gf::library::tickAt(frame, tick);
        for (int c = 0; c < count; ++c) levels[c] = found ? tick.levels[c] : 0;
        return GF_OK;
    });
}

gf_status gf_channel_count(gf_player* player, int* out) {
    return guarded([&] {
        if (const gf_status s = checkPlayer(player, "gf_channel_count"); s != GF_OK) return s;
        if (out == nullptr) return fail(GF_ERR_ARGUMENT, "gf_channel_count: out is null");
        *out = player->channels.load();
        return GF_OK;
    });
}

gf_status gf_set_mute(gf_player* player, int channel, int muted) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_set_mute"); s != GF_OK) return s;
        if (channel < 0 || channel >= player->channels.load())
            return fail(GF_ERR_ARGUMENT, "gf_set_mute: channel " + std::to_string(channel) + " is outside the song's " +
                                             std::to_string(player->channels.load()) + " channels");
        // Bit n stands for channel n. With channels 0 and 2 muted (mask 5), muting channel 1 gives
        // 7, and then releasing channel 0 gives 6. Reading and writing the mask are separate
        // steps, which the owner check keeps from overlapping with another gf_set_mute.
        const uint32_t bit = uint32_t{1} << channel;
        const uint32_t mask = gf::library::mutedChannels();
        gf::library::setMutedChannels(muted != 0 ? mask | bit : mask & ~bit);
        return GF_OK;
    });
}

gf_status gf_render(gf_player* player, void* out, size_t frames, int format) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_render"); s != GF_OK) return s;
        if (out == nullptr && frames != 0) return fail(GF_ERR_ARGUMENT, "gf_render: out is null");
        if (format != GF_FORMAT_S16 && format != GF_FORMAT_F32)
            return fail(GF_ERR_ARGUMENT, "gf_render: unknown format " + std::to_string(format));
        gf_player& p = *player;
        if (p.live) return fail(GF_ERR_STATE, "gf_render: live playback runs (gf_stop it first)");
        // Later calls skip this and go on in the chunk held, so how the host divides its requests
        // does not change the samples. A call for 0 frames still begins the render.
        if (!p.offline) {
            if (const gf_status s = beginOffline(p); s != GF_OK) return s;
        }
        const size_t chunkSamples = static_cast<size_t>(gf::chunkFrames) * 2;
        size_t done = 0;
        while (done < frames) {
            if (p.chunkIndex < 0 || p.chunkUsed == gf::chunkFrames) {
                // The index is read before renderChunk, while it still names the chunk about to be
                // filled.
                p.chunkIndex = gf::nextRenderChunk.load(std::memory_order_relaxed);
                gf::renderChunk();
                // The skip applies to the first chunk after beginOffline and is then cleared. It
                // must not exceed chunkFrames, or the count of frames left below would go negative
                // and turn into a huge size_t.
                p.chunkUsed = p.skipFrames;
                p.skipFrames = 0;
            }
            // Frames to copy this round: what the host still wants or what the chunk still has,
            // whichever is less. For 1000 frames from a fresh start with 884-frame chunks, the
            // rounds copy 884 and 116, and the next call goes on at frame 116 of the second chunk.
            const size_t n = std::min(frames - done, static_cast<size_t>(gf::chunkFrames - p.chunkUsed));
            const int16_t* from = gf::ringBuffer + static_cast<size_t>(p.chunkIndex) * chunkSamples +
                                  static_cast<size_t>(p.chunkUsed) * 2;
            if (format == GF_FORMAT_S16) {
                std::memcpy(static_cast<int16_t*>(out) + done * 2, from, n * 2 * sizeof(int16_t));
            } else {
                float* to = static_cast<float*>(out) + done * 2;
                for (size_t i = 0; i < n * 2; ++i) to[i] = static_cast<float>(from[i]) / 32768.0f;
            }
            p.chunkUsed += static_cast<int32_t>(n);
            done += n;
            // Advanced after the copy, so that a thread polling events or the position does not
            // count frames the host has not been given yet. The owner thread alone writes it, so a
            // separate load and store are enough.
            p.renderedEnd.store(p.renderedEnd.load() + n);
        }
        return GF_OK;
    });
}

gf_status gf_render_restart(gf_player* player) {
    return guarded([&] {
        if (const gf_status s = checkOwner(player, "gf_render_restart"); s != GF_OK) return s;
        if (player->live) return fail(GF_ERR_STATE, "gf_render_restart: live playback runs (gf_stop it first)");
        // Ending the render drops the frames left in its chunk; the next gf_render then finds
        // `offline` false and sets everything up again from frame 0.
        endOffline(*player);
        rewind(*player);
        prepareSong(*player);
        return GF_OK;
    });
}

}  // extern "C"
