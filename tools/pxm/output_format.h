// The sound file `pxm render` writes, chosen by the output file's extension.
#pragma once

#include <cstdint>
#include <string>

namespace gf::pxm {

// The most 16-bit stereo frames a plain WAV file holds: its RIFF sizes are 32-bit, and the
// header chunks take some of the room.
inline constexpr uint64_t kMaxWavFrames = (uint64_t{0xFFFFFFFF} - 4096) / 4;

struct OutputFormat {
    int sndfileFormat = 0;  // libsndfile's format word; 0 when there is none
    const char* name = "";  // as shown to the user
    std::string problem;    // why there is none
    bool usageError = false;  // the extension is unknown, rather than the format unable
};

// .wav (RF64 past kMaxWavFrames), .flac, .ogg (Vorbis); .opus is refused since Opus holds only
// 8, 12, 16, 24 and 48 kHz and the render keeps the device's rate. Extensions in any case.
OutputFormat outputFormatFor(const std::string& path, uint64_t frames, uint32_t sampleRate);

}  // namespace gf::pxm
