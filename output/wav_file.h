// A tiny writer of 16-bit PCM WAV files: the canonical 44-byte header, then the frames.
#pragma once

#include <cstdint>
#include <cstdio>

namespace gf {

struct WavFile {
    std::FILE* file = nullptr;
    int32_t channels = 0;
    uint64_t dataBytes = 0;
    bool failed = false;  // a write failed, or the data outgrew what the header can hold
    int error = 0;        // once closed after a failure, its errno (EFBIG for a WAV past its 4 GiB)
};

// The most sample data one WAV file can describe (its sizes are 32-bit).
inline constexpr uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 36;

// Creates (or truncates) `path` and writes a header to be completed by closeWavFile. False
// when the file cannot be created (errno says why); `wav` then holds no file.
bool openWavFile(WavFile& wav, const char* path, int32_t rate, int32_t channels);
// Appends `frames` interleaved frames.
void appendWavFrames(WavFile& wav, const int16_t* samples, int64_t frames);
// Fills in the sizes and closes the file. False when anything on the way failed; `wav.error`
// then holds the reason.
bool closeWavFile(WavFile& wav);

}  // namespace gf
