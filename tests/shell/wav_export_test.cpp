// glimmerfen --wav: the file holds exactly the stream the offline render gives, for a length
// in seconds and for one pass of the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/embedded_song.h"
#include "output/offline_render.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "shell/wav_export.h"
#include "song/loader.h"
// temp_path.h first: the fixture brings a gf::testing of its own.
#include "tests/temp_path.h"
#include "tests/replayer/song_fixture.h"

namespace gf {
namespace {

std::vector<int16_t> wavFrames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44) return {};
    std::vector<int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

class WavExport : public ::testing::Test {
protected:
    void SetUp() override {
        song_ = loadSong(embeddedSongImage().data());
        ASSERT_NE(song_, nullptr);
    }
    void TearDown() override { freeSong(song_); }
    std::vector<int16_t> offline(int32_t chunks) {
        setOutputGeometry(44100);
        return renderOffline(*song_, 92, chunks);
    }
    Song* song_ = nullptr;
    const std::string path_ = tempPath("gf_wav_export_test.wav");
};

TEST_F(WavExport, SecondsGiveThatManyFramesOfTheOfflineRender) {
    for (const double seconds : {0.00001, 1.0, 2.51}) {
        ASSERT_EQ(exportWav(*song_, path_.c_str(), seconds), 0);
        const std::vector<int16_t> written = wavFrames(path_);
        const auto frames = static_cast<size_t>(std::llround(seconds * 44100));
        ASSERT_EQ(written.size(), std::max<size_t>(frames, 1) * 2) << seconds;
        const std::vector<int16_t> reference = offline(static_cast<int32_t>(frames / 884 + 1));
        EXPECT_TRUE(std::equal(written.begin(), written.end(), reference.begin())) << seconds;
    }
    std::remove(path_.c_str());
}

// One pass ends at the first frame of the tick that goes back to the first order: the song
// from there on starts again as it began (the embedded song leaves nothing sounding).
TEST_F(WavExport, OnePassEndsWhereTheSongComesBack) {
    const SongOperation own = song_->tickHandler;
    ASSERT_EQ(exportWav(*song_, path_.c_str(), 0.0), 0);
    EXPECT_EQ(song_->tickHandler, own != nullptr ? own : songTick);  // as playback leaves it
    const std::vector<int16_t> pass = wavFrames(path_);
    std::remove(path_.c_str());
    const size_t frames = pass.size() / 2;
    EXPECT_NEAR(static_cast<double>(frames) / 44100, 169.0, 3.0);  // "Approx time:   2.49"
    const std::vector<int16_t> reference = offline(static_cast<int32_t>(frames / 884 + 2));
    ASSERT_TRUE(std::equal(pass.begin(), pass.end(), reference.begin()));
    // The pass is cut at a tick: the song's tick at 125 BPM is 882 frames, at other tempos
    // it differs, so just check the cut is where the sequencer changed order.
    setOutputGeometry(44100);
    int32_t orderAtEnd = -1;
    int64_t rendered = 0;
    renderOfflineChunks(*song_, 92, static_cast<int32_t>(frames / 884 + 2), [&](const int16_t*, int32_t n) {
        rendered += n;
        if (orderAtEnd < 0 && rendered > static_cast<int64_t>(frames)) orderAtEnd = song_->orderPosition;
    });
    EXPECT_EQ(orderAtEnd, song_->restartPosition);
}

// Orders as played, each pattern 4 rows of 6 ticks of 882 frames (125 BPM): where one pass ends.
struct PassCase {
    const char* what;
    std::vector<uint8_t> orders;
    std::vector<std::pair<int, uint8_t>> jumps;  // pattern, order to jump to from its last row
    int rowsInPass;
};

TEST(WavExportPass, EndsWhereTheSongFirstComesToAnOrderItHasPlayed) {
    const PassCase cases[] = {
        {"straight through", {0, 1, 2}, {}, 12},
        // 0, 2, 1: the jump back to order 1 is still the first pass; order 2 after it is not.
        {"forward, then back to an order not played", {0, 1, 2, 3}, {{0, 2}, {2, 1}}, 12},
        {"back to an order played", {0, 1, 2}, {{1, 0}}, 8},
        {"a jump to the order playing", {0, 1}, {{0, 0}}, 4},
        {"a restart position past the start", {0, 1, 2}, {}, 12},
    };
    const std::string path = tempPath("gf_wav_export_pass.wav");
    for (const PassCase& c : cases) {
        testing::SongFixture fixture(1);
        for (size_t i = 0; i < c.orders.size(); ++i) fixture.addPattern(4);
        for (const auto& [pattern, to] : c.jumps) fixture.set(pattern, 3, 0, testing::fx(0xB, to));
        fixture.setOrders(c.orders, c.orders.size() > 2 ? 1 : 0);
        Song& song = fixture.start();
        ASSERT_EQ(exportWav(song, path.c_str(), 0.0), 0) << c.what;
        EXPECT_EQ(wavFrames(path).size() / 2, static_cast<size_t>(c.rowsInPass) * 6 * 882) << c.what;
    }
    std::remove(path.c_str());
}

TEST_F(WavExport, WriteErrorsAreReported) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(exportWav(*song_, "/dev/full", 1.0), 1);
    EXPECT_EQ(exportWav(*song_, (tempPath("no-such-dir/x.wav")).c_str(), 1.0), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("glimmerfen: writing '/dev/full' failed: No space left on device\n"), std::string::npos) << said;
    EXPECT_NE(said.find("glimmerfen: cannot create '"), std::string::npos) << said;
    EXPECT_NE(said.find("x.wav': No such file or directory\n"), std::string::npos) << said;
}

TEST_F(WavExport, AFailureLeavesTheSongsTickHandlerAsItWas) {
    const SongOperation own = song_->tickHandler;
    for (const double seconds : {0.0, 1.0}) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(exportWav(*song_, tempPath("no-such-dir/x.wav").c_str(), seconds), 1);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(song_->tickHandler, own) << seconds << " s";
    }
}

}  // namespace
}  // namespace gf
