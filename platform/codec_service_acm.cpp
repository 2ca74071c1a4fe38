// The codec service over the Windows Audio Compression Manager. The whole chunk goes through
// one conversion; only when the codec balks at it is it taken block by block, so that a bad
// block costs only itself. Blocks whose header the libavcodec service would refuse are made
// silent here too, so both systems give the same frames.
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>

#include <cstddef>
#include <cstring>

// msacm.h declares these without dllimport: each call would go through a jump stub.
extern "C" {
__declspec(dllimport) MMRESULT ACMAPI acmStreamOpen(LPHACMSTREAM, HACMDRIVER, LPWAVEFORMATEX, LPWAVEFORMATEX,
                                                     LPWAVEFILTER, DWORD_PTR, DWORD_PTR, DWORD);
__declspec(dllimport) MMRESULT ACMAPI acmStreamClose(HACMSTREAM, DWORD);
__declspec(dllimport) MMRESULT ACMAPI acmStreamConvert(HACMSTREAM, LPACMSTREAMHEADER, DWORD);
__declspec(dllimport) MMRESULT ACMAPI acmStreamPrepareHeader(HACMSTREAM, LPACMSTREAMHEADER, DWORD);
__declspec(dllimport) MMRESULT ACMAPI acmStreamUnprepareHeader(HACMSTREAM, LPACMSTREAMHEADER, DWORD);
}

#include "platform/codec_features.h"
#include "platform/codec_service.h"
#include "platform/source_format.h"
#include "platform/console_text.h"

namespace gf {

namespace {

// The codecs' names for the message about a missing one. (Not kCodecs' names: that table
// would bring the module checker, which emits it too, into the program.)
constexpr const char* name(Codec codec, const char* text) { return feature::codecUsed(codec) ? text : nullptr; }
constexpr const char* kCodecNames[kCodecCount] = {
    name(Codec::alaw, "A-law"),         name(Codec::mulaw, "mu-law"),     name(Codec::msAdpcm, "Microsoft ADPCM"),
    name(Codec::imaAdpcm, "IMA ADPCM"), name(Codec::gsm610, "GSM 06.10"), name(Codec::trueSpeech, "TrueSpeech"),
};
// The most frames one block of any of the formats holds (IMA ADPCM: 505).
constexpr uint32_t kMaxBlockFrames = 505;

struct FormatRecord {
    WAVEFORMATEX format;
    BYTE extra[32];
};
static_assert(offsetof(FormatRecord, extra) == sizeof(WAVEFORMATEX), "extra bytes follow the header");

// Each missing codec is reported once per run.
bool reportedMissing[kCodecCount] = {};

FormatRecord sourceRecord(Codec codec) {
    const SourceFormat& f = sourceFormat(codec);
    FormatRecord record{};
    record.format.wFormatTag = f.formatTag;
    record.format.nChannels = f.channels;
    record.format.nSamplesPerSec = f.samplesPerSecond;
    record.format.nAvgBytesPerSec = f.averageBytesPerSecond;
    record.format.nBlockAlign = f.blockAlign;
    record.format.wBitsPerSample = f.bitsPerSample;
    record.format.cbSize = f.extraSize;
    if (f.extraSize > 0) std::memcpy(record.extra, f.extra, f.extraSize);
    return record;
}

WAVEFORMATEX targetFormat() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 8000;
    f.nAvgBytesPerSec = 16000;
    f.nBlockAlign = 2;
    f.wBitsPerSample = 16;
    return f;
}

// One conversion from `source` to `output`; the bytes written, or -1 when the codec refused
// or did not take all of the source.
int64_t convert(HACMSTREAM stream, const uint8_t* source, uint32_t sourceBytes, int16_t* output,
                uint32_t outputBytes) {
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = const_cast<LPBYTE>(source);
    header.cbSrcLength = sourceBytes;
    header.pbDst = reinterpret_cast<LPBYTE>(output);
    header.cbDstLength = outputBytes;
    if (acmStreamPrepareHeader(stream, &header, 0) != MMSYSERR_NOERROR) return -1;
    const MMRESULT converted =
        acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END);
    acmStreamUnprepareHeader(stream, &header, 0);
    if (converted != MMSYSERR_NOERROR || header.cbSrcLengthUsed != sourceBytes) return -1;
    return header.cbDstLengthUsed;
}

// Whether libavcodec takes the block: it refuses a Microsoft ADPCM block whose predictor
// index names no coefficient pair, and an IMA ADPCM block whose step index (read with the
// reserved byte after it as one signed 16-bit word) lies outside 0..88.
bool blockAccepted(Codec codec, const uint8_t* block) {
    switch (codec) {
        case Codec::msAdpcm:
            return !feature::codecUsed(Codec::msAdpcm) || block[0] <= 6;
        case Codec::imaAdpcm: {
            if (!feature::codecUsed(Codec::imaAdpcm)) return true;
            const auto stepIndex = static_cast<int16_t>(block[2] | block[3] << 8);
            return stepIndex >= 0 && stepIndex <= 88;
        }
        default:
            return true;
    }
}

}  // namespace

void decodeChunk(Codec codec, const uint8_t* source, uint32_t sourceBytes, int16_t* output,
                 uint32_t outputBytes) {
    const uint32_t outputFrames = outputBytes / 2;
    if (output == nullptr || outputFrames == 0) return;
    std::memset(output, 0, size_t{outputFrames} * 2);
    const SourceFormat& format = sourceFormat(codec);
    if (!isCodec(codec) || format.blockAlign == 0 || source == nullptr) return;
    const auto index = static_cast<int>(codec);

    FormatRecord from = sourceRecord(codec);
    WAVEFORMATEX to = targetFormat();
    HACMSTREAM stream = nullptr;
    if (acmStreamOpen(&stream, nullptr, &from.format, &to, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) !=
        MMSYSERR_NOERROR) {
        if (!reportedMissing[index]) {
            reportedMissing[index] = true;
            writeErrorText("no ", kCodecNames[index], " decoder on this system: its samples stay silent\n");
        }
        return;
    }

    const uint32_t perBlock = format.samplesPerBlock;
    const uint32_t blockCount = sourceBytes / format.blockAlign;  // a partial last block is dropped
    // Blocks whose frames all fit go straight into the output; a last one that fits only in
    // part is decoded aside and cut.
    const uint32_t wholeBlocks = blockCount < outputFrames / perBlock ? blockCount : outputFrames / perBlock;
    const uint32_t wholeBytes = wholeBlocks * perBlock * 2;
    uint32_t firstAside = wholeBlocks;
    if (wholeBlocks > 0 &&
        convert(stream, source, wholeBlocks * format.blockAlign, output, wholeBytes) != int64_t{wholeBytes}) {
        // The codec balked at the whole: every block by itself. (G.711 blocks are single bytes
        // that cannot be refused, so this is for the others.)
        std::memset(output, 0, wholeBytes);
        firstAside = 0;
    }
    for (uint32_t block = firstAside; block < blockCount && block * perBlock < outputFrames; ++block) {
        int16_t aside[kMaxBlockFrames];
        const uint32_t frames = outputFrames - block * perBlock < perBlock ? outputFrames - block * perBlock : perBlock;
        if (perBlock <= kMaxBlockFrames &&
            convert(stream, source + size_t{block} * format.blockAlign, format.blockAlign, aside, perBlock * 2) ==
                int64_t{perBlock} * 2)
            std::memcpy(output + size_t{block} * perBlock, aside, size_t{frames} * 2);
    }
    acmStreamClose(stream, 0);

    for (uint32_t block = 0; block < blockCount && block * perBlock < outputFrames; ++block) {
        const uint32_t frames = outputFrames - block * perBlock < perBlock ? outputFrames - block * perBlock : perBlock;
        if (!blockAccepted(codec, source + size_t{block} * format.blockAlign))
            std::memset(output + size_t{block} * perBlock, 0, size_t{frames} * 2);
    }
}

}  // namespace gf
