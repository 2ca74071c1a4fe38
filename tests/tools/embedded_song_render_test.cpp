// One whole pass of the embedded song, rendered offline as the device would receive it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "data/embedded_song.h"
#include "mixer/voice.h"
#include "output/offline_render.h"
#include "output/output_device.h"
#include "song/loader.h"

namespace {

constexpr int kChannels = 6;
constexpr double kBannerSeconds = 169.0;  // "Approx time:   2.49"
constexpr int32_t kRate = 44100;
constexpr int kQuiet = 33;                // about -60 dBFS: below this a frame counts as silent

struct Pass {
    std::vector<int16_t> samples;     // interleaved stereo, up to the chunk in which the song wraps
    bool wrapped = false;
    std::array<bool, kChannels> sounded{};
};

// A voice sounds when it has a sample with audio and a gain above 0.
bool sounds(const gf::Voice& v) {
    if (!v.sample || v.sample->length == 0 || (v.leftGain == 0 && v.rightGain == 0)) return false;
    return std::any_of(v.sample->data, v.sample->data + v.sample->length, [](int16_t s) { return s != 0; });
}

// Renders chunks until the order position falls back to the restart position (the end of a pass).
Pass renderOnePass() {
    Pass pass;
    gf::setOutputGeometry(kRate);
    gf::Song* song = gf::loadSong(gf::embeddedSongImage().data());
    const auto limit = static_cast<int32_t>((kBannerSeconds + 10) * kRate / gf::chunkFrames);
    int32_t lastOrder = 0;
    const bool rendered = gf::renderOfflineChunks(*song, 92, limit, [&](const int16_t* chunk, int32_t frames) {
        if (pass.wrapped) return;
        pass.samples.insert(pass.samples.end(), chunk, chunk + static_cast<size_t>(frames) * 2);
        if (song->orderPosition < lastOrder) {
            pass.wrapped = true;
            return;
        }
        lastOrder = song->orderPosition;
        for (int c = 0; c < kChannels; ++c)
            if (sounds(gf::voiceTable[c]) || sounds(gf::voiceTable[c + gf::kPartnerDistance])) pass.sounded[c] = true;
    });
    EXPECT_TRUE(rendered);
    gf::freeSong(song);
    return pass;
}

class EmbeddedSongPass : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pass_ = new Pass(renderOnePass()); }
    static void TearDownTestSuite() {
        delete pass_;
        pass_ = nullptr;
    }
    static Pass* pass_;
};
Pass* EmbeddedSongPass::pass_ = nullptr;

TEST_F(EmbeddedSongPass, LastsAsLongAsTheBannerSays) {
    ASSERT_TRUE(pass_->wrapped) << "the song did not return to its start within " << kBannerSeconds + 10 << " s";
    const double seconds = static_cast<double>(pass_->samples.size() / 2) / kRate;
    EXPECT_NEAR(seconds, kBannerSeconds, 3.0);
}

TEST_F(EmbeddedSongPass, StaysBelowFullScaleAndIsNotFaint) {
    int peak = 0;
    for (int16_t s : pass_->samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_LT(peak, 32767);
    EXPECT_GT(peak, 8000) << "the song is nearly silent: are the samples decoded?";
}

TEST_F(EmbeddedSongPass, HasNoLongSilence) {
    size_t run = 0, longest = 0;
    for (size_t i = 0; i + 1 < pass_->samples.size(); i += 2) {
        const bool quiet = std::abs(pass_->samples[i]) < kQuiet && std::abs(pass_->samples[i + 1]) < kQuiet;
        run = quiet ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(static_cast<double>(longest) / kRate, 2.0);
}

TEST_F(EmbeddedSongPass, EveryChannelSounds) {
    for (int c = 0; c < kChannels; ++c) EXPECT_TRUE(pass_->sounded[c]) << "channel " << c << " never sounds";
}

}  // namespace
