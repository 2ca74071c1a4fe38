// The C library as a host uses it: offline render against the engine's own, seeks against a
// render from the start, events, levels, mutes, the one-pass end, live playback on the silent
// stand-in device, and the errors a host can cause.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "data/embedded_song.h"
#include "glimmerfen.h"
#include "output/offline_render.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "packer/xm_packer.h"
#include "packer/xm_reader.h"
#include "platform/wave_device.h"
#include "song/loader.h"
#include "tools/fixtures/xm_fixture.h"

namespace {

constexpr size_t kRate = GF_SAMPLE_RATE;

// The embedded song as pxm render makes it: the engine's offline render from the start.
std::vector<int16_t> engineRender(size_t frames) {
    const std::vector<uint8_t> image = gf::embeddedSongImage();
    gf::LoadResult loaded = gf::loadSongChecked(image.data(), image.size());
    EXPECT_NE(loaded.song, nullptr);
    gf::setOutputGeometry(kRate);
    const auto chunks = static_cast<int32_t>((frames + gf::chunkFrames - 1) / gf::chunkFrames);
    std::vector<int16_t> samples = gf::renderOffline(*loaded.song, gf::kMasterVolume, chunks);
    gf::freeSong(loaded.song);
    samples.resize(frames * 2);
    return samples;
}

class Library : public ::testing::Test {
protected:
    void SetUp() override {
        // No sound in unit tests: the silent stand-in device.
        setenv("SDL_AUDIODRIVER", "no-audio-in-unit-tests", 1);
        ASSERT_EQ(gf_create(&player), GF_OK) << gf_last_message();
    }
    void TearDown() override {
        if (player != nullptr) {
            EXPECT_EQ(gf_destroy(player), GF_OK) << gf_last_message();
        }
    }
    // `frames` frames rendered in pieces of `piece`, which need not match the engine's chunks.
    std::vector<int16_t> render(size_t frames, size_t piece = 1000) {
        std::vector<int16_t> out(frames * 2);
        for (size_t at = 0; at < frames; at += piece) {
            const size_t n = std::min(piece, frames - at);
            EXPECT_EQ(gf_render(player, out.data() + at * 2, n, GF_FORMAT_S16), GF_OK) << gf_last_message();
        }
        return out;
    }
    std::vector<gf_event> drainEvents() {
        std::vector<gf_event> events;
        gf_event event;
        while (gf_poll_event(player, &event) == GF_OK && event.type != GF_EVENT_NONE) events.push_back(event);
        return events;
    }
    gf_player* player = nullptr;
};

TEST_F(Library, OfflineRenderIsTheEnginesRenderInBothFormats) {
    const size_t frames = 10 * kRate;
    const std::vector<int16_t> expected = engineRender(frames);
    EXPECT_EQ(render(frames, 1234), expected);

    ASSERT_EQ(gf_render_restart(player), GF_OK);
    std::vector<float> floats(frames * 2);
    ASSERT_EQ(gf_render(player, floats.data(), frames, GF_FORMAT_F32), GF_OK);
    for (size_t i = 0; i < floats.size(); ++i) {
        ASSERT_EQ(floats[i], static_cast<float>(expected[i]) / 32768.0f) << "sample " << i;
    }
}

// A seek, then a render: the samples of a render from the start, from the seek's frame on.
TEST_F(Library, SeekThenRenderIsTheTailOfARenderFromTheStart) {
    const std::vector<int16_t> whole = engineRender(40 * kRate);
    // The song's elapsed ms at each row, as a render from the start counts them.
    render(40 * kRate, 4096);
    std::map<uint64_t, int32_t> msOfRowAt;
    for (const gf_event& e : drainEvents()) {
        if (e.type == GF_EVENT_ROW) msOfRowAt[e.frame] = e.ms;
    }
    struct Case {
        int order, row;  // a row seek when ms < 0
        int32_t ms;
    };
    // Order 2 row 17 begins mid-chunk with a volume ramp running across the chunk boundary after it.
    for (const Case c : {Case{1, 0, -1}, Case{2, 0, -1}, Case{2, 17, -1}, Case{0, 0, 12345}, Case{0, 0, 30001}}) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " row " << c.row << " ms " << c.ms);
        const gf_status s = c.ms < 0 ? gf_seek_row(player, c.order, c.row) : gf_seek_ms(player, c.ms);
        ASSERT_EQ(s, GF_OK) << gf_last_message();
        gf_position at{};
        ASSERT_EQ(gf_get_position(player, &at), GF_OK);
        if (c.ms < 0) {
            EXPECT_EQ(at.order, c.order);
            EXPECT_EQ(at.row, c.row);
        } else {
            // The tick sounding at that time: it began at most a tick (< 60 ms here) before it.
            EXPECT_LE(at.frame, static_cast<uint64_t>(c.ms) * kRate / 1000);
            EXPECT_GT(at.frame + kRate * 60 / 1000, static_cast<uint64_t>(c.ms) * kRate / 1000);
        }
        const size_t frames = 3 * kRate;
        ASSERT_LE(at.frame + frames, whole.size() / 2);
        const std::vector<int16_t> tail = render(frames);
        const std::vector<int16_t> expected(whole.begin() + static_cast<ptrdiff_t>(at.frame * 2),
                                            whole.begin() + static_cast<ptrdiff_t>((at.frame + frames) * 2));
        size_t firstDifference = 0;
        while (firstDifference < tail.size() && tail[firstDifference] == expected[firstDifference]) ++firstDifference;
        EXPECT_EQ(firstDifference, tail.size()) << "frames from the seek on equal to the render from the start";
        // The first events are the order and the row sought.
        const std::vector<gf_event> events = drainEvents();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[0].type, GF_EVENT_ORDER);
        EXPECT_EQ(events[1].type, GF_EVENT_ROW);
        // A time seek starts within a row: the first row event is the next row's.
        if (c.ms < 0) {
            EXPECT_EQ(events[1].frame, at.frame);
            EXPECT_EQ(events[1].row, c.row);
        } else {
            EXPECT_GT(events[1].frame, at.frame);
        }
        for (const gf_event& e : events) {
            if (e.type == GF_EVENT_ROW && msOfRowAt.count(e.frame) != 0) {
                ASSERT_EQ(e.ms, msOfRowAt[e.frame]) << "the row at frame " << e.frame;
            }
        }
    }
    EXPECT_EQ(gf_seek_row(player, 0, 200), GF_ERR_ARGUMENT) << "row 200 is in no pattern";
    EXPECT_EQ(gf_seek_ms(player, 3600 * 1000), GF_ERR_ARGUMENT) << "past one pass";
    EXPECT_EQ(gf_seek_row(player, 255, 0), GF_ERR_ARGUMENT);
}

// Events are handed out only once they are rendered, in order, each row once.
TEST_F(Library, EventsFollowTheRenderRowByRow) {
    EXPECT_TRUE(drainEvents().empty()) << "nothing rendered yet";
    render(kRate / 10);
    std::vector<gf_event> events = drainEvents();
    render(5 * kRate - kRate / 10);
    const std::vector<gf_event> more = drainEvents();
    events.insert(events.end(), more.begin(), more.end());
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].type, GF_EVENT_ORDER);
    EXPECT_EQ(events[0].order, 0);
    int lastRow = -1;
    int lastOrder = 0;
    uint64_t lastFrame = 0;
    for (const gf_event& e : events) {
        EXPECT_LT(e.frame, 5 * kRate);
        EXPECT_GE(e.frame, lastFrame);
        lastFrame = e.frame;
        if (e.type == GF_EVENT_ORDER) {
            lastRow = -1;
            lastOrder = e.order;
        }
        if (e.type != GF_EVENT_ROW) continue;
        EXPECT_EQ(e.order, lastOrder);
        EXPECT_EQ(e.row, lastRow + 1);
        lastRow = e.row;
    }
    uint64_t dropped = 1;
    EXPECT_EQ(gf_events_dropped(player, &dropped), GF_OK);
    EXPECT_EQ(dropped, 0u);
}

TEST_F(Library, MutedChannelIsSilentAndReadsNoLevel) {
    int channels = 0;
    ASSERT_EQ(gf_channel_count(player, &channels), GF_OK);
    ASSERT_GT(channels, 1);
    const std::vector<int16_t> plain = render(8 * kRate);
    uint16_t levels[GF_MAX_CHANNELS] = {};
    ASSERT_EQ(gf_get_levels(player, levels, channels), GF_OK);

    for (int c = 0; c < channels; ++c) ASSERT_EQ(gf_set_mute(player, c, 1), GF_OK);
    ASSERT_EQ(gf_render_restart(player), GF_OK);
    const std::vector<int16_t> muted = render(8 * kRate);
    ASSERT_EQ(gf_get_levels(player, levels, channels), GF_OK);
    for (int c = 0; c < channels; ++c) EXPECT_EQ(levels[c], 0) << "channel " << c;
    for (int16_t s : muted) ASSERT_EQ(s, 0);

    // Unmuted again, the song sounds as before.
    for (int c = 0; c < channels; ++c) ASSERT_EQ(gf_set_mute(player, c, 0), GF_OK);
    ASSERT_EQ(gf_render_restart(player), GF_OK);
    EXPECT_EQ(render(8 * kRate), plain);
    EXPECT_EQ(gf_set_mute(player, channels, 1), GF_ERR_ARGUMENT);
}

TEST_F(Library, LevelsShowWhatSounds) {
    render(4 * kRate);
    uint16_t levels[GF_MAX_CHANNELS] = {};
    int sounding = 0;
    for (int i = 0; i < 40; ++i) {
        render(kRate / 10);
        ASSERT_EQ(gf_get_levels(player, levels, GF_MAX_CHANNELS), GF_OK);
        for (uint16_t level : levels) sounding += level > 0 ? 1 : 0;
    }
    EXPECT_GT(sounding, 0);
}

TEST_F(Library, OnePassEndsInSilenceWithAnEvent) {
    ASSERT_EQ(gf_set_looping(player, 0), GF_OK);
    const size_t frames = 200 * kRate;
    // Drained as it goes: the queue holds about a minute of rows.
    std::vector<int16_t> samples;
    std::vector<gf_event> events;
    for (size_t second = 0; second < frames / kRate; ++second) {
        const std::vector<int16_t> piece = render(kRate, kRate);
        samples.insert(samples.end(), piece.begin(), piece.end());
        const std::vector<gf_event> more = drainEvents();
        events.insert(events.end(), more.begin(), more.end());
    }
    const gf_event* end = nullptr;
    for (const gf_event& e : events)
        if (e.type == GF_EVENT_PASS_ENDED) end = &e;
    ASSERT_NE(end, nullptr);
    // After the fade-out ramp nothing sounds.
    const size_t quietFrom = static_cast<size_t>(end->frame) + kRate / 10;
    ASSERT_LT(quietFrom, frames);
    for (size_t i = quietFrom * 2; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0) << "frame " << i / 2;
    EXPECT_EQ(events.back().type, GF_EVENT_PASS_ENDED) << "no row after the end";
}

TEST_F(Library, LivePlaybackTellsTheHeardRow) {
    ASSERT_EQ(gf_start(player), GF_OK) << gf_last_message();
    EXPECT_EQ(gf_start(player), GF_ERR_STATE);
    EXPECT_EQ(gf_render(player, nullptr, 0, GF_FORMAT_S16), GF_ERR_STATE);
    // Waits for the event of row 4, which the library publishes when it is heard.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    gf_event event{};
    while (!(event.type == GF_EVENT_ROW && event.row >= 4)) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "row 4 never heard";
        ASSERT_EQ(gf_poll_event(player, &event), GF_OK);
        if (event.type == GF_EVENT_NONE) std::this_thread::yield();
    }
    gf_position position{};
    ASSERT_EQ(gf_get_position(player, &position), GF_OK);
    EXPECT_EQ(position.playing, 1);
    EXPECT_GE(position.frame, event.frame);
    EXPECT_GE(position.row, 3) << "the mark is of the chunk heard, at most a chunk behind the event";
    EXPECT_EQ(gf_pause(player), GF_OK);
    EXPECT_EQ(gf_resume(player), GF_OK);
    // A seek while playing goes on from there.
    ASSERT_EQ(gf_seek_row(player, 3, 0), GF_OK) << gf_last_message();
    do {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the row sought never heard";
        ASSERT_EQ(gf_poll_event(player, &event), GF_OK);
        if (event.type == GF_EVENT_NONE) std::this_thread::yield();
    } while (event.type != GF_EVENT_ROW);
    EXPECT_EQ(event.order, 3);
    EXPECT_EQ(event.row, 0);
    EXPECT_EQ(gf_stop(player), GF_OK);
    ASSERT_EQ(gf_get_position(player, &position), GF_OK);
    EXPECT_EQ(position.playing, 0);
}

// An XM is packed as pxm play packs it (A-law, no gain): it renders what the engine renders of
// that packed module, from memory and from a file alike.
TEST_F(Library, AnXmIsPackedAndPlaysAsPxmPlaysIt) {
    const std::vector<uint8_t> xm = gf::test::writeXm(gf::test::smallXm());
    const gf::packer::XmReadResult read = gf::packer::readXm(xm.data(), xm.size());
    ASSERT_EQ(read.error, "");
    const gf::packer::PackResult packed = gf::packer::packXm(read.module, gf::packer::PackOptions{});
    ASSERT_EQ(packed.error, "");
    gf::LoadResult loaded = gf::loadSongChecked(packed.image.data(), packed.image.size());
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    gf::setOutputGeometry(kRate);
    std::vector<int16_t> expected = gf::renderOffline(*loaded.song, gf::kMasterVolume, 100);
    gf::freeSong(loaded.song);
    const size_t frames = expected.size() / 2;

    ASSERT_EQ(gf_load_memory(player, xm.data(), xm.size()), GF_OK) << gf_last_message();
    EXPECT_EQ(render(frames, 777), expected);

    const std::string path = testing::TempDir() + "library_test_song.xm";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(xm.data(), 1, xm.size(), file), xm.size());
    std::fclose(file);
    ASSERT_EQ(gf_load_file(player, path.c_str()), GF_OK) << gf_last_message();
    std::remove(path.c_str());
    EXPECT_EQ(render(frames), expected);
    int channels = 0;
    ASSERT_EQ(gf_channel_count(player, &channels), GF_OK);
    EXPECT_EQ(channels, 2);

    // One the packer refuses: the message names the module and says why.
    std::vector<uint8_t> truncated(xm.begin(), xm.begin() + static_cast<ptrdiff_t>(xm.size() / 2));
    EXPECT_EQ(gf_load_memory(player, truncated.data(), truncated.size()), GF_ERR_MODULE);
    EXPECT_NE(std::strstr(gf_last_message(), "module in memory: "), nullptr) << gf_last_message();
    ASSERT_EQ(gf_render_restart(player), GF_OK);
    EXPECT_EQ(render(frames), expected) << "the player keeps the song it had";
}

// With no sound device the library plays silently, says nothing on standard error, and tells
// the host through gf_output_status why: the reason the programs print.
TEST_F(Library, SilentOutputIsToldToTheHostNotPrinted) {
    int audible = -1;
    const char* reason = nullptr;
    EXPECT_EQ(gf_output_status(player, &audible, &reason), GF_ERR_STATE) << "no device before the first start";
    EXPECT_EQ(audible, -1);

    testing::internal::CaptureStderr();
    const gf_status started = gf_start(player);
    const gf_status told = gf_output_status(player, &audible, &reason);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(started, GF_OK) << gf_last_message();
    ASSERT_EQ(told, GF_OK) << gf_last_message();
    EXPECT_EQ(said, "");
    EXPECT_EQ(audible, 0);
    ASSERT_NE(reason, nullptr);
    const std::string why = reason;
    EXPECT_NE(why, "");
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;

    // Live playback goes on at the clock's pace: the first row is heard.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    gf_event event{};
    while (event.type != GF_EVENT_ROW) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no row heard";
        ASSERT_EQ(gf_poll_event(player, &event), GF_OK);
        if (event.type == GF_EVENT_NONE) std::this_thread::yield();
    }
    EXPECT_EQ(gf_output_status(player, nullptr, &reason), GF_ERR_ARGUMENT);
    EXPECT_EQ(gf_output_status(player, &audible, nullptr), GF_OK) << "the reason is optional";
    gf_status fromThread = GF_OK;
    std::thread other([&] { fromThread = gf_output_status(player, &audible, &reason); });
    other.join();
    EXPECT_EQ(fromThread, GF_ERR_WRONG_THREAD);

    // The programs' own open says the same reason in its line.
    testing::internal::CaptureStderr();
    gf::WaveDevice* device = gf::openWaveDevice(GF_SAMPLE_RATE);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gf::closeWaveDevice(device), 0);
    EXPECT_NE(printed.find("no audio device (" + why + "); playing silently"), std::string::npos) << printed;
    EXPECT_EQ(gf_stop(player), GF_OK);
}

TEST_F(Library, ErrorsAreStatusesWithMessages) {
    gf_player* second = nullptr;
    EXPECT_EQ(gf_create(&second), GF_ERR_BUSY);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(std::strlen(gf_last_message()), 0u);

    std::vector<uint8_t> image = gf::embeddedSongImage();
    image.resize(image.size() / 2);
    EXPECT_EQ(gf_load_memory(player, image.data(), image.size()), GF_ERR_MODULE);
    EXPECT_NE(std::strstr(gf_last_message(), "module in memory"), nullptr) << gf_last_message();
    const char xm[] = "Extended Module: a song";
    EXPECT_EQ(gf_load_memory(player, xm, sizeof xm), GF_ERR_MODULE) << "a broken XM";
    EXPECT_NE(std::strstr(gf_last_message(), "module in memory"), nullptr) << gf_last_message();
    EXPECT_EQ(gf_load_file(player, "/nonexistent/song.pxm"), GF_ERR_FILE);
    EXPECT_NE(std::strstr(gf_last_message(), "/nonexistent/song.pxm"), nullptr);
    EXPECT_EQ(gf_load_memory(player, nullptr, 10), GF_ERR_ARGUMENT);
    EXPECT_EQ(gf_get_position(player, nullptr), GF_ERR_ARGUMENT);
    EXPECT_EQ(gf_get_position(nullptr, nullptr), GF_ERR_ARGUMENT);
    EXPECT_EQ(gf_set_master_volume(player, 256), GF_ERR_ARGUMENT);
    EXPECT_EQ(gf_render(player, nullptr, 0, 7), GF_ERR_ARGUMENT);
    EXPECT_EQ(gf_pause(player), GF_ERR_STATE);
    EXPECT_STREQ(gf_status_name(GF_ERR_BUSY), "GF_ERR_BUSY");
    EXPECT_STREQ(gf_status_name(99), "unknown status");
    // The player still plays the song it had.
    EXPECT_EQ(render(kRate), engineRender(kRate));

    // A call that only the owner may make, from another thread; position calls are fine there.
    gf_status fromThread = GF_OK;
    gf_status positionFromThread = GF_ERR_INTERNAL;
    std::thread other([&] {
        fromThread = gf_start(player);
        gf_position position;
        positionFromThread = gf_get_position(player, &position);
    });
    other.join();
    EXPECT_EQ(fromThread, GF_ERR_WRONG_THREAD);
    EXPECT_EQ(positionFromThread, GF_OK);

    // After destroy the pointer is refused, and a new player may be made.
    gf_player* old = player;
    ASSERT_EQ(gf_destroy(player), GF_OK);
    player = nullptr;
    EXPECT_EQ(gf_start(old), GF_ERR_ARGUMENT);
    ASSERT_EQ(gf_create(&player), GF_OK);
}

}  // namespace
