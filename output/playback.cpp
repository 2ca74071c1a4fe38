#include "output/playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "mixer/pcm_conversion.h"
#include "mixer/voice.h"
#include "output/render_schedule.h"
#include "platform/thread_priority.h"
#include "replayer/sequencer.h"
#include "song/memory.h"

namespace gf {

Song* currentSong = nullptr;
int16_t* ringBuffer = nullptr;
void* mixBufferBlock = nullptr;
float* mixBuffer = nullptr;
std::atomic<int32_t> nextRenderChunk{0};
std::atomic<int32_t> playingChunk{0};
std::atomic<uint8_t> stopRequested{0};
std::atomic<uint8_t> renderBusy{0};
std::atomic<uint8_t> threadExited{1};
std::thread renderThread;

namespace {

// The marks, one atomic word each (order position, row and elapsedMs packed), so that a
// query never sees half of one. The table lives as long as the program: a query that comes
// while playback stops reads a mark, never freed memory.
std::atomic<uint64_t> chunkMarkWords[kChunkCount];
// Peak of each ring chunk, for level meters; written with its chunk.
std::atomic<int32_t> chunkPeaks[kChunkCount];
// Set from the priming until stopPlayback: the queries answer only then.
std::atomic<bool> marksValid{false};

// The render thread's sleep, cut short by a stop.
std::mutex sleepMutex;
std::condition_variable stopSignal;

// Render thread only (and the priming, before it exists): the device chunk that the next
// render fills, counted from the start of the loop.
uint64_t nextDeviceChunk = 0;
uint64_t highestPlayedFrames = 0;

// A device that reports no progress is looked at again after this long.
constexpr int64_t kLongestSleepNs = 25'000'000;
// Wake a little after the chunk should have ended: the device position moves in steps.
constexpr int64_t kWakeMarginNs = 1'000'000;

uint64_t packMark(int32_t orderPosition, int32_t row, int32_t elapsedMs) {
    return static_cast<uint64_t>(static_cast<uint8_t>(orderPosition)) |
           static_cast<uint64_t>(static_cast<uint8_t>(row)) << 8 |
           static_cast<uint64_t>(static_cast<uint32_t>(elapsedMs)) << 16;
}

void writeChunkMark(int32_t k, int32_t elapsedMs, int32_t row, int32_t orderPosition) {
    chunkMarkWords[k].store(packMark(orderPosition, row, elapsedMs), std::memory_order_relaxed);
}

// Milliseconds in a block of n frames: formed in double from the single-precision
// reciprocal, rounded half to even (the default rounding mode).
int32_t blockMilliseconds(int32_t n) {
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(n) * static_cast<double>(invSampleRate) * 1000.0));
}

void releasePlaybackBuffers() {
    marksValid.store(false);
    freeBlock(mixBufferBlock);
    mixBufferBlock = nullptr;
    mixBuffer = nullptr;
    currentSong = nullptr;
}

}  // namespace

ChunkMark readChunkMark(int32_t k) {
    const uint64_t word = chunkMarkWords[k].load(std::memory_order_relaxed);
    ChunkMark mark{};
    mark.orderPosition = static_cast<uint8_t>(word);
    mark.row = static_cast<uint8_t>(word >> 8);
    mark.elapsedMs = static_cast<int32_t>(static_cast<uint32_t>(word >> 16));
    return mark;
}

bool preparePlayback(Song& song, int32_t masterVolume) {
    // The loader knows no replayer: playback gives the song its tick, unless the caller drives
    // the song with a tick of its own.
    if (song.tickHandler == nullptr) song.tickHandler = songTick;
    resetPlayback(song, masterVolume, sampleRate);
    // A ring left looping by an earlier playback is let go only once the device is reset.
    resetWaveDevice(waveOut);
    releaseRingBuffer();

    currentSong = &song;
    ringBuffer = static_cast<int16_t*>(allocZeroed(static_cast<size_t>(ringFrames) * 4));
    mixBufferBlock = allocZeroed(static_cast<size_t>(ringFrames) * 8 + 256);
    if (ringBuffer == nullptr || mixBufferBlock == nullptr) {
        releasePlaybackBuffers();
        releaseRingBuffer();
        return false;
    }
    const auto address = reinterpret_cast<uintptr_t>(mixBufferBlock);
    mixBuffer = reinterpret_cast<float*>((address + 15) & ~uintptr_t{15});
    nextRenderChunk.store(0, std::memory_order_relaxed);
    playingChunk.store(0, std::memory_order_relaxed);
    nextDeviceChunk = 0;
    highestPlayedFrames = 0;
    for (auto& peak : chunkPeaks) peak.store(0, std::memory_order_relaxed);
    for (auto& mark : chunkMarkWords) mark.store(0, std::memory_order_relaxed);
    marksValid.store(true);
    return true;
}

void releaseRingBuffer() {
    freeBlock(ringBuffer);
    ringBuffer = nullptr;
}

void startPlayback(Song& song, int32_t masterVolume) {
    // One playback at a time: a running one is ended first, as stopPlayback would.
    if (renderThread.joinable()) stopPlayback();
    // Without its buffers there is nothing to play; the program runs on in silence.
    if (!preparePlayback(song, masterVolume)) return;

    // Prime the whole ring before anything sounds.
    do {
        renderChunk();
    } while (nextRenderChunk.load(std::memory_order_relaxed) != 0);
    nextDeviceChunk = static_cast<uint64_t>(ringFrames / chunkFrames);

    stopRequested.store(0);
    // Cleared here rather than only by the thread, so that a stop right after the start
    // always waits for the thread.
    threadExited.store(0);
    // The thread first, then the device: the device may take most of the ring at once, and the
    // thread must already be there when the first chunk is free again. Until the device
    // starts its position is 0 and the thread renders nothing.
    renderThread = std::thread(renderThreadMain, nullptr);
    playLooping(waveOut, ringBuffer, static_cast<uint32_t>(ringFrames) * 4);
}

void renderChunk() {
    Song& song = *currentSong;
    const int32_t c = nextRenderChunk.load(std::memory_order_relaxed);
    const size_t chunkStart = static_cast<size_t>(c) * static_cast<size_t>(chunkFrames) * 2;
    float* out = mixBuffer + chunkStart;
    std::fill(out, out + static_cast<size_t>(chunkFrames) * 2, 0.0f);

    int32_t left = song.samplesLeftInTick;
    int32_t done = 0;
    while (done < chunkFrames) {
        if (left == 0) {
            if (song.tickHandler != nullptr) song.tickHandler(song);
            // Read after the tick: a tempo change made by it sets the length of this tick.
            left = song.samplesPerTick;
        }
        const int32_t n = done + left <= chunkFrames ? left : chunkFrames - done;
        mixVoices(out, n);
        done += n;
        left -= n;
        out += static_cast<size_t>(n) * 2;
        // Wraps after 24 days of playing, like the device's own counters.
        song.elapsedMs = static_cast<int32_t>(static_cast<uint32_t>(song.elapsedMs) +
                                              static_cast<uint32_t>(blockMilliseconds(n)));
    }
    writeChunkMark(c, song.elapsedMs, song.row, song.orderPosition);
    song.samplesLeftInTick = left;

    int16_t* pcm = ringBuffer + chunkStart;
    convertToPcm16(pcm, mixBuffer + chunkStart, chunkFrames);
    int32_t peak = 0;
    for (size_t i = 0; i < static_cast<size_t>(chunkFrames) * 2; ++i) peak = std::max(peak, std::abs(int32_t{pcm[i]}));
    chunkPeaks[c].store(peak, std::memory_order_relaxed);

    const int32_t chunkCount = ringFrames / chunkFrames;
    nextRenderChunk.store(c + 1 == chunkCount ? 0 : c + 1, std::memory_order_relaxed);
}

int32_t renderThreadMain(void* parameter) {
    (void)parameter;
    threadExited.store(0);
    raiseCurrentThreadPriority();
    const int32_t chunkCount = ringFrames / chunkFrames;
    std::unique_lock<std::mutex> lock(sleepMutex);
    while (stopRequested.load() == 0) {
        lock.unlock();
        // The device promises a position that never goes back; should it, nothing is
        // rendered until it has passed the highest it reported.
        highestPlayedFrames = std::max(highestPlayedFrames, waveDevicePosition(waveOut) / 4);
        const RenderStep step = planRender(nextDeviceChunk, highestPlayedFrames, chunkFrames, chunkCount);
        // Every chunk whose place the device has finished since the last look, oldest first.
        for (int32_t i = 0; i < step.chunksToRender; ++i) {
            renderBusy.store(1);
            renderChunk();
            publishBufferWrites(waveOut);
            playingChunk.store(nextRenderChunk.load(std::memory_order_relaxed));
            renderBusy.store(0);
        }
        nextDeviceChunk = step.nextChunk;
        // Asleep until the device finishes the chunk it is in: only then is there work.
        const int64_t sleepNs = std::min(
            nsUntilChunkEnd(highestPlayedFrames, chunkFrames, sampleRate) + kWakeMarginNs, kLongestSleepNs);
        lock.lock();
        stopSignal.wait_for(lock, std::chrono::nanoseconds(sleepNs), [] { return stopRequested.load() != 0; });
    }
    lock.unlock();
    threadExited.store(1);
    return 0;
}

void stopPlayback() {
    {
        // Under the sleep's lock, so that the thread cannot miss the request between its
        // look at the flag and its wait.
        std::lock_guard<std::mutex> guard(sleepMutex);
        stopRequested.store(1);
    }
    stopSignal.notify_all();
    if (renderThread.joinable()) renderThread.join();
    releasePlaybackBuffers();
}

bool isRenderBusy() { return renderBusy.load() != 0; }

int32_t getPlayingOrder(int32_t enabled) {
    if (enabled == 0 || !marksValid.load()) return 0;
    return readChunkMark(playingChunk.load()).orderPosition;
}

int32_t getPlayingRow(int32_t enabled) {
    if (enabled == 0 || !marksValid.load()) return 0;
    return readChunkMark(playingChunk.load()).row;
}

int32_t getPlayingTime(int32_t enabled) {
    if (enabled == 0 || !marksValid.load()) return 0;
    return readChunkMark(playingChunk.load()).elapsedMs;
}

int32_t getPlayingPeak(int32_t enabled) {
    if (enabled == 0 || !marksValid.load()) return 0;
    return chunkPeaks[playingChunk.load()].load(std::memory_order_relaxed);
}

}  // namespace gf
