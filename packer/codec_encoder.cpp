/*
 * Turns 16-bit mono frames into one codec's stream through libavcodec. encodeChunk picks the
 * encoder by name, opens it with the parameters of the source format, and refuses to go on if the
 * block shape or coefficients differ from that format. It then feeds the frames slice by slice,
 * collecting packets after each send, flushes the encoder and checks the total size. Failures come
 * back as text in `error`, so a caller must look there before using the bytes.
 */
#include "packer/codec_encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/av_handles.h"
#include "platform/source_format.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

namespace gf {

namespace {

// libavcodec's encoder of each format that has one.
const char* encoderName(Codec codec) {
    // The result can be null, so encodeChunk asks hasEncoder first; the name is later joined into
    // a std::string, which must not be given null.
    switch (codec) {
        case Codec::alaw: return "pcm_alaw";
        case Codec::mulaw: return "pcm_mulaw";
        case Codec::msAdpcm: return "adpcm_ms";
        case Codec::imaAdpcm: return "adpcm_ima_wav";
        case Codec::gsm610: return "libgsm_ms";
        case Codec::trueSpeech: return nullptr;
    }
    return nullptr;
}

// G.711 takes any number of frames per call; this is just the size of our slices.
constexpr int kPcmSliceFrames = 4096;

// Returns a fresh chunk, so bytes gathered before an error are dropped and not handed out as a
// partial stream.
EncodedChunk failure(std::string message) {
    EncodedChunk chunk;
    chunk.error = std::move(message);
    return chunk;
}

// Moves every packet the encoder has ready into `out`. False on an encoder error.
bool drainPackets(AVCodecContext& ctx, AVPacket& packet, std::vector<uint8_t>& out) {
    for (;;) {
        const int r = avcodec_receive_packet(&ctx, &packet);
        // Both are normal ends: EAGAIN means the encoder wants more input, EOF that a flushed
        // encoder has given everything.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        out.insert(out.end(), packet.data, packet.data + packet.size);
        av_packet_unref(&packet);
    }
}

}  // namespace

EncodedChunk encodeChunk(Codec which, std::span<const int16_t> frames) {
    const CodecInfo* info = findCodec(which);
    if (info == nullptr) return failure("unknown codec index " + std::to_string(static_cast<int>(which)));
    if (!hasEncoder(which)) return failure(std::string(info->name) + " has no encoder");
    const char* name = encoderName(which);
    const std::string what = std::string(info->name) + " encoder (" + name + ")";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) return failure(what + " is not available in this libavcodec");

    const SourceFormat& format = sourceFormat(which);
    ContextPtr ctx(avcodec_alloc_context3(codec));
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!ctx || !packet || !frame) return failure(what + ": out of memory");
    ctx->sample_rate = static_cast<int>(format.samplesPerSecond);
    av_channel_layout_default(&ctx->ch_layout, format.channels);
    // Takes the encoder's first listed format, or packed 16-bit when it lists none. The copy loop
    // below writes int16_t, so other formats are refused.
    ctx->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (ctx->sample_fmt != AV_SAMPLE_FMT_S16 && ctx->sample_fmt != AV_SAMPLE_FMT_S16P) {
        return failure(what + " does not take 16-bit input");
    }
    AVDictionary* options = nullptr;
    if (which == Codec::msAdpcm || which == Codec::imaAdpcm) {
        // The ADPCM encoders derive their block from this option, not from block_align; should
        // setting it fail, the block check below reports it.
        av_dict_set_int(&options, "block_size", format.blockAlign, 0);
    }
    const int opened = avcodec_open2(ctx.get(), codec, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed before the
    // result is tested, on success and failure alike.
    av_dict_free(&options);
    if (opened < 0) return failure(what + " cannot be opened");

    // The stream must be exactly the source format the decoder expects.
    const bool blocked = format.samplesPerBlock > 1;
    // With one sample per block, as in G.711, there is no block shape to compare, so the check is
    // skipped.
    if (blocked && (ctx->frame_size != static_cast<int>(format.samplesPerBlock) ||
                    ctx->block_align != format.blockAlign)) {
        return failure(what + " gives blocks of " + std::to_string(ctx->block_align) + " bytes and " +
                       std::to_string(ctx->frame_size) + " samples, not " +
                       std::to_string(format.blockAlign) + " and " +
                       std::to_string(format.samplesPerBlock));
    }
    // The sizes are compared first, so memcmp reads no further than the encoder's extradata goes.
    if (which == Codec::msAdpcm && (ctx->extradata_size != format.extraSize ||
                            std::memcmp(ctx->extradata, format.extra, format.extraSize) != 0)) {
        return failure(what + " uses other coefficients than the source format");
    }

    // A block codec gets exactly one block per frame sent, the frame_size checked above.
    const size_t sliceFrames = blocked ? format.samplesPerBlock : kPcmSliceFrames;
    const size_t blockFrames = format.samplesPerBlock;
    // Rounds up to whole blocks: with blocks of 320 frames, 700 become (700 + 319) / 320 * 320 =
    // 960. With blocks of one frame the count stays as it is.
    const size_t paddedFrames = (frames.size() + blockFrames - 1) / blockFrames * blockFrames;

    EncodedChunk chunk;
    for (size_t start = 0; start < paddedFrames; start += sliceFrames) {
        const size_t count = std::min(sliceFrames, paddedFrames - start);
        // These fields are set on every pass because av_frame_unref below resets the frame, and
        // av_frame_get_buffer needs the format, count and layout to size the buffer.
        frame->nb_samples = static_cast<int>(count);
        frame->format = ctx->sample_fmt;
        frame->sample_rate = ctx->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 ||
            av_frame_get_buffer(frame.get(), 0) < 0) {
            return failure(what + ": out of memory");
        }
        frame->pts = static_cast<int64_t>(start);
        // Mono: packed and planar 16-bit layouts are the same single plane.
        auto* dst = reinterpret_cast<int16_t*>(frame->data[0]);
        // In the example of 700 frames, the slice at 640 has 60 real frames and 260 of silence.
        // The test of `start` keeps the unsigned subtraction from wrapping.
        const size_t real = start < frames.size() ? std::min(count, frames.size() - start) : 0;
        std::copy_n(frames.begin() + static_cast<std::ptrdiff_t>(start), real, dst);
        std::fill(dst + real, dst + count, int16_t{0});  // silence pads the last block
        const int sent = avcodec_send_frame(ctx.get(), frame.get());
        // The encoder holds its own reference to whatever it still needs. Ours must go before the
        // next av_frame_get_buffer, which would otherwise leak the old buffer.
        av_frame_unref(frame.get());
        // Draining after every send makes room in the encoder, so that the next send is not turned
        // away with EAGAIN.
        if (sent < 0 || !drainPackets(*ctx, *packet, chunk.bytes)) {
            return failure(what + " failed at frame " + std::to_string(start));
        }
    }
    // A null frame marks the end of the stream and makes the encoder release what it still holds.
    if (avcodec_send_frame(ctx.get(), nullptr) < 0 || !drainPackets(*ctx, *packet, chunk.bytes)) {
        return failure(what + " failed at the end of the stream");
    }
    // Catches an encoder that drops or adds blocks: 960 frames in blocks of 320 must give exactly
    // 3 * blockAlign bytes.
    if (chunk.bytes.size() != paddedFrames / blockFrames * format.blockAlign) {
        return failure(what + " gave " + std::to_string(chunk.bytes.size()) + " bytes for " +
                       std::to_string(paddedFrames / blockFrames) + " blocks");
    }
    const uint64_t decoded = decodedBytesFor(which, chunk.bytes.size());
    // Tested in 64 bits, before the cast below could drop the high bits.
    if (decoded > std::numeric_limits<uint32_t>::max()) {
        return failure(what + ": the sample is too long for a chunk");
    }
    chunk.decodedBytes = static_cast<uint32_t>(decoded);
    return chunk;
}

}  // namespace gf
