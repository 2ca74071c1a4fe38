#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "mixer/voice.h"
#include "output/offline_render.h"
#include "output/output_device.h"
#include "output/output_session.h"
#include "output/playback.h"
#include "output/playback_pause.h"
#include "song/memory.h"

namespace gf {
namespace {

using namespace std::chrono_literals;

// The test song's tick handler: counts ticks into the song position (row holds the low
// 8 bits, the order position the rest), so that a mark tells how many ticks had begun.
// Atomic: tests read it while the render thread counts.
std::atomic<int32_t> tickCount{0};
int32_t tickFrames = 882;
bool soundVoice = false;
Sample toneSample{};

void countingTick(Song& song) {
    ++tickCount;
    song.row = tickCount & 0xff;
    song.orderPosition = tickCount >> 8;
    song.samplesPerTick = tickFrames;
    if (soundVoice) {
        Voice& voice = voiceTable[0];
        if (tickCount == 1) {
            voice.sample = &toneSample;
            voice.position = 0;
            voice.positionFraction = 0;
            voice.direction = 1;
        }
        // A new pitch and balance every tick, so that every chunk differs.
        voice.step = (uint64_t{1} << 32) + (uint64_t{1} << 29) * static_cast<uint64_t>(tickCount % 7);
        voice.leftTarget = 40 + tickCount % 5 * 40;
        voice.rightTarget = 200 - tickCount % 3 * 50;
    }
}

int32_t ticksOf(const ChunkMark& mark) { return mark.orderPosition * 256 + mark.row; }
// Ticks begun before frame f when every tick lasts `length` frames, the first at frame 0.
int32_t ticksBefore(int64_t f, int32_t length) { return static_cast<int32_t>((f + length - 1) / length); }
uint64_t bytesAtChunk(int64_t chunk) { return static_cast<uint64_t>(chunk) * 884 * 4; }

class Playback : public testing::Test {
protected:
    static void SetUpTestSuite() {
        toneSample.data = allocSampleFrames(2 * 1000 * 2);
        for (int i = 0; i < 2000; ++i) toneSample.data[i] = static_cast<int16_t>((i * 37) % 4001 - 2000);
        toneSample.length = 1000;
        toneSample.loopStart = 0;
        toneSample.loopLength = 1000;
        toneSample.loopType = kLoopForward;
    }
    static void TearDownTestSuite() { freeSampleFrames(toneSample.data); }

    void SetUp() override {
        // No sound in unit tests: the silent stand-in, its position pinned by each test.
        setenv("SDL_AUDIODRIVER", "no-audio-in-unit-tests", 1);
        testing::internal::CaptureStderr();
        openOutput(44100);
        testing::internal::GetCapturedStderr();
        pinWaveDevicePosition(waveOut, 0);
        tickCount = 0;
        tickFrames = 882;
        soundVoice = false;
        song = freshSong();
    }
    void TearDown() override {
        stopPlayback();
        closeOutput();
    }

    // Moves the device to `bytes` heard and `takenBytes` taken (as much as heard when lower)
    // and waits until the render thread has caught up with it. A device that has taken no
    // more than it plays is heard exactly where it stands.
    static void moveDeviceTo(uint64_t bytes, uint64_t takenBytes = 0) {
        pinWaveDevicePosition(waveOut, static_cast<int64_t>(bytes), static_cast<int64_t>(takenBytes));
        const uint64_t playing = (bytes >> 2) / 884;
        const bool exact = takenBytes <= bytes;
        const auto taken = static_cast<int32_t>(((std::max(bytes, takenBytes) >> 2) % 5304) / 884);
        for (int i = 0; i < 5000 && ((exact && playingChunkNumber() != playing) || nextRenderChunk.load() != taken ||
                                     renderBusy.load() != 0);
             ++i)
            std::this_thread::sleep_for(1ms);
        if (exact) {
            ASSERT_EQ(playingChunkNumber(), playing);
        }
        ASSERT_EQ(nextRenderChunk.load(), taken);
    }

    // Waits until the render thread has finished two more looks at the device: the second
    // began after this call, so it saw the device as it stands now.
    static void waitForFreshLook() {
        const uint64_t seen = renderThreadLooks();
        for (int i = 0; i < 5000 && renderThreadLooks() < seen + 2; ++i) std::this_thread::sleep_for(1ms);
        ASSERT_GE(renderThreadLooks(), seen + 2);
    }

    static std::vector<int16_t> ringChunk(int32_t c) {
        const int16_t* start = ringBuffer + static_cast<size_t>(c) * 884 * 2;
        return {start, start + 884 * 2};
    }

    static Song freshSong() {
        Song fresh{};
        fresh.initialSpeed = 6;
        fresh.initialBpm = 125;
        fresh.songLength = 1;
        fresh.tickHandler = countingTick;
        return fresh;
    }

    Song song{};
};

// After the priming every mark is written, mark k holding the song after (k + 1) chunks;
// a tick that ends exactly at a chunk's end leaves nothing over, and the next chunk begins
// with a tick.
TEST_F(Playback, PrimingWritesEveryMark) {
    for (const int32_t length : {884, 442, 500, 882, 1000, 3000}) {
        SCOPED_TRACE(length);
        stopPlayback();
        song = freshSong();
        tickCount = 0;
        tickFrames = length;
        startPlayback(song, 92);
        EXPECT_EQ(nextRenderChunk.load(), 0);
        EXPECT_EQ(playingChunkNumber(), 0u);
        for (int32_t k = 0; k < 6; ++k)
            EXPECT_EQ(ticksOf(readChunkMark(k)), ticksBefore((k + 1) * 884, length)) << "mark " << k;
        const int32_t ticks = ticksBefore(6 * 884, length);
        EXPECT_EQ(tickCount.load(), ticks);
        EXPECT_EQ(song.samplesLeftInTick, ticks * length - 6 * 884);
    }
}

TEST_F(Playback, ElapsedTimeRoundsEachMixedBlock) {
    struct Case {
        int32_t tickFrames;
        int32_t firstMarkMs;
    };
    // 22 frames are 0.499 ms and add nothing; 23 frames add 1 (38 blocks in 884 frames).
    for (const Case& c : {Case{22, 0}, Case{23, 38}, Case{882, 20}}) {
        SCOPED_TRACE(c.tickFrames);
        stopPlayback();
        song = freshSong();
        tickFrames = c.tickFrames;
        startPlayback(song, 92);
        EXPECT_EQ(readChunkMark(0).elapsedMs, c.firstMarkMs);
    }
}

// With 882-frame ticks and 884-frame chunks the first twelve marks read 20, 40, ... 220, 241.
TEST_F(Playback, MarksFollowTheAudioAcrossLaps) {
    startPlayback(song, 92);
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(readChunkMark(k).elapsedMs, 20 * (k + 1)) << k;
    moveDeviceTo(bytesAtChunk(5));
    moveDeviceTo(bytesAtChunk(6));  // the device is back in chunk 0
    const int32_t expected[] = {140, 160, 180, 200, 220, 241};
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(readChunkMark(6 + k).elapsedMs, expected[k]) << k;
    EXPECT_EQ(readChunkMark(0).elapsedMs, 20) << "marks of the last lap are kept";
}

// A device that copies the ring ahead of what is heard (a sound server's queue) frees the
// places it took: they are rendered again at once, while the queries go on answering for
// the chunk being heard, whose place in the ring already holds later music.
TEST_F(Playback, RingFollowsWhatWasTakenAndQueriesWhatIsHeard) {
    tickFrames = 884;  // one tick a chunk: the ticks count the chunks rendered
    startPlayback(song, 92);
    moveDeviceTo(0, bytesAtChunk(4) + 4 * 100);  // four chunks taken, none heard yet
    EXPECT_EQ(tickCount.load(), 10);
    EXPECT_EQ(playingChunkNumber(), 0u) << "a device not yet playing is heard at its start";
    EXPECT_EQ(getPlayingRow(1), 1) << "chunk 0, from the first lap; its place holds chunk 6";
    // Heard in chunk 3. Between two looks of the render thread the heard position runs on with
    // the clock, never past what was taken: here into chunk 4 at most. Then taken up to chunk 8
    // while the heard position stands.
    moveDeviceTo(bytesAtChunk(3) + 4 * 100, bytesAtChunk(4) + 4 * 100);
    moveDeviceTo(bytesAtChunk(3) + 4 * 100, bytesAtChunk(8));
    EXPECT_EQ(tickCount.load(), 14);
    const uint64_t playing = playingChunkNumber();
    EXPECT_TRUE(playing == 3 || playing == 4) << playing;
    const int32_t row = getPlayingRow(1);
    EXPECT_TRUE(row == 4 || row == 5) << "chunk 3 or 4, not the chunk 9 or 10 in their places: " << row;
}

// A device that takes most of the ring the moment it starts and reaches the first wrap
// milliseconds later (Wine's waveOut): by the time startPlayback returns, every place it took
// holds its next lap, whenever the render thread first gets to run.
TEST_F(Playback, PlacesTakenAtTheStartAreRenderedBeforeStartReturns) {
    tickFrames = 884;  // one tick a chunk: the ticks count the chunks rendered
    for (const int64_t taken : {int64_t{4410}, int64_t{884}, int64_t{5303}}) {
        SCOPED_TRACE(taken);
        stopPlayback();
        song = freshSong();
        tickCount = 0;
        pinWaveDevicePosition(waveOut, taken * 4);
        startPlayback(song, 92);
        const auto owed = static_cast<uint64_t>(taken / 884 + 6);
        EXPECT_GE(renderedChunkCount(), owed);
        EXPECT_GE(tickCount.load(), static_cast<int32_t>(owed));
        // Place 0 holds chunk 6, not the first lap's chunk 0.
        EXPECT_EQ(readChunkMark(6).elapsedMs, 140);
    }
}

TEST_F(Playback, QueriesAnswerOnlyWhenEnabled) {
    for (const int32_t enabled : {0, 1}) {
        EXPECT_EQ(getPlayingOrder(enabled), 0);
        EXPECT_EQ(getPlayingRow(enabled), 0);
        EXPECT_EQ(getPlayingTime(enabled), 0);
        EXPECT_EQ(getPlayingPeak(enabled), 0);
    }
    tickFrames = 23;  // 38.4 ticks a chunk: after 7 chunks the order position is 1
    soundVoice = true;
    startPlayback(song, 92);
    moveDeviceTo(bytesAtChunk(5));
    moveDeviceTo(bytesAtChunk(11));
    moveDeviceTo(bytesAtChunk(14));
    const ChunkMark mark = readChunkMark(14);
    ASSERT_GT(mark.orderPosition, 0);
    ASSERT_GT(mark.elapsedMs, 0);
    EXPECT_EQ(getPlayingOrder(0), 0);
    EXPECT_EQ(getPlayingRow(0), 0);
    EXPECT_EQ(getPlayingTime(0), 0);
    EXPECT_EQ(getPlayingPeak(0), 0);
    EXPECT_EQ(getPlayingOrder(1), mark.orderPosition);
    EXPECT_EQ(getPlayingRow(1), mark.row);
    EXPECT_EQ(getPlayingTime(1), mark.elapsedMs);
    int32_t peak = 0;
    for (const int16_t s : ringChunk(2)) peak = std::max(peak, std::abs(int32_t{s}));
    EXPECT_EQ(getPlayingPeak(1), peak);
    stopPlayback();
    EXPECT_EQ(getPlayingTime(0), 0);
}

// A thread that misses whole laps renders only from where it stopped up to the chunk the
// device is in: the lost lap goes unnoticed and the song does not jump.
TEST_F(Playback, StalledThreadCatchesUpWithoutAJump) {
    tickFrames = 884;  // one tick a chunk: the ticks count the chunks rendered
    startPlayback(song, 92);
    waitForFreshLook();
    EXPECT_EQ(tickCount.load(), 6) << "the device is still in chunk 0";

    moveDeviceTo(bytesAtChunk(6 + 3));  // one lap and three chunks later
    EXPECT_EQ(tickCount.load(), 9);
    // Chunks 9 to 11 are the old contents of their places, chunks 3 to 5; 12 to 14 are new.
    const int32_t afterStall[] = {4, 5, 6, 7, 8, 9};
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(ticksOf(readChunkMark(9 + k)), afterStall[k]) << k;
    EXPECT_EQ(getPlayingRow(1), 4) << "the mark of what the device plays again";
}

// The position is 64 bits: across 2^32 bytes, where a 32-bit count would wrap (and 2^32 is no
// multiple of the 21216-byte ring), the ring place follows the device's frame count, and the
// chunks are rendered one after the other.
TEST_F(Playback, RingStaysInStepAcrossTwoToTheThirtyTwoBytes) {
    tickFrames = 884;
    startPlayback(song, 92);
    const uint64_t wrap = uint64_t{1} << 32;
    const uint64_t firstChunk = (wrap / 4 - 3000) / 884;  // a few chunks below the wrap
    moveDeviceTo(bytesAtChunk(static_cast<int64_t>(firstChunk)));
    int32_t ticks = tickCount;
    for (uint64_t chunk = firstChunk + 1; chunk < firstChunk + 20; ++chunk) {
        SCOPED_TRACE(chunk);
        moveDeviceTo(bytesAtChunk(static_cast<int64_t>(chunk)) + 4 * 100);
        EXPECT_EQ(tickCount.load(), ++ticks) << "one chunk rendered for each the device finished";
        // The chunk just rendered went into the place the device left.
        EXPECT_EQ(ticksOf(readChunkMark(chunk + 5)), ticks);
    }
    EXPECT_GT(bytesAtChunk(static_cast<int64_t>(firstChunk + 19)), wrap);
}

// A device that reports a position lower than before gets nothing rewritten until it has
// passed the highest it reported; one that jumps far ahead gets the ring rendered up to the
// chunk it is in.
TEST_F(Playback, PositionSteppingBackOrJumpingIsSafe) {
    tickFrames = 884;
    startPlayback(song, 92);
    moveDeviceTo(bytesAtChunk(3));
    EXPECT_EQ(tickCount.load(), 9);
    pinWaveDevicePosition(waveOut, static_cast<int64_t>(bytesAtChunk(1)));
    waitForFreshLook();
    EXPECT_EQ(tickCount.load(), 9) << "nothing rendered for a step back";
    pinWaveDevicePosition(waveOut, static_cast<int64_t>(bytesAtChunk(2)));
    waitForFreshLook();
    EXPECT_EQ(tickCount.load(), 9) << "nor below the highest position seen";
    moveDeviceTo(bytesAtChunk(4));
    EXPECT_EQ(tickCount.load(), 10);
    // A million laps and two chunks on: two chunks, the song goes on without a jump.
    moveDeviceTo(bytesAtChunk(4 + 6'000'000 + 2));
    EXPECT_EQ(tickCount.load(), 12);
}

// A second start while playing ends the first playback cleanly and plays the new song.
TEST_F(Playback, SecondStartStopsTheFirst) {
    tickFrames = 884;
    startPlayback(song, 92);
    moveDeviceTo(bytesAtChunk(2));
    Song second = freshSong();
    tickCount = 0;
    pinWaveDevicePosition(waveOut, 0);  // the device starts again from 0
    startPlayback(second, 92);
    EXPECT_NE(renderThread, nullptr);
    EXPECT_EQ(currentSong, &second);
    EXPECT_EQ(tickCount.load(), 6) << "the new song primed the ring";
    moveDeviceTo(bytesAtChunk(1));
    EXPECT_EQ(tickCount.load(), 7);
    EXPECT_EQ(getPlayingTime(1), readChunkMark(1).elapsedMs);
}

// Host threads query all the while playback starts and stops again and again: the answers
// are whole marks or 0, and nothing reads freed memory (the sanitizer builds watch this).
TEST_F(Playback, QueriesFromOtherThreadsDuringStartAndStop) {
    tickFrames = 500;
    soundVoice = true;
    std::atomic<bool> done{false};
    std::atomic<int64_t> answers{0};
    auto host = [&] {
        while (!done.load()) {
            const int32_t ms = getPlayingTime(1);
            const int32_t order = getPlayingOrder(1);
            const int32_t row = getPlayingRow(1);
            const int32_t peak = getPlayingPeak(1);
            ASSERT_GE(ms, 0);
            ASSERT_LT(ms, 10'000);
            ASSERT_LE(order, 255);
            ASSERT_LE(row, 255);
            ASSERT_LE(peak, 32768);
            answers.fetch_add(1);
        }
    };
    std::thread hostA(host);
    std::thread hostB(host);
    for (int round = 0; round < 40; ++round) {
        song = freshSong();
        tickCount = 0;
        pinWaveDevicePosition(waveOut, 0);
        startPlayback(song, 92);
        pinWaveDevicePosition(waveOut, static_cast<int64_t>(bytesAtChunk(round % 9)));
        if (round % 2 == 0) std::this_thread::sleep_for(2ms);
        stopPlayback();
    }
    done.store(true);
    hostA.join();
    hostB.join();
    EXPECT_GT(answers.load(), 0);
    EXPECT_EQ(getPlayingTime(1), 0);
}

TEST_F(Playback, StopEndsTheThreadForGood) {
    startPlayback(song, 92);
    int16_t* ring = ringBuffer;
    waitForFreshLook();  // the stop finds the thread asleep between its looks
    stopPlayback();
    EXPECT_EQ(renderThread, nullptr);
    EXPECT_EQ(threadExited.load(), 1);
    EXPECT_EQ(renderBusy.load(), 0);
    EXPECT_EQ(currentSong, nullptr);
    EXPECT_EQ(mixBufferBlock, nullptr);
    EXPECT_EQ(mixBuffer, nullptr);
    EXPECT_EQ(getPlayingTime(1), 0) << "no playback: the queries answer 0";
    EXPECT_EQ(ringBuffer, ring) << "the device still loops the ring";

    // The thread was joined: nothing looks at the device any more, wherever it goes. A live thread
    // looks at least every 100 ms (its longest sleep); none may come in three times that.
    const int32_t ticks = tickCount;
    const uint64_t looks = renderThreadLooks();
    pinWaveDevicePosition(waveOut, static_cast<int64_t>(bytesAtChunk(3)));
    nudgeRenderThread();
    const auto until = std::chrono::steady_clock::now() + 300ms;
    while (renderThreadLooks() == looks && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(renderThreadLooks(), looks);
    EXPECT_EQ(tickCount.load(), ticks) << "no chunk is rendered after the stop";
}

TEST_F(Playback, StopRightAfterStartWaitsForTheNewThread) {
    for (int i = 0; i < 5; ++i) {
        startPlayback(song, 92);
        stopPlayback();
        EXPECT_EQ(renderThread, nullptr);
        EXPECT_EQ(threadExited.load(), 1);
        EXPECT_EQ(currentSong, nullptr);
    }
}

TEST_F(Playback, StopWithoutPlaybackReleasesNothing) {
    int16_t* ring = ringBuffer;
    stopPlayback();
    EXPECT_EQ(stopRequested.load(), 1);
    EXPECT_EQ(currentSong, nullptr);
    EXPECT_EQ(ringBuffer, ring);
    EXPECT_EQ(renderThread, nullptr);
    stopPlayback();
}

// The offline stream is what the ring receives live, chunk for chunk.
TEST_F(Playback, OfflineRenderEqualsTheLiveRing) {
    tickFrames = 500;
    soundVoice = true;
    std::vector<std::vector<int16_t>> live;  // in the order the chunks were rendered
    startPlayback(song, 92);
    for (int32_t c = 0; c < 6; ++c) live.push_back(ringChunk(c));
    moveDeviceTo(bytesAtChunk(3));
    for (int32_t c = 0; c < 3; ++c) live.push_back(ringChunk(c));
    moveDeviceTo(bytesAtChunk(8));
    for (int32_t c : {3, 4, 5, 0, 1}) live.push_back(ringChunk(c));
    stopPlayback();

    song = freshSong();
    tickCount = 0;
    voiceTable[0] = Voice{};
    voiceTable[0].step = uint64_t{1} << 32;
    const std::vector<int16_t> offline = renderOffline(song, 92, static_cast<int32_t>(live.size()));
    ASSERT_EQ(offline.size(), live.size() * 884 * 2);
    bool sounded = false;
    for (size_t i = 0; i < live.size(); ++i) {
        const std::vector<int16_t> chunk(offline.begin() + static_cast<ptrdiff_t>(i * 884 * 2),
                                         offline.begin() + static_cast<ptrdiff_t>((i + 1) * 884 * 2));
        EXPECT_EQ(chunk, live[i]) << "chunk " << i;
        sounded = sounded || std::any_of(chunk.begin(), chunk.end(), [](int16_t s) { return s != 0; });
    }
    EXPECT_EQ(ringBuffer, nullptr) << "the offline ring is released";
    EXPECT_TRUE(sounded) << "the test voice sounds";
}

// A voice left sounding by anything before does not leak into an offline render.
TEST_F(Playback, OfflineRenderStartsWithEveryVoiceIdle) {
    voiceTable[5].sample = &toneSample;
    voiceTable[5].leftTarget = 255;
    voiceTable[5].rightTarget = 255;
    const std::vector<int16_t> offline = renderOffline(song, 92, 3);
    ASSERT_EQ(offline.size(), 3u * 884 * 2);
    EXPECT_TRUE(std::all_of(offline.begin(), offline.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(voiceTable[5].sample, nullptr);
}

// Paused on the silent stand-in (its own clock, not pinned): the position, the render and the
// ticks stand still, and run on from where they stood once resumed.
TEST_F(Playback, PauseHoldsThePositionAndResumeGoesOnFromIt) {
    pinWaveDevicePosition(waveOut, -1);
    tickFrames = 884;
    startPlayback(song, 92);
    for (int i = 0; i < 5000 && playingChunkNumber() < 2; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GE(playingChunkNumber(), 2u);
    EXPECT_FALSE(isPlaybackHeld());

    pausePlayback(true);
    EXPECT_TRUE(isPlaybackHeld()) << "nothing queued beyond the clock: held at once";
    const uint64_t heard = playingChunkNumber();
    const int32_t ticks = tickCount;
    const int32_t row = getPlayingRow(1);
    std::this_thread::sleep_for(150ms);  // what is tested: time passing while paused
    EXPECT_EQ(playingChunkNumber(), heard);
    EXPECT_EQ(getPlayingRow(1), row);
    EXPECT_EQ(tickCount.load(), ticks) << "nothing rendered while paused";

    const auto resumed = std::chrono::steady_clock::now();
    pausePlayback(false);
    EXPECT_FALSE(isPlaybackHeld());
    const uint64_t after = playingChunkNumber();
    const auto since = std::chrono::steady_clock::now() - resumed;
    // On from where it stood: no further than the time since the resume has carried it.
    EXPECT_GE(after, heard);
    EXPECT_LE(after, heard + 1 + static_cast<uint64_t>(since / std::chrono::microseconds(20045)));
    for (int i = 0; i < 5000 && tickCount == ticks; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_GT(tickCount.load(), ticks);
}

}  // namespace
}  // namespace gf
