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
#include "tests/module_builders.h"

namespace gf {
namespace {

using packer::CellDescription;
using packer::InstrumentDescription;
using packer::PackedModuleDescription;
using packer::PatternDescription;
using packer::SampleDescription;

// A-law bytes of a rough, deterministic waveform: a saw with a little wobble.
std::vector<uint8_t> alawWave(size_t frames, uint32_t seed) {
    std::vector<uint8_t> bytes(frames);
    for (size_t i = 0; i < frames; ++i) bytes[i] = static_cast<uint8_t>(((i * (3 + seed)) ^ (i >> 3) ^ 0x55) & 0xFF);
    return bytes;
}

SampleDescription waveSample(size_t frames, uint32_t seed, uint8_t loopKind, uint32_t loopStart, uint32_t loopEnd) {
    return test::alawSample(alawWave(frames, seed), loopKind, loopStart, loopEnd);
}

// Four channels and three instruments that between them use every effect, most volume-column
// commands, both envelopes with sustain and loops, fade-out, every auto-vibrato waveform, all
// three loop kinds, notes without a sample, missing instruments and key-offs.
PackedModuleDescription effectsModule() {
    PackedModuleDescription m;
    m.channelCount = 4;
    m.initialSpeed = 4;
    m.initialBpm = 125;
    m.orders = {0, 1, 0, 2};
    m.restartPosition = 1;

    InstrumentDescription lead;  // forward loop, sustained and looping volume envelope, panning envelope
    lead.volumePoints = {{{0, 0}, {4, 64}, {10, 40}, {20, 56}, {30, 24}, {60, 0}}};
    lead.volumePointCount = 6;
    lead.volumeSustainPoint = 1;
    lead.volumeLoopStart = 2;
    lead.volumeLoopEnd = 3;
    lead.volumeEnvelopeFlags = 7;
    lead.panningPoints = {{{0, 32}, {8, 64}, {16, 0}, {24, 32}}};
    lead.panningPointCount = 4;
    lead.panningLoopStart = 0;
    lead.panningLoopEnd = 3;
    lead.panningEnvelopeFlags = 5;
    lead.vibratoType = 0;
    lead.vibratoSweep = 8;
    lead.vibratoDepth = 6;
    lead.vibratoRate = 12;
    lead.fadeout = 300;
    lead.samples = {waveSample(2000, 1, 1, 500, 1900)};

    InstrumentDescription pad;  // ping-pong loop, no envelope, square auto-vibrato, second sample up high
    pad.vibratoType = 1;
    pad.vibratoDepth = 4;
    pad.vibratoRate = 30;
    pad.fadeout = 2000;
    pad.samples = {waveSample(1500, 2, 2, 300, 1200), waveSample(600, 3, 1, 0, 600)};
    pad.samples[1].relativeNote = 12;
    pad.samples[1].finetune = -40;
    for (size_t k = 60; k < 96; ++k) pad.keymap[k] = 1;
    pad.keymap[95] = 7;  // a slot without a sample

    InstrumentDescription drum;  // no loop, short envelope, ramp auto-vibrato
    drum.volumePoints = {{{0, 64}, {6, 20}, {12, 0}}};
    drum.volumePointCount = 3;
    drum.volumeEnvelopeFlags = 1;
    drum.vibratoType = 2;
    drum.vibratoDepth = 10;
    drum.vibratoSweep = 2;
    drum.vibratoRate = 64;
    drum.samples = {waveSample(800, 4, 0, 0, 0)};
    drum.samples[0].panning = 40;

    m.instruments = {lead, pad, drum};

    auto pattern = [&](int rows) {
        PatternDescription p;
        p.rows = rows;
        p.cells.resize(static_cast<size_t>(rows) * m.channelCount);
        return p;
    };
    auto at = [&](PatternDescription& p, int row, int channel) -> CellDescription& {
        return p.cells[static_cast<size_t>(row) * m.channelCount + static_cast<size_t>(channel)];
    };

    PatternDescription p0 = pattern(32);
    // Channel 0: the lead through pitch effects.
    const std::vector<CellDescription> lead0 = {
        {49, 1, 0x40, 0, 0},   {0, 0, 0, 4, 0x48},     {0, 0, 0, 0, 0x37},    {0, 0, 0, 1, 0x10},
        {0, 0, 0, 2, 0x08},    {56, 1, 0, 3, 0x20},    {0, 0, 0, 5, 0x02},    {0, 0, 0, 6, 0x20},
        {0, 0, 0, 7, 0x48},    {0, 0, 0, 20, 0},       {49, 1, 0, 9, 0x08},   {0, 0, 0, 21, 10},
        {97, 0, 0, 0, 0},      {50, 1, 0, 27, 0x83},   {0, 0, 0, 29, 0x21},   {0, 0, 0, 33, 0x12},
        {0, 0, 0, 33, 0x21},   {61, 1, 0, 14, 0x42},   {0, 0, 0, 4, 0},       {0, 0, 0, 14, 0x74},
        {0, 0, 0, 7, 0},       {37, 1, 0, 14, 0x11},   {0, 0, 0, 14, 0x22},   {0, 0, 0, 14, 0xA4},
        {0, 0, 0, 14, 0xB2},   {25, 1, 0, 14, 0x93},   {0, 0, 0, 14, 0xC2},   {40, 1, 0, 14, 0xD2},
        {0, 0, 0, 14, 0x5F},   {13, 1, 0, 3, 0xFF},    {0, 0, 0, 1, 0xFF},    {0, 0, 0, 2, 0xFF},
    };
    for (int r = 0; r < 32; ++r) at(p0, r, 0) = lead0[static_cast<size_t>(r)];
    // Channel 1: the pad through the volume column and panning.
    const std::vector<uint8_t> column = {0x30, 0x62, 0x74, 0x83, 0x95, 0xA4, 0xB6, 0xC8, 0xD3, 0xE5, 0xF4,
                                         0x50, 0x10, 0x65, 0x7F, 0x00};
    for (int r = 0; r < 32; ++r) {
        CellDescription& c = at(p0, r, 1);
        c.volume = column[static_cast<size_t>(r) % column.size()];
        if (r % 8 == 0) {
            c.note = static_cast<uint8_t>(40 + r);
            c.instrument = 2;
        }
    }
    at(p0, 1, 1) = {0, 0, 0, 8, 0x20};
    at(p0, 3, 1) = {0, 0, 0, 25, 0x40};
    at(p0, 5, 1) = {0, 0, 0, 25, 0x04};
    at(p0, 7, 1) = {0, 0, 0, 10, 0x0F};
    at(p0, 9, 1) = {0, 0, 0xC0, 12, 0x50};
    at(p0, 11, 1) = {0, 0, 0, 10, 0x30};
    at(p0, 17, 1) = {96, 2, 0, 0, 0};    // keymap slot without a sample
    at(p0, 19, 1) = {90, 2, 0, 14, 0x60};
    at(p0, 21, 1) = {0, 0, 0, 14, 0x62};  // loop back twice
    at(p0, 25, 1) = {70, 9, 0, 0, 0};    // no such instrument
    at(p0, 27, 1) = {1, 2, 0x40, 14, 0xE2};
    // Channel 2: drums with global volume, tempo and speed changes.
    for (int r = 0; r < 32; r += 2) at(p0, r, 2) = {static_cast<uint8_t>(30 + r), 3, 0, 0, 0};
    at(p0, 0, 2).effect = 15, at(p0, 0, 2).param = 0x03;
    at(p0, 4, 2).effect = 16, at(p0, 4, 2).param = 0x30;
    at(p0, 6, 2).effect = 17, at(p0, 6, 2).param = 0x02;
    at(p0, 10, 2).effect = 17, at(p0, 10, 2).param = 0x20;
    at(p0, 12, 2).effect = 15, at(p0, 12, 2).param = 150;
    at(p0, 16, 2).effect = 15, at(p0, 16, 2).param = 0x00;
    at(p0, 18, 2).effect = 15, at(p0, 18, 2).param = 0x05;
    at(p0, 20, 2).effect = 14, at(p0, 20, 2).param = 0xED;
    at(p0, 22, 2).effect = 27, at(p0, 22, 2).param = 0x62;
    // Channel 3: sparse, with a break into the middle of the next pattern.
    at(p0, 2, 3) = {60, 3, 0, 14, 0x91};
    at(p0, 14, 3) = {61, 2, 0, 9, 0x03};
    at(p0, 15, 3) = {0, 0, 0, 14, 0x61};
    at(p0, 30, 3) = {0, 0, 0, 13, 0x10};

    PatternDescription p1 = pattern(24);
    for (int r = 0; r < 24; ++r) {
        at(p1, r, 0) = {static_cast<uint8_t>(r % 3 == 0 ? 49 + r : 0), static_cast<uint8_t>(r % 3 == 0 ? 1 : 0), 0,
                        0, static_cast<uint8_t>(r % 2 ? 0x47 : 0)};
        at(p1, r, 1) = {static_cast<uint8_t>(r % 4 == 0 ? 60 + r : 0), static_cast<uint8_t>(r % 4 == 0 ? 2 : 0), 0,
                        6, 0x0A};
        at(p1, r, 2) = {static_cast<uint8_t>(r % 2 ? 0 : 24), 3, 0, 14, 0x91};
    }
    at(p1, 23, 3) = {0, 0, 0, 11, 0x03};  // jump to the last order entry

    PatternDescription p2 = pattern(16);
    for (int r = 0; r < 16; ++r) {
        at(p2, r, 0) = {static_cast<uint8_t>(r % 4 == 0 ? 97 : 0), 0, 0, 10, 0x01};
        at(p2, r, 3) = {static_cast<uint8_t>(1 + r * 6), 1, 0, 0, 0};
    }
    at(p2, 15, 2) = {0, 0, 0, 13, 0x99};  // break past the end of the next pattern

    m.patterns = {p0, p1, p2};
    return m;
}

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
    const std::vector<uint8_t> bytes = packer::writeModule(effectsModule());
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
    LoadedSong loaded(packer::writeModule(effectsModule()));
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
