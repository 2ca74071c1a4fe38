// Renders a song without a device, exactly as the ring receives it live.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "song/song.h"

namespace gf {

// Receives one rendered chunk: `frames` interleaved stereo frames.
using ChunkSink = std::function<void(const int16_t* samples, int32_t frames)>;

// Renders the first `chunks` chunks of the song at the current output geometry
// (setOutputGeometry or openOutput) and hands each to `sink` in order: the stream the device
// receives from frame 0 on, made by the same renderChunk as live playback. False when the
// buffers cannot be had. Not while a playback runs.
bool renderOfflineChunks(Song& song, int32_t masterVolume, int32_t chunks, const ChunkSink& sink);

// The same, for as long as `sink` returns true (and at most `maxChunks` chunks); `context` is
// handed to it. A plain function, so that the small program needs no std::function.
using ChunkSinkWhile = bool (*)(void* context, const int16_t* samples, int32_t frames);
bool renderOfflineChunksWhile(Song& song, int32_t masterVolume, int32_t maxChunks, ChunkSinkWhile sink,
                              void* context);

// The same stream collected: interleaved stereo 16-bit samples; empty on failure.
std::vector<int16_t> renderOffline(Song& song, int32_t masterVolume, int32_t chunks);

}  // namespace gf
