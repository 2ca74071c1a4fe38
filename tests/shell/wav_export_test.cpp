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
#include "tests/temp_path.h"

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
    ASSERT_EQ(exportWav(*song_, path_.c_str(), 0.0), 0);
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

TEST_F(WavExport, WriteErrorsAreReported) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(exportWav(*song_, "/dev/full", 1.0), 1);
    EXPECT_EQ(exportWav(*song_, (tempPath("no-such-dir/x.wav")).c_str(), 1.0), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("glimmerfen: writing '/dev/full' failed\n"), std::string::npos) << said;
    EXPECT_NE(said.find("glimmerfen: cannot create '"), std::string::npos) << said;
}

}  // namespace
}  // namespace gf
