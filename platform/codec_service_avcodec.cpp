#include "platform/codec_service.h"
#include "platform/source_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/av_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

namespace gf {

namespace {

// libavcodec's decoder of each format, by name so that the native one is chosen for GSM.
const char* decoderName(Codec codec) {
    switch (codec) {
        case Codec::alaw: return "pcm_alaw";
        case Codec::mulaw: return "pcm_mulaw";
        case Codec::msAdpcm: return "adpcm_ms";
        case Codec::imaAdpcm: return "adpcm_ima_wav";
        case Codec::gsm610: return "gsm_ms";
        case Codec::trueSpeech: return "truespeech";
    }
    return nullptr;
}

ContextPtr openDecoder(Codec which) {
    const AVCodec* codec = avcodec_find_decoder_by_name(decoderName(which));
    if (codec == nullptr) return nullptr;
    ContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return nullptr;
    const SourceFormat& format = sourceFormat(which);
    ctx->sample_rate = static_cast<int>(format.samplesPerSecond);
    av_channel_layout_default(&ctx->ch_layout, format.channels);
    ctx->block_align = format.blockAlign;
    ctx->bits_per_coded_sample = format.bitsPerSample;
    ctx->bit_rate = int64_t{format.averageBytesPerSecond} * 8;
    if (format.extraSize > 0) {
        // libavcodec wants its extradata from av_malloc with zeroed padding behind it.
        auto* extra = static_cast<uint8_t*>(av_mallocz(format.extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
        if (extra == nullptr) return nullptr;
        std::memcpy(extra, format.extra, format.extraSize);
        ctx->extradata = extra;  // freed with the context
        ctx->extradata_size = format.extraSize;
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
    return ctx;
}

// Converts one decoded sample to int16. Integer formats are exact; float ones are scaled by
// 32768, rounded half to even and clamped.
int16_t sampleAt(const AVFrame& frame, int index) {
    const uint8_t* plane = frame.data[0];  // mono: packed and planar layouts agree
    switch (static_cast<AVSampleFormat>(frame.format)) {
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_U8P:
            return static_cast<int16_t>((plane[index] - 128) * 256);
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P: {
            int16_t v;
            std::memcpy(&v, plane + 2 * index, 2);
            return v;
        }
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P: {
            int32_t v;
            std::memcpy(&v, plane + 4 * index, 4);
            return static_cast<int16_t>(v >> 16);
        }
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP:
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP: {
            double v;
            if (frame.format == AV_SAMPLE_FMT_FLT || frame.format == AV_SAMPLE_FMT_FLTP) {
                float f;
                std::memcpy(&f, plane + 4 * index, 4);
                v = f;
            } else {
                std::memcpy(&v, plane + 8 * index, 8);
            }
            if (std::isnan(v)) return 0;
            v = std::clamp(std::nearbyint(v * 32768.0), -32768.0, 32767.0);
            return static_cast<int16_t>(v);
        }
        default:
            return 0;
    }
}

// Decodes one packet of whole blocks into `out` (capacity frames). Returns false when the codec
// rejects it; `out` then holds whatever was written before the failure.
bool decodePacket(AVCodecContext& ctx, AVPacket& packet, AVFrame& frame, const uint8_t* data,
                  int size, int16_t* out, uint64_t capacity) {
    if (av_new_packet(&packet, size) < 0) return false;  // zeroed padding included
    std::memcpy(packet.data, data, static_cast<size_t>(size));
    const int sent = avcodec_send_packet(&ctx, &packet);
    av_packet_unref(&packet);
    if (sent < 0) return false;
    uint64_t written = 0;
    for (;;) {
        const int received = avcodec_receive_frame(&ctx, &frame);
        if (received == AVERROR(EAGAIN)) return true;
        if (received < 0) return false;
        const uint64_t take = std::min<uint64_t>(static_cast<uint64_t>(std::max(frame.nb_samples, 0)),
                                                 capacity - written);
        for (uint64_t i = 0; i < take; ++i) out[written + i] = sampleAt(frame, static_cast<int>(i));
        written += take;
        av_frame_unref(&frame);
    }
}

}  // namespace

void decodeChunk(Codec codec, const uint8_t* source, uint32_t sourceBytes, int16_t* output,
                 uint32_t outputBytes) {
    const uint64_t outputFrames = outputBytes / 2;
    if (output == nullptr || outputFrames == 0) return;
    std::fill_n(output, outputFrames, int16_t{0});
    if (!isCodec(codec) || source == nullptr) return;
    const SourceFormat& format = sourceFormat(codec);

    ContextPtr ctx = openDecoder(codec);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!ctx || !packet || !frame) return;

    // G.711 has one-byte blocks that cannot be rejected: hand them over in runs to save calls.
    // Every other codec gets one block per packet, so a rejected block costs only itself.
    const uint64_t blocksPerPacket = format.blockAlign == 1 ? 4096 : 1;
    const uint64_t blockCount = sourceBytes / format.blockAlign;
    for (uint64_t block = 0; block < blockCount; block += blocksPerPacket) {
        const uint64_t firstFrame = block * format.samplesPerBlock;
        if (firstFrame >= outputFrames) break;
        const uint64_t blocks = std::min(blocksPerPacket, blockCount - block);
        const uint64_t frames = std::min(blocks * format.samplesPerBlock, outputFrames - firstFrame);
        int16_t* out = output + firstFrame;
        const bool ok = decodePacket(*ctx, *packet, *frame, source + block * format.blockAlign,
                                     static_cast<int>(blocks * format.blockAlign), out, frames);
        if (!ok) {
            std::fill_n(out, frames, int16_t{0});
            // Start the next block from a clean decoder rather than a half-consumed packet.
            avcodec_flush_buffers(ctx.get());
        }
    }
}

}  // namespace gf
