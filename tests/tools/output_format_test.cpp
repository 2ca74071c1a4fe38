/*
 * Checks how an output path, a frame count and a sample rate settle the libsndfile format, or else
 * the wording of a refusal. One table drives the test: its rows are resolved at 44100 Hz, then an
 * accepted row must leave the problem text empty, while a refused row must contain its message.
 */
#include "tools/pxm/output_format.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <string>

namespace gf {
namespace {

using pxm::kMaxWavFrames;

TEST(OutputFormat, FollowsTheExtensionAndPassesToRf64BeyondWavsSizes) {
    struct Case {
        std::string path;
        // At 4 bytes a frame, 36 + 4 * 1073741814 = 4294967292 is the last size that fits 32 bits,
        // so kMaxWavFrames may not exceed 1073741814.
        uint64_t frames;
        int format;             // 0: refused
        const char* says;       // part of the refusal
        bool usageError;
    };
    const Case cases[] = {
        {"out.wav", 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "", false},
        {"dir/OUT.Wav", 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "", false},
        {"out.wav", kMaxWavFrames, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "", false},
        {"out.wav", kMaxWavFrames + 1, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, "", false},
        {"my.song/out.flac", kMaxWavFrames + 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "", false},
        {"out.ogg", 100, SF_FORMAT_OGG | SF_FORMAT_VORBIS, "", false},
        {"out.opus", 100, 0, "Opus holds only 8, 12, 16, 24 and 48 kHz, and the render is at 44100 Hz", false},
        {"out.mp3", 100, 0, "cannot tell the format of 'out.mp3' from its extension", true},
        {"out", 100, 0, "cannot tell the format of 'out'", true},
        {"song.wav/out", 100, 0, "cannot tell the format", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.frames));
        const pxm::OutputFormat f = pxm::outputFormatFor(c.path, c.frames, 44100);
        EXPECT_EQ(f.sndfileFormat, c.format);
        if (c.format != 0) {
            EXPECT_EQ(f.problem, "");
        } else {
            EXPECT_NE(f.problem.find(c.says), std::string::npos) << f.problem;
            // Compared for refusals only; the false in accepted rows is never looked at.
            EXPECT_EQ(f.usageError, c.usageError);
        }
    }
    // The RIFF size counts the whole file but its first 8 bytes: 36 bytes of header, then the data.
    EXPECT_LE(36 + 4 * kMaxWavFrames, uint64_t{0xFFFFFFFF});
}

}  // namespace
}  // namespace gf
