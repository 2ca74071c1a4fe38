/*
 * Maps the output path's extension to a libsndfile format word, or to the reason there is none.
 * Frame count matters only for WAV, and the sample rate only for the text that refuses Opus.
 */
#include "tools/pxm/output_format.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>

namespace gf::pxm {

namespace {

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: in "out.d/song" the dot is at 3 and the
    // slash at 5, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

}  // namespace

OutputFormat outputFormatFor(const std::string& path, uint64_t frames, uint32_t sampleRate) {
    const std::string ext = lowerExtension(path);
    OutputFormat f;
    if (ext == ".wav") {
        // A frame takes 4 bytes, which puts the limit at 1073740799 frames, about 6.2 hours at 48
        // kHz.
        if (frames <= kMaxWavFrames) {
            f.sndfileFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            f.name = "WAV";
        } else {
            // Past 4 GiB a RIFF size would wrap; RF64 is WAV with 64-bit sizes.
            f.sndfileFormat = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
            f.name = "RF64 (WAV with 64-bit sizes, as the render passes WAV's 4 GiB)";
        }
    } else if (ext == ".flac") {
        f.sndfileFormat = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        f.name = "FLAC";
    } else if (ext == ".ogg") {
        f.sndfileFormat = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        f.name = "Ogg Vorbis";
    } else if (ext == ".opus") {
        f.problem = "'" + path + "': Opus holds only 8, 12, 16, 24 and 48 kHz, and the render is at " +
                    std::to_string(sampleRate) + " Hz, as the device receives it; write .flac, .ogg or .wav";
    } else {
        f.problem = "cannot tell the format of '" + path + "' from its extension: use .wav, .flac or .ogg";
        f.usageError = true;
    }
    return f;
}

}  // namespace gf::pxm
