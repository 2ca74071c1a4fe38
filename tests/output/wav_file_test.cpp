/*
 * Writes small WAV files under a temporary path and reads them back as raw bytes, so header fields
 * and sample order are compared with what is on disk. The frame count is announced at open, the
 * appends follow, and close gives the verdict: true for a complete file, false when opening failed
 * or the counts differ. The tests that look for a missing file remove their path first, so a
 * leftover cannot decide the result.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/wav_file.h"
#include "tests/temp_path.h"

namespace gf {
namespace {

// A file that cannot be opened gives an empty vector, so callers check the size before they index.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The top byte is widened before its shift because 0x80 << 24 does not fit in an int.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(WavFile, HeaderAndFramesAsWritten) {
    const std::string path = tempPath("gf_wav_file_test.wav");
    WavFile wav;
    ASSERT_TRUE(openWavFile(wav, path.c_str(), 44100, 2, 3));
    const int16_t first[] = {1, -1, 32767, -32768};
    const int16_t second[] = {0x1234, 0x5678};
    appendWavFrames(wav, first, 2);
    appendWavFrames(wav, second, 1);
    // Zero frames must add nothing: 2 + 1 + 0 makes the 3 announced at open.
    appendWavFrames(wav, second, 0);
    ASSERT_TRUE(closeWavFile(wav, path.c_str()));

    const std::vector<uint8_t> b = readBytes(path);
    std::remove(path.c_str());
    ASSERT_EQ(b.size(), 44u + 12u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), 36u + 12u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(b[20] | b[21] << 8, 1);  // PCM
    EXPECT_EQ(b[22] | b[23] << 8, 2);
    EXPECT_EQ(le32(b, 24), 44100u);
    EXPECT_EQ(le32(b, 28), 44100u * 4);
    EXPECT_EQ(b[32] | b[33] << 8, 4);
    EXPECT_EQ(b[34] | b[35] << 8, 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 12u);
    const std::vector<uint8_t> frames = {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.end()), frames);
}

TEST(WavFile, CannotCreateIsReported) {
    WavFile wav;
    const std::string path = tempPath("no-such-folder/x/y.wav");
    EXPECT_FALSE(openWavFile(wav, path.c_str(), 44100, 2, 1));
    EXPECT_FALSE(closeWavFile(wav, path.c_str()));
}

TEST(WavFile, MoreThanTheHeaderHoldsIsRefusedBeforeAnythingIsMade) {
    const std::string path = tempPath("gf_wav_file_big.wav");
    std::remove(path.c_str());
    WavFile wav;
    // A stereo 16-bit frame takes 4 bytes, so this count is the first one past the limit.
    EXPECT_FALSE(openWavFile(wav, path.c_str(), 44100, 2, kMaxWavDataBytes / 4 + 1));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_FALSE(std::ifstream(path).good());
}

// The header is written once: frames other than those announced leave no file.
TEST(WavFile, FramesOtherThanAnnouncedLeaveNoFile) {
    const std::string path = tempPath("gf_wav_file_short.wav");
    const int16_t frame[] = {1, 2, 3, 4};
    // Two frames are announced: 1 falls short, and 3 (1 + 2) runs one over.
    for (const int64_t written : {1, 3}) {
        std::remove(path.c_str());
        WavFile wav;
        ASSERT_TRUE(openWavFile(wav, path.c_str(), 44100, 2, 2));
        appendWavFrames(wav, frame, 1);
        if (written == 3) appendWavFrames(wav, frame, 2);
        EXPECT_FALSE(closeWavFile(wav, path.c_str())) << written;
        EXPECT_FALSE(std::ifstream(path).good()) << written;
    }
}

}  // namespace
}  // namespace gf
