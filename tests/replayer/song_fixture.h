// A small song built directly from records, for driving the replayer tick by tick.
#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "mixer/voice.h"
#include "replayer/channel.h"
#include "replayer/sequencer.h"
#include "song/song.h"

namespace gf::testing {

// Cell notes: C-4 is 49 and plays at period 4608 with a neutral sample.
inline constexpr uint8_t kC4 = 49;
inline constexpr uint8_t kC5 = 61;

inline PatternCell cell(uint8_t note, uint8_t instrument, uint8_t volume, uint8_t effect, uint8_t param) {
    return PatternCell{note, instrument, volume, effect, param};
}
inline PatternCell fx(uint8_t effect, uint8_t param) { return cell(0, 0, 0, effect, param); }

// A neutral looping-free sample of 1000 frames, volume 48, centre panning.
inline Sample plainSample() {
    Sample sample{};
    sample.length = 1000;
    sample.loopStart = 0;
    sample.loopLength = 1000;
    sample.volume = 48;
    sample.loopType = kLoopNone;
    sample.panning = 128;
    return sample;
}

class SongFixture {
public:
    explicit SongFixture(int channels, int speed = 6, int bpm = 125) {
        song_.channelCount = static_cast<uint8_t>(channels);
        song_.initialSpeed = static_cast<uint8_t>(speed);
        song_.initialBpm = static_cast<uint8_t>(bpm);
    }

    // Adds a pattern of `rows` empty rows and returns its number.
    int addPattern(int rows) {
        cells_.emplace_back(static_cast<size_t>(rows) * song_.channelCount, PatternCell{});
        rowCounts_.push_back(rows);
        return static_cast<int>(cells_.size()) - 1;
    }

    void set(int pattern, int row, int channel, PatternCell value) {
        cells_[pattern][static_cast<size_t>(row) * song_.channelCount + channel] = value;
    }

    // Adds an instrument whose whole keymap plays `sample`; returns it for further shaping.
    Instrument& addInstrument(const Sample& sample = plainSample()) {
        samples_.push_back(std::make_unique<Sample>(sample));
        instruments_.push_back(std::make_unique<Instrument>());
        Instrument& instrument = *instruments_.back();
        instrument.sampleCount = 1;
        instrument.samples[0] = samples_.back().get();
        return instrument;
    }

    Sample& sampleOf(int instrument) { return *samples_[instrument]; }

    void setOrders(std::vector<uint8_t> orders, uint8_t restartPosition = 0) {
        orders_ = std::move(orders);
        song_.restartPosition = restartPosition;
    }

    // Wires the records into the Song and resets playback at 44100 frames per second.
    Song& start() {
        if (cells_.empty()) addPattern(64);
        if (orders_.empty()) orders_ = {0};
        slots_.clear();
        for (size_t p = 0; p < cells_.size(); ++p) slots_.push_back(PatternSlot{rowCounts_[p], cells_[p].data()});
        instrumentRecords_.clear();
        for (const auto& instrument : instruments_) instrumentRecords_.push_back(*instrument);
        song_.patterns = slots_.data();
        song_.patternCount = static_cast<uint8_t>(slots_.size());
        song_.instruments = instrumentRecords_.data();
        song_.instrumentCount = static_cast<uint8_t>(instrumentRecords_.size());
        song_.songLength = static_cast<uint8_t>(orders_.size());
        for (size_t i = 0; i < orders_.size(); ++i) song_.orderTable[i] = orders_[i];
        song_.tickHandler = songTick;
        resetVoices(44100);
        resetPlayback(song_, 92, 44100);
        return song_;
    }

    Song& song() { return song_; }
    Channel& channel(int c) { return channelTable[c]; }

    void tick() { songTick(song_); }
    void ticks(int count) {
        for (int i = 0; i < count; ++i) tick();
    }

    // Runs one tick and collects `value` of the state afterwards, `count` times.
    template <typename Read>
    auto trace(int count, Read read) {
        std::vector<decltype(read())> values;
        for (int i = 0; i < count; ++i) {
            tick();
            values.push_back(read());
        }
        return values;
    }

    // The (order position, row) played by each of the next `count` ticks.
    std::vector<std::pair<int, int>> positions(int count) {
        return trace(count, [this] { return std::pair<int, int>{song_.orderPosition, song_.row}; });
    }

private:
    Song song_{};
    std::vector<std::vector<PatternCell>> cells_;
    std::vector<int32_t> rowCounts_;
    std::vector<PatternSlot> slots_;
    std::vector<std::unique_ptr<Sample>> samples_;
    std::vector<std::unique_ptr<Instrument>> instruments_;
    std::vector<Instrument> instrumentRecords_;
    std::vector<uint8_t> orders_;
};

// A cell of the one pattern startRows makes.
struct PlacedCell {
    int row;
    int channel;
    PatternCell cell;
};

// Where a song differs from the usual one: instrument n + 1 plays samples[n] (no samples, no
// instruments), and instrument 1 has this fade-out and volume envelope.
struct RowsOptions {
    std::vector<Sample> samples = {plainSample()};
    uint16_t fadeout = 0;
    std::vector<EnvelopePoint> volumePoints = {};
    uint8_t volumeEnvelopeFlags = 0;
};

// The usual song: one 64-row pattern with the given cells, instrument 1 with the plain sample
// unless `options` says otherwise; then the song is started.
inline Song& startRows(SongFixture& fixture, const std::vector<PlacedCell>& cells, const RowsOptions& options = {}) {
    fixture.addPattern(64);
    for (size_t i = 0; i < options.samples.size(); ++i) {
        Instrument& instrument = fixture.addInstrument(options.samples[i]);
        if (i > 0) continue;
        instrument.fadeout = options.fadeout;
        instrument.volumePointCount = static_cast<uint8_t>(options.volumePoints.size());
        std::copy(options.volumePoints.begin(), options.volumePoints.end(), instrument.volumePoints);
        instrument.volumeEnvelopeFlags = options.volumeEnvelopeFlags;
    }
    for (const PlacedCell& placed : cells) fixture.set(0, placed.row, placed.channel, placed.cell);
    return fixture.start();
}

}  // namespace gf::testing
