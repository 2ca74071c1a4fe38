#include "output/wav_file.h"

#include <bit>
#include <cerrno>

namespace gf {

namespace {

void putLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void fillHeader(uint8_t (&header)[44], int32_t rate, int32_t channels, uint32_t dataBytes) {
    const auto blockAlign = static_cast<uint32_t>(channels) * 2;
    const uint8_t tags[] = "RIFF----WAVEfmt ";
    for (int i = 0; i < 16; ++i) header[i] = tags[i];
    putLe(header + 4, 36 + dataBytes, 4);
    putLe(header + 16, 16, 4);  // the fmt chunk's size
    putLe(header + 20, 1, 2);   // PCM
    putLe(header + 22, static_cast<uint32_t>(channels), 2);
    putLe(header + 24, static_cast<uint32_t>(rate), 4);
    putLe(header + 28, static_cast<uint32_t>(rate) * blockAlign, 4);
    putLe(header + 32, blockAlign, 2);
    putLe(header + 34, 16, 2);
    header[36] = 'd';
    header[37] = 'a';
    header[38] = 't';
    header[39] = 'a';
    putLe(header + 40, dataBytes, 4);
}

bool writeAll(std::FILE* file, const void* data, size_t bytes) {
    return std::fwrite(data, 1, bytes, file) == bytes;
}

}  // namespace

bool openWavFile(WavFile& wav, const char* path, int32_t rate, int32_t channels) {
    wav = WavFile{};
    wav.file = std::fopen(path, "wb");
    if (wav.file == nullptr) return false;
    wav.channels = channels;
    uint8_t header[44];
    fillHeader(header, rate, channels, 0);
    wav.failed = !writeAll(wav.file, header, sizeof header);
    return true;
}

void appendWavFrames(WavFile& wav, const int16_t* samples, int64_t frames) {
    if (wav.failed || frames <= 0) return;
    const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(wav.channels) * 2;
    if (wav.dataBytes + bytes > kMaxWavDataBytes) {
        wav.failed = true;
        wav.error = EFBIG;
        return;
    }
    if constexpr (std::endian::native == std::endian::little) {
        wav.failed = !writeAll(wav.file, samples, bytes);
    } else {
        for (uint64_t i = 0; i < bytes / 2 && !wav.failed; ++i) {
            uint8_t le[2];
            putLe(le, static_cast<uint16_t>(samples[i]), 2);
            wav.failed = !writeAll(wav.file, le, 2);
        }
    }
    wav.dataBytes += bytes;
}

bool closeWavFile(WavFile& wav) {
    if (wav.file == nullptr) return false;
    bool ok = !wav.failed;
    if (ok) {
        uint8_t header[44];
        fillHeader(header, 0, wav.channels, static_cast<uint32_t>(wav.dataBytes));
        // Only the two sizes change; the rest was written with the right values.
        ok = std::fseek(wav.file, 4, SEEK_SET) == 0 && writeAll(wav.file, header + 4, 4) &&
             std::fseek(wav.file, 40, SEEK_SET) == 0 && writeAll(wav.file, header + 40, 4);
        ok = std::fflush(wav.file) == 0 && ok;
    }
    ok = std::fclose(wav.file) == 0 && ok;
    // The first failed call's reason: errno is left as it was by the calls that succeed after it.
    if (!ok && wav.error == 0) wav.error = errno;
    wav.file = nullptr;
    return ok;
}

}  // namespace gf
