/*
 * Writes a 16-bit PCM WAV stream in order, without ever going back to the header. Opening works
 * out the data size from the frame count, and appending counts bytes against it. The first error
 * found stays in the WavFile and turns later appends into no-ops, so a caller may check just the
 * result of closing. Closing commits the output if the byte count matches exactly, and otherwise
 * discards it.
 */
#include "output/wav_file.h"

#include <bit>
#include <cerrno>

namespace gf {

namespace {

// Lowest byte first, whatever the host's byte order: 0x1234 in two bytes gives 34 12. `bytes` is
// at most 4, as a wider shift of a 32-bit value is undefined.
void putLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void fillHeader(uint8_t (&header)[44], int32_t rate, int32_t channels, uint32_t dataBytes) {
    const auto blockAlign = static_cast<uint32_t>(channels) * 2;
    const uint8_t tags[] = "RIFF----WAVEfmt ";
    for (int i = 0; i < 16; ++i) header[i] = tags[i];
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes plus the data.
    // kMaxWavDataBytes keeps this sum within 32 bits.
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

// Keeps the reason when the write falls short.
void writeAll(WavFile& wav, const void* data, size_t bytes) {
    if (std::fwrite(data, 1, bytes, wav.out.file) != bytes) wav.error = errno != 0 ? errno : EIO;
}

}  // namespace

bool openWavFile(WavFile& wav, const char* path, int32_t rate, int32_t channels, uint64_t frames) {
    wav = WavFile{};
    wav.channels = channels;
    wav.announcedBytes = frames * static_cast<uint64_t>(channels) * 2;
    // `frames` is tested by itself too, because the product can wrap: 2^63 mono frames times 2
    // would come out as 0.
    if (frames > kMaxWavDataBytes || wav.announcedBytes > kMaxWavDataBytes) {
        errno = EFBIG;
        return false;
    }
    if (!openOutputFile(wav.out, path, false)) return false;
    uint8_t header[44];
    fillHeader(header, rate, channels, static_cast<uint32_t>(wav.announcedBytes));
    writeAll(wav, header, sizeof header);
    // A failed header write still returns true; it stays in wav.error, and closeWavFile returns
    // false for it.
    return true;
}

void appendWavFrames(WavFile& wav, const int16_t* samples, int64_t frames) {
    if (wav.error != 0 || frames <= 0) return;
    const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(wav.channels) * 2;
    if (wav.dataBytes + bytes > wav.announcedBytes) {
        wav.error = EFBIG;
        return;
    }
    // WAV samples are little-endian, so here the memory already has the file's layout and goes out
    // in one write.
    if constexpr (std::endian::native == std::endian::little) {
        writeAll(wav, samples, bytes);
    } else {
        for (uint64_t i = 0; i < bytes / 2 && wav.error == 0; ++i) {
            uint8_t le[2];
            putLe(le, static_cast<uint16_t>(samples[i]), 2);
            writeAll(wav, le, 2);
        }
    }
    wav.dataBytes += bytes;
}

bool closeWavFile(WavFile& wav, const char* path) {
    if (wav.out.file == nullptr) return false;
    // Too few frames is a failure as well, since the header already states the full size.
    if (wav.error != 0 || wav.dataBytes != wav.announcedBytes) {
        if (wav.error == 0) wav.error = EIO;
        discardOutputFile(wav.out);
        return false;
    }
    if (commitOutputFile(wav.out, path)) return true;
    wav.error = errno;
    return false;
}

}  // namespace gf
