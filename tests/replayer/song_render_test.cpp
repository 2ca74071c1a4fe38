// Whole-song checks: the render is deterministic, and no voice ever plays outside its sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/embedded_song.h"
#include "mixer/voice.h"
#include "output/offline_render.h"
#include "output/output_device.h"
#include "packer/module_writer.h"
#include "song/loader.h"
#include "tools/fixtures/effects_module.h"

namespace gf {
namespace {

struct LoadedSong {
    Song* song = nullptr;
    explicit LoadedSong(const std::vector<uint8_t>& bytes) : LoadedSong(bytes.data(), bytes.size()) {}
    LoadedSong(const uint8_t* bytes, size_t size) {
        LoadResult result = loadSongChecked(bytes, size);
        EXPECT_EQ(result.error, "");
        song = result.song;
    }
    ~LoadedSong() {
        if (song != nullptr) freeSong(song);
    }
    LoadedSong(const LoadedSong&) = delete;
    LoadedSong& operator=(const LoadedSong&) = delete;
};

class SongRender : public testing::Test {
protected:
    void SetUp() override { setOutputGeometry(44100); }
};

TEST_F(SongRender, EffectsModuleRendersTheSameEveryTime) {
    const std::vector<uint8_t> bytes = packer::writeModule(test::effectsModule());
    LoadedSong first(bytes);
    LoadedSong second(bytes);
    ASSERT_NE(first.song, nullptr);
    ASSERT_NE(second.song, nullptr);

    constexpr int32_t kChunks = 600;  // past the song's end, into its restart
    // Each render starts from fresh voices: the render resets them.
    const auto render = [&](Song& song) { return renderOffline(song, 92, kChunks); };
    // Two loads of the same bytes: E5y changes a sample's finetune for good, so a second render
    // of the same Song may differ by design.
    const std::vector<int16_t> a = render(*first.song);
    const std::vector<int16_t> b = render(*second.song);
    ASSERT_EQ(a.size(), static_cast<size_t>(kChunks) * 884 * 2);
    EXPECT_TRUE(a == b);
    EXPECT_GT(std::count_if(a.begin(), a.end(), [](int16_t s) { return s != 0; }), static_cast<long>(a.size() / 4));
}

// Renders the song chunk by chunk through the live render path and after every chunk checks
// each sounding voice: it plays one of the song's samples and its position lies inside that
// sample (and inside the loop, for a looping one). Renders one pass of the order list (until the
// order position first goes back) or `maxChunks`, whichever comes first. Returns the first
// problem found, or an empty string; `chunksPlayed` is the length of the pass in chunks.
std::string renderWithinSamples(Song& song, int32_t maxChunks, int32_t* chunksPlayed) {
    std::set<const Sample*> own;
    for (int i = 0; i < song.instrumentCount; ++i)
        for (uint32_t s = 0; s < song.instruments[i].sampleCount; ++s) own.insert(song.instruments[i].samples[s]);

    std::string problem;
    int32_t chunks = 0;
    int32_t highestOrder = 0;
    bool wrapped = false;
    const bool rendered = renderOfflineChunks(song, 92, maxChunks, [&](const int16_t*, int32_t) {
        if (wrapped || !problem.empty()) return;
        if (song.orderPosition < highestOrder) {
            wrapped = true;
            return;
        }
        highestOrder = std::max(highestOrder, song.orderPosition);
        ++chunks;
        for (int v = 0; v < kMixedVoices && problem.empty(); ++v) {
            const Voice& voice = voiceTable[v];
            if (voice.sample == nullptr) continue;
            std::ostringstream where;
            where << "voice " << v << " after chunk " << chunks << " (order " << song.orderPosition << ", row "
                  << song.row << "): ";
            if (own.count(voice.sample) == 0) {
                problem = where.str() + "plays a sample the song does not own";
                break;
            }
            const Sample& sample = *voice.sample;
            const bool loops = (sample.loopType & (kLoopForward | kLoopPingPong)) != 0;
            const uint64_t end = loops ? uint64_t{sample.loopStart} + sample.loopLength : sample.length;
            if (end > sample.length || voice.position >= end) {
                where << "position " << voice.position << " outside the " << end << " frames it may play";
                problem = where.str();
            }
        }
    });
    if (!rendered) return "the render could not start";
    *chunksPlayed = chunks;
    return problem;
}

TEST_F(SongRender, EffectsModuleVoicesStayInsideTheirSamples) {
    LoadedSong loaded(packer::writeModule(test::effectsModule()));
    ASSERT_NE(loaded.song, nullptr);
    int32_t chunks = 0;
    EXPECT_EQ(renderWithinSamples(*loaded.song, 50 * 120, &chunks), "");
    EXPECT_GT(chunks, 50 * 5);
}

TEST_F(SongRender, EmbeddedSongPassKeepsEveryVoiceInsideItsSample) {
    const std::vector<uint8_t> image = embeddedSongImage();
    LoadedSong loaded(image.data(), image.size());
    ASSERT_NE(loaded.song, nullptr);
    int32_t chunks = 0;
    // 50 chunks a second; one pass lasts about 2 minutes 49 seconds.
    EXPECT_EQ(renderWithinSamples(*loaded.song, 50 * 200, &chunks), "");
    EXPECT_GT(chunks, 50 * 160);
    EXPECT_LT(chunks, 50 * 180);
}

}  // namespace
}  // namespace gf
