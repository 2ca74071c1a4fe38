// A tiny writer of 16-bit PCM WAV files: the canonical 44-byte header, then the frames. The
// length is given up front, so the header is written once, whole, and the output may be a pipe.
#pragma once

#include <cstdint>

#include "platform/output_file.h"

namespace gf {

struct WavFile {
    OutputFile out;
    int32_t channels = 0;
    uint64_t dataBytes = 0;
    uint64_t announcedBytes = 0;  // what the header says
    int error = 0;  // the first failed write's errno (EFBIG for more frames than announced); 0 while none
};

// The most sample data one WAV file can describe (its sizes are 32-bit).
inline constexpr uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 36;

// Starts `path` (as an OutputFile: whole or not at all) with a header for `frames` frames. False
// when it cannot be made, or the frames are more than a WAV holds (EFBIG), errno saying why;
// nothing is written then.
bool openWavFile(WavFile& wav, const char* path, int32_t rate, int32_t channels, uint64_t frames);
// Appends `frames` interleaved frames.
void appendWavFrames(WavFile& wav, const int16_t* samples, int64_t frames);
// Closes the file and puts it at `path`. False when anything on the way failed or the frames
// written are not those announced; `wav.error` then holds the reason, and no file is left.
bool closeWavFile(WavFile& wav, const char* path);

}  // namespace gf
