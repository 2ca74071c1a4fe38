#include "tools/pack/module_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "output/output_device.h"
#include "packer/codec_encoder.h"
#include "platform/codec_service.h"
#include "replayer/pitch_math.h"
#include "song/loader.h"
#include "song/sample_loop.h"
#include "tools/pack/module_size.h"
#include "tools/pack/sample_rate_change.h"
#include "tools/pack/song_usage.h"

namespace gf::tools {

namespace {

// The longest the song is followed to learn how its laps play its samples: a song that has not
// come back to a row in a state it has been in by then keeps every sample not yet heard whole.
constexpr int64_t kMaxUsageFrames = int64_t{60} * 60 * kOutputRate;
// The longest stretch of the song rendered to compare a fitted module with the XM.
constexpr int64_t kMaxCompareFrames = int64_t{10} * 60 * kOutputRate;
// Heard frames of all samples together up to which a refused budget is still answered with the
// exact smallest module: trying every option of that many frames takes a few seconds.
constexpr uint64_t kExactRefusalFrames = uint64_t{1} << 21;
// The period below which portamento up stops; a sample that reaches it keeps its rate.
constexpr int32_t kLowestPortaPeriod = 56;
// The mixer plays no voice slower than this many frames a second.
constexpr int32_t kLowestFrequency = 100;
// Steps of the byte axis of the knapsack; a step of several bytes rounds each cost up.
constexpr uint64_t kByteSteps = 16384;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Option {
    uint32_t bytes = 0;  // the chunk, head included
    uint64_t cost = 0;   // its bytes inside a player
    double noise = 0;    // heard error
    double weighed = 0;  // what the choice goes by: the heard error, or more for a reduced rate
    double snrDb = 0;
    Codec codec = Codec::alaw;
    uint8_t gain = 0;
    uint32_t divisor = 1;
    std::shared_ptr<const EncodedChunk> encoded;
    std::shared_ptr<const packer::XmSample> stored;  // a one-shot's tail cut; else byDivisor's
    // Made by a change whose error the estimate tells least surely: an eighth rate, offsets
    // rewritten, a ping-pong loop stored forward, a tail cut.
    bool bold = false;
};

// Where a one-shot sample can end for an option: the start of the first block of 256 frames
// from which on every block's signal is below the option's own error, at or after `floor`; 0
// when nothing is cut.
uint64_t tailBelowNoise(const std::vector<double>& signal, const std::vector<double>& noise, uint64_t floor) {
    const uint64_t frames = std::min(signal.size(), noise.size());
    uint64_t cut = frames;
    for (uint64_t block = (frames + kUsageBlockFrames - 1) / kUsageBlockFrames; block-- > 0;) {
        const uint64_t a = block * kUsageBlockFrames, b = std::min(frames, a + kUsageBlockFrames);
        double s = 0, n = 0;
        for (uint64_t i = a; i < b; ++i) {
            s += signal[i];
            n += noise[i];
        }
        if (s > n) break;
        cut = a;
    }
    return cut > floor && cut >= kUsageBlockFrames && cut < frames ? cut : 0;
}

// What the sample offset effect asks of a sample's rate: whether it may change at all, and the
// cells to rewrite when it is stored slower.
struct OffsetRule {
    uint32_t limit = 8;
    const char* why = nullptr;          // when limit is below 8
    std::vector<OffsetSource> cells;    // the cells whose parameters set the memories it is reached by
};

// One packed sample and the ways it can be stored.
struct Item {
    OffsetRule offsets;
    size_t instrument = 0;  // 0-based
    size_t xmSample = 0;
    FitChoice info;
    std::vector<Option> all;            // every option
    std::vector<Option> options;        // cheapest first, each one quieter than the one before
    std::vector<packer::XmSample> byDivisor;    // [0] full rate, [1] half, [2] quarter, [3] eighth, trimmed; as needed
    double signal = 0;                  // heard signal
    bool unheard = false;               // not heard before the song's bound: kept whole
};

double dB(double ratio) { return 10.0 * std::log10(ratio); }

// The options of the reference pack: A-law at full rate, no gain or cross-fade, nothing fitted.
packer::PackOptions losslessOptions(const packer::PackOptions& options) {
    packer::PackOptions plain = options;
    plain.codec = Codec::alaw;
    plain.gain = 0;
    plain.crossfadePercent = 0;
    plain.fitBytes = 0;
    plain.sampleCodings.clear();
    return plain;
}

constexpr uint32_t kDivisors[] = {1, 2, 4, 8};

// 0, 1, 2 or 3 halvings: the place in kDivisors.
size_t divisorIndex(uint32_t divisor) { return divisor == 1 ? 0 : divisor == 2 ? 1 : divisor == 4 ? 2 : 3; }

// A note played at 1/divisor of the rate is that many octaves of periods lower.
int32_t periodShift(uint32_t divisor) { return 768 * static_cast<int32_t>(divisorIndex(divisor)); }

uint8_t typeByteOf(const Sample& s) {
    return s.loopType == kLoopForward ? 1 : s.loopType == kLoopPingPong ? 2 : 0;
}

// The module packed in A-law at full rate, loaded, with samples of the XM's own frames in place
// of the decoded ones: the song as the XM has it. The loaded samples are put back for freeSong.
class ReferenceSong {
public:
    ReferenceSong(const packer::XmModule& xm, const packer::PackResult& ref) {
        LoadResult loaded = loadSongChecked(ref.image.data(), ref.image.size());
        song_ = loaded.song;
        if (song_ == nullptr) return;
        for (const packer::PackedSampleReport& r : ref.samples) {
            if (r.frames == 0) continue;
            const Sample*& slot = song_->instruments[r.instrument - 1].samples[r.sample];
            auto own = std::make_unique<Sample>(*slot);
            own->data = allocSampleFrames(own->length * 2);
            if (own->data == nullptr) continue;
            const std::vector<int16_t>& frames = xm.instruments[r.instrument - 1].samples[r.xmSample].frames;
            const size_t copied = std::min<size_t>(frames.size(), own->length);
            std::copy_n(frames.begin(), copied, own->data);
            std::fill(own->data + copied, own->data + own->length, int16_t{0});
            normaliseSampleLoop(*own, typeByteOf(*own));
            replaced_.push_back({&slot, slot});
            slot = own.get();
            own_.push_back(std::move(own));
        }
    }
    ~ReferenceSong() {
        for (const auto& [slot, loaded] : replaced_) *slot = loaded;
        for (const auto& own : own_) freeSampleFrames(own->data);
        if (song_ != nullptr) freeSong(song_);
    }
    ReferenceSong(const ReferenceSong&) = delete;
    ReferenceSong& operator=(const ReferenceSong&) = delete;
    Song* song() const { return song_; }

private:
    Song* song_ = nullptr;
    std::vector<std::unique_ptr<Sample>> own_;
    std::vector<std::pair<const Sample**, const Sample*>> replaced_;
};

// What the player holds after decoding: the codec's frames times the gain, clamped and rounded.
std::vector<int16_t> decodeLikePlayer(Codec codec, const EncodedChunk& chunk, uint8_t gain) {
    std::vector<int16_t> frames(chunk.decodedBytes / 2);
    decodeChunk(codec, chunk.bytes.data(), static_cast<uint32_t>(chunk.bytes.size()), frames.data(),
                chunk.decodedBytes);
    if (gain != 0) {
        const double factor = (gain + 16) * 0.0625;
        for (int16_t& f : frames) f = static_cast<int16_t>(std::clamp(std::nearbyint(f * factor), -32768.0, 32767.0));
    }
    return frames;
}

std::vector<int16_t> scaledForGain(const std::vector<int16_t>& frames, uint8_t gain) {
    if (gain == 0) return frames;
    std::vector<int16_t> out(frames.size());
    const double factor = 16.0 / (gain + 16);
    for (size_t i = 0; i < frames.size(); ++i) out[i] = static_cast<int16_t>(std::nearbyint(frames[i] * factor));
    return out;
}

// Frames of the XM sample the song can reach: a looping sample once through its loop.
uint64_t heardFrames(const packer::XmSample& s, const SampleUsage& use) {
    const bool loops = (s.type & 3) != 0 && s.loopLength != 0 && s.loopStart < s.frames.size();
    if (loops) return std::min<uint64_t>(uint64_t{s.loopStart} + s.loopLength, s.frames.size());
    return std::min<uint64_t>(use.reach, s.frames.size());
}

// The frequency the replayer plays a period at (its linear table, rounded as it rounds).
int32_t frequencyOf(int32_t period) {
    const float x = static_cast<float>(static_cast<double>(4608 - period) * static_cast<double>(1.0f / 768.0f));
    return roundToInt(8363.0 * static_cast<double>(gf::exp2f(x)));
}

// How far a sample at 1/divisor of its rate runs ahead or behind in time, as a fraction, taken
// over the periods the song plays it at: the replayer rounds every frequency to a whole hertz,
// and a quarter (eighth) of a frequency rounds four (eight) times as coarsely.
double rateDrift(const SampleUsage& use, uint32_t divisor) {
    if (divisor == 1) return 0;
    const int32_t shift = periodShift(divisor);
    double sum = 0, weights = 0;
    for (const auto& [period, weight] : use.periods) {
        const double full = frequencyOf(period);
        if (full <= 0) continue;
        const double drift = static_cast<double>(frequencyOf(period + shift)) * divisor / full - 1.0;
        sum += weight * drift * drift;
        weights += weight;
    }
    return weights > 0 ? std::sqrt(sum / weights) : 0;
}

// The heard weight of every frame: the song's weight of each block spread over the block's frames
// that are compared.
struct FrameWeights {
    const std::vector<double>* blocks = nullptr;
    uint64_t end = 0;

    double apply(const std::vector<double>& perFrame) const {
        double total = 0;
        for (size_t block = 0; block < blocks->size(); ++block) {
            const uint64_t a = block * kUsageBlockFrames;
            const uint64_t b = std::min<uint64_t>(end, a + kUsageBlockFrames);
            if (a >= b || (*blocks)[block] == 0) continue;
            double sum = 0;
            for (uint64_t n = a; n < b; ++n) sum += perFrame[n];
            total += (*blocks)[block] * sum / static_cast<double>(b - a);
        }
        return total;
    }
};

// An offset parameter for a sample stored at 1/divisor: the nearest that lands on a stored frame
// (never 0, which would mean "the last offset").
uint8_t offsetAtRate(uint8_t param, uint32_t divisor) {
    return static_cast<uint8_t>(std::max<uint32_t>(1, (param + divisor / 2) / divisor));
}

// The heard error of notes started at the nearest offset the reduced rate has instead of the
// one they ask for: the sample read from the one place against the other, over what they read.
double offsetShiftNoise(const packer::XmSample& s, const SampleUsage& use, uint32_t divisor) {
    double noise = 0;
    for (const auto& [param, notes] : use.offsetNotes) {
        const int64_t from = int64_t{param} * 256;
        const int64_t to = int64_t{offsetAtRate(param, divisor)} * divisor * 256;
        if (from == to || notes.frames == 0 || notes.weight == 0) continue;
        double sum = 0;
        for (uint64_t n = 0; n < notes.frames; ++n) {
            const double e = static_cast<double>(playedFrame(s, from + int64_t(n))) - playedFrame(s, to + int64_t(n));
            sum += e * e;
        }
        noise += notes.weight * sum / static_cast<double>(notes.frames);
    }
    return noise;
}

// Whether an offset of `param` x 256 frames still falls on the same side of the loop's end once
// the sample is stored at 1/divisor (the replayer restarts the note for one past it).
bool offsetKeepsItsSide(const packer::XmSample& s, uint32_t divisor, uint8_t param) {
    const uint8_t kind = s.type & 3;
    if (kind == 0 || s.loopLength == 0 || s.loopStart >= s.frames.size()) return true;
    const uint64_t end = std::min<uint64_t>(uint64_t{s.loopStart} + s.loopLength, s.frames.size());
    const uint64_t offset = uint64_t{param} * 256;
    return (offset < end) == (uint64_t{offsetAtRate(param, divisor)} * 256 < storedLoopEnd(s, divisor));
}

// Why `s` must keep its rate for `divisor`, or null when it need not.
const char* rateLock(const packer::XmSample& s, const SampleUsage& use, uint32_t divisor, const OffsetRule& offsets) {
    if (divisor == 1) return nullptr;
    if (divisor > offsets.limit) return offsets.why;
    for (const OffsetSource& cell : offsets.cells) {
        if (!offsetKeepsItsSide(s, divisor, cell.param)) return "sample offset past the loop";
    }
    if (s.relativeNote - 12 * static_cast<int>(divisorIndex(divisor)) < -128) return "relative note";
    if (!rateChangeKeepsLoop(s, divisor)) return "loop length";
    const int32_t shift = periodShift(divisor);
    // Every note must stay in range lowered, no slide may have met the portamento stop, and the
    // slower playing must stay above the mixer's floor.
    if (use.highestNotePeriod + shift > 7680 - s.finetune / 2) return "lowest note";
    if (use.lowestPeriod <= kLowestPortaPeriod) return "portamento stop";
    if (use.lowestFrequency < static_cast<int64_t>(kLowestFrequency) * divisor + divisor) return "lowest pitch";
    return nullptr;
}

// The options that buy less error with more bytes, cheapest first, with the error of a half rate
// weighed `reducedRateWeight` times, that of a quarter rate its square times, an eighth its cube.
std::vector<Option> usefulOptions(std::vector<Option> options, double reducedRateWeight, bool gainZeroOnly = false,
                                  bool boldOnesOut = false) {
    if (gainZeroOnly) std::erase_if(options, [](const Option& o) { return o.gain != 0; });
    if (boldOnesOut && std::any_of(options.begin(), options.end(), [](const Option& o) { return !o.bold; }))
        std::erase_if(options, [](const Option& o) { return o.bold; });
    for (Option& o : options) {
        o.weighed = o.noise * std::pow(reducedRateWeight, static_cast<double>(divisorIndex(o.divisor)));
    }
    std::sort(options.begin(), options.end(), [](const Option& a, const Option& b) {
        return a.cost != b.cost ? a.cost < b.cost : a.weighed < b.weighed;
    });
    std::vector<Option> useful;
    for (const Option& o : options) {
        if (useful.empty() || o.weighed < useful.back().weighed) useful.push_back(o);
    }
    return useful;
}

void addOptions(Item& item, const packer::XmSample& original, const SampleUsage& use, const FitRestriction& restriction) {
    const uint64_t heard = heardFrames(original, use);
    // The mixer reads a sample between its frames, weighting two neighbours; at a uniform spread
    // of those places the power it hears is (a^2 + b^2 + ab) / 3 for neighbours a and b, which
    // quietens an error of high frequencies more than one of low.
    // Each frame counts as long and as loud as the song's render played it.
    const FrameWeights parts{&use.blockWeights, heard};
    double signal = 0;
    std::vector<double> signalHeard(heard);
    for (uint64_t n = 0; n < heard; ++n) {
        const double a = playedFrame(original, static_cast<int64_t>(n));
        const double b = playedFrame(original, static_cast<int64_t>(n + 1));
        signal += a * a;
        signalHeard[n] = (a * a + b * b + a * b) / 3;
    }
    item.signal = parts.apply(signalHeard);
    item.byDivisor.resize(std::size(kDivisors));
    // A cut no shorter than any offset can reach: a row's offset past a sample's end restarts
    // the note instead.
    const bool oneShotSample = (original.type & 3) == 0 || original.loopLength == 0 || original.loopStart >= original.frames.size();
    const uint64_t tailFloor = !oneShotSample ? heard : use.offsetSources.empty() ? 0 : uint64_t{258} * 256;
    for (uint32_t divisor : kDivisors) {
        // One rate for all: the asked one, or the full rate where the sample needs it.
        if (restriction.divisor != 0 && divisor != restriction.divisor &&
            !(divisor == 1 && rateLock(original, use, restriction.divisor, item.offsets) != nullptr))
            continue;
        if (const char* why = rateLock(original, use, divisor, item.offsets)) {
            // The listing names why the first rate refused was.
            if (item.info.rateLock.empty())
                item.info.rateLock = divisor == 2 ? why : std::string(divisor == 4 ? "1/4: " : "1/8: ") + why;
            continue;
        }
        const packer::XmSample changed = changeSampleRate(original, divisor, heard);
        const double drift = rateDrift(use, divisor);
        const double shifted = offsetShiftNoise(original, use, divisor);
        const bool bold = divisor == 8 || (divisor > 1 && (!item.offsets.cells.empty() || use.offsetSources.size() > 0 ||
                                                            ((original.type & 3) == 2 && (changed.type & 3) == 1)));
        int peak = 0;
        for (int16_t f : changed.frames) peak = std::max(peak, std::abs(int{f}));
        // One codec and gain on `stored`: its option and the heard error of each frame.
        const auto measure = [&](const packer::XmSample& stored, Codec codec, uint8_t gain, std::vector<double>& noiseHeard) {
            Option o;
            auto encoded = std::make_shared<const EncodedChunk>(encodeChunk(codec, scaledForGain(stored.frames, gain)));
            if (!encoded->error.empty()) return o;
            packer::XmSample decoded = stored;
            decoded.frames = decodeLikePlayer(codec, *encoded, gain);
            // The decoded frames at the XM's rate, as the mixer's linear interpolation gives them.
            double noise = 0, before = 0;
            noiseHeard.assign(heard, 0.0);
            for (uint64_t n = 0; n <= heard; ++n) {
                const double at = static_cast<double>(n) * (1.0 + drift) / divisor;
                const auto m = static_cast<uint64_t>(at);
                const double f = at - static_cast<double>(m);
                const double a = playedFrame(decoded, static_cast<int64_t>(m));
                const double b = f == 0 ? a : playedFrame(decoded, static_cast<int64_t>(m + 1));
                const double e = playedFrame(original, static_cast<int64_t>(n)) - (a + (b - a) * f);
                if (n < heard) noise += e * e;
                if (n > 0) noiseHeard[n - 1] = (before * before + e * e + before * e) / 3;
                before = e;
            }
            o.bytes = static_cast<uint32_t>(11 + encoded->bytes.size());
            // What the chunk adds inside a player, as near as it can be told alone.
            o.cost = std::min<uint64_t>(o.bytes, 11 + moduleBytesInPlayer(encoded->bytes));
            o.noise = parts.apply(noiseHeard) + shifted;
            o.weighed = o.noise;
            o.snrDb = noise == 0 ? kInf : signal == 0 ? -kInf : dB(signal / noise);
            o.codec = codec;
            o.gain = gain;
            o.divisor = divisor;
            o.encoded = std::move(encoded);
            return o;
        };
        for (const CodecOption& codec : kCodecOptions) {
            if (!codec.hasEncoder) continue;
            if (!restriction.codecs.empty() &&
                std::find(restriction.codecs.begin(), restriction.codecs.end(), codec.codec) == restriction.codecs.end())
                continue;
            for (uint8_t gain : {uint8_t{0}, uint8_t{16}}) {
                // Halving before the codec and doubling after helps only a loud sample.
                if (gain != 0 && (restriction.gainZeroOnly || peak < 16384)) continue;
                std::vector<double> noiseHeard;
                Option o = measure(changed, codec.codec, gain, noiseHeard);
                if (o.encoded == nullptr) continue;
                o.bold = bold;
                item.options.push_back(o);
                // The tail that the codec's own noise covers: cut, with its frames counted as error.
                const uint64_t cut = tailBelowNoise(signalHeard, noiseHeard, tailFloor);
                if (cut == 0) continue;
                auto shorter = std::make_shared<const packer::XmSample>(changeSampleRate(original, divisor, cut));
                Option c = measure(*shorter, codec.codec, gain, noiseHeard);
                if (c.encoded == nullptr || c.cost >= o.cost) continue;
                c.stored = std::move(shorter);
                c.bold = true;
                item.options.push_back(std::move(c));
            }
        }
        item.byDivisor[divisorIndex(divisor)] = changed;
    }
    item.all = item.options;
    item.options = usefulOptions(item.all, 1.0);
}

// Multiple-choice knapsack: one option per item, chunk bytes at most `capacity`, least noise.
// Empty when nothing fits.
std::vector<size_t> solve(const std::vector<Item>& items, uint64_t capacity) {
    const uint64_t step = std::max<uint64_t>(1, (capacity + kByteSteps - 1) / kByteSteps);
    const size_t cells = static_cast<size_t>(capacity / step) + 1;
    std::vector<double> best(cells, 0.0), next(cells);
    std::vector<std::vector<uint8_t>> taken(items.size(), std::vector<uint8_t>(cells, 0));
    for (size_t i = 0; i < items.size(); ++i) {
        const std::vector<Option>& options = items[i].options;
        std::fill(next.begin(), next.end(), kInf);
        for (size_t j = 0; j < options.size() && j < 256; ++j) {
            const size_t w = static_cast<size_t>((options[j].cost + step - 1) / step);
            for (size_t c = w; c < cells; ++c) {
                const double v = best[c - w] + options[j].weighed;
                if (v < next[c]) {
                    next[c] = v;
                    taken[i][c] = static_cast<uint8_t>(j);
                }
            }
        }
        best.swap(next);
    }
    if (best[cells - 1] == kInf) return {};
    std::vector<size_t> pick(items.size());
    size_t c = cells - 1;
    for (size_t i = items.size(); i-- > 0;) {
        pick[i] = taken[i][c];
        c -= static_cast<size_t>((items[i].options[pick[i]].cost + step - 1) / step);
    }
    return pick;
}

packer::PackResult build(const packer::XmModule& xm, const packer::PackOptions& options, const std::vector<Item>& items,
                 const std::vector<size_t>& pick, const std::vector<std::pair<size_t, size_t>>& dropped) {
    packer::XmModule fitted = xm;
    packer::PackOptions o = options;
    o.fitBytes = 0;
    o.sampleCodings.assign(xm.instruments.size(), {});
    for (size_t i = 0; i < xm.instruments.size(); ++i) o.sampleCodings[i].resize(xm.instruments[i].samples.size());
    for (const auto& [instrument, sample] : dropped) {
        packer::XmSample& s = fitted.instruments[instrument].samples[sample];
        s.frames.clear();
        s.type = static_cast<uint8_t>(s.type & ~3);
        s.loopStart = s.loopLength = 0;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const Option& option = items[i].options[pick[i]];
        // Offsets count frames as stored: the parameters that reach the sample follow its rate.
        for (const OffsetSource& cell : items[i].offsets.cells) {
            if (option.divisor == 1) break;
            if (static_cast<size_t>(cell.pattern) >= fitted.patterns.size()) continue;
            packer::XmPattern& pattern = fitted.patterns[static_cast<size_t>(cell.pattern)];
            const size_t at = static_cast<size_t>(cell.row) * xm.channelCount + static_cast<size_t>(cell.channel);
            if (at < pattern.cells.size() && pattern.cells[at].param == cell.param)
                pattern.cells[at].param = offsetAtRate(cell.param, option.divisor);
        }
        packer::XmSample s = option.stored != nullptr ? *option.stored : items[i].byDivisor[divisorIndex(option.divisor)];
        s.frames = scaledForGain(s.frames, option.gain);
        fitted.instruments[items[i].instrument].samples[items[i].xmSample] = std::move(s);
        o.sampleCodings[items[i].instrument][items[i].xmSample] = packer::SampleCoding{option.codec, option.gain, option.encoded};
    }
    return packer::packXm(fitted, o);
}

// The knapsack rounds every cost up to its step; the bytes that leaves go, one upgrade at a
// time, to the sample whose error falls most for each byte, while the exact sum stays within.
void useRoundedBytes(const std::vector<Item>& items, uint64_t capacity, std::vector<size_t>& pick) {
    uint64_t used = 0;
    for (size_t i = 0; i < items.size(); ++i) used += items[i].options[pick[i]].cost;
    for (;;) {
        size_t bestItem = SIZE_MAX, bestOption = 0;
        double bestGain = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const Option& now = items[i].options[pick[i]];
            for (size_t j = pick[i] + 1; j < items[i].options.size() && j < 256; ++j) {
                const Option& o = items[i].options[j];
                if (o.cost > now.cost + (capacity - std::min(capacity, used))) break;
                const double gain = (now.weighed - o.weighed) / static_cast<double>(std::max<uint64_t>(1, o.cost - std::min(o.cost, now.cost)));
                if (gain > bestGain) {
                    bestGain = gain;
                    bestItem = i;
                    bestOption = j;
                }
            }
        }
        if (bestItem == SIZE_MAX) return;
        used = used - items[bestItem].options[pick[bestItem]].cost + items[bestItem].options[bestOption].cost;
        pick[bestItem] = bestOption;
    }
}

struct Aimed {
    std::vector<size_t> pick;  // empty when nothing was found to fit
    packer::PackResult packed;
};

// The size measure need not add up chunk by chunk (a compressed image): aim the chunks at the
// room the smallest choice leaves, measure, and aim again by what was missed, at the rate the
// measure has been seen to follow the chunk bytes. The least weighed error that fits wins.
Aimed aim(const packer::XmModule& xm, const packer::PackOptions& options, const std::vector<Item>& items,
          const std::vector<std::pair<size_t, size_t>>& dropped, uint64_t budget, uint64_t smallestBytes) {
    Aimed best;
    uint64_t smallestChunks = 0;
    for (const Item& item : items) smallestChunks += item.options[0].cost;
    const double others = static_cast<double>(smallestBytes) - static_cast<double>(smallestChunks);
    double capacity = static_cast<double>(budget) - others;
    double lastCapacity = static_cast<double>(smallestChunks), lastSize = static_cast<double>(smallestBytes);
    double bestError = kInf;
    for (int attempt = 0; attempt < 10; ++attempt) {
        capacity = std::max(capacity, static_cast<double>(smallestChunks));
        std::vector<size_t> tried = solve(items, static_cast<uint64_t>(capacity));
        if (tried.empty()) break;
        useRoundedBytes(items, static_cast<uint64_t>(capacity), tried);
        packer::PackResult candidate = build(xm, options, items, tried, dropped);
        if (!candidate.error.empty()) break;
        const uint64_t size = moduleBytesInPlayer(candidate.image);
        double error = 0;
        for (size_t i = 0; i < items.size(); ++i) error += items[i].options[tried[i]].weighed;
        if (size <= budget && error < bestError) {
            bestError = error;
            best.pick = tried;
            best.packed = std::move(candidate);
        }
        if (size <= budget && budget - size < std::max<uint64_t>(16, budget / 500)) break;
        double rate = capacity != lastCapacity ? (static_cast<double>(size) - lastSize) / (capacity - lastCapacity) : 1.0;
        rate = std::clamp(rate, 0.3, 1.5);
        lastCapacity = capacity;
        lastSize = static_cast<double>(size);
        const double next = capacity + (static_cast<double>(budget) - static_cast<double>(size)) / rate -
                            (size > budget ? 8.0 : 0.0);
        if (std::abs(next - capacity) < 1) break;
        capacity = next;
    }
    return best;
}

double estimatedSnr(const std::vector<Item>& items, const std::vector<size_t>& pick) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        signal += items[i].signal;
        noise += items[i].options[pick[i]].noise;
    }
    if (noise == 0) return kInf;
    return signal == 0 ? -kInf : dB(signal / noise);
}

// The song as the XM has it, rendered once: how it plays its samples over its laps, and the
// frames a fitted module is compared with.
struct Reference {
    packer::PackResult pack;
    SongUsage usage;
    int64_t compareFrames = 0;
    std::string error;
};

Reference renderReference(const packer::XmModule& xm, const packer::PackOptions& options) {
    Reference ref;
    ref.pack = packer::packXm(xm, losslessOptions(options));
    if (!ref.pack.error.empty()) {
        ref.error = ref.pack.error;
        return ref;
    }
    const ReferenceSong song(xm, ref.pack);
    if (song.song() == nullptr) {
        ref.error = "the module cannot be loaded";
        return ref;
    }
    ref.usage = measureSongUsage(*song.song(), kMaxUsageFrames, kMaxCompareFrames);
    ref.compareFrames = static_cast<int64_t>(ref.usage.frames.size() / 2);
    return ref;
}

// Song-wide SNR of a packed module against the reference frames.
double snrAgainst(const Reference& ref, const std::vector<uint8_t>& image) {
    LoadResult loaded = loadSongChecked(image.data(), image.size());
    if (loaded.song == nullptr) return std::nan("");
    const double snr = packer::signalToNoiseDb(ref.usage.frames, renderSongFrames(*loaded.song, ref.compareFrames));
    freeSong(loaded.song);
    return snr;
}

// A song followed to its bound without repeating may play, later, a sample it has not played
// yet: such a sample is kept whole, at the full rate and the option with the least error.
SampleUsage unknownUsage(const packer::XmSample& s) {
    SampleUsage use;
    use.played = true;
    use.weight = 1;
    use.reach = s.frames.size();
    use.blockWeights.assign((s.frames.size() + kUsageBlockFrames - 1) / kUsageBlockFrames, 1.0);
    return use;
}

// The samples to fit, each with its options; the ones never heard are dropped. Empty `error`
// when every sample can be stored.
struct Samples {
    std::vector<Item> items;
    std::vector<std::pair<size_t, size_t>> dropped;  // (instrument, XM sample)
    std::vector<FitChoice> choices;                  // every packed sample, in module order
    double signal = 0;
    std::string error;
};

size_t findRoot(std::vector<size_t>& parent, size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

// How the sample offset effect limits each sample's rate. A memory (the cell that set it) may
// reach several samples, and a sample several memories; the memories linked across laps count
// as one. Samples that share a memory would need the same rate for one rewrite to serve them
// all: they keep theirs.
void findOffsetRules(const SongUsage& usage, std::vector<Item>& items) {
    const size_t count = usage.offsetSources.size();
    if (count == 0) return;
    std::vector<size_t> memory(count);
    for (size_t i = 0; i < count; ++i) memory[i] = i;
    for (const auto& [a, b] : usage.offsetLinks) {
        if (a >= 0 && b >= 0 && size_t(a) < count && size_t(b) < count)
            memory[findRoot(memory, size_t(a))] = findRoot(memory, size_t(b));
    }
    // The first item each memory reaches, and items joined by a memory they share.
    std::vector<size_t> owner(count, SIZE_MAX), itemRoot(items.size());
    for (size_t i = 0; i < items.size(); ++i) itemRoot[i] = i;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].unheard) continue;
        const SampleUsage& use = usage.samples[items[i].instrument][static_cast<size_t>(items[i].info.sample)];
        for (int id : use.offsetSources) {
            if (id < 0 || size_t(id) >= count) continue;
            const size_t m = findRoot(memory, size_t(id));
            if (owner[m] == SIZE_MAX) owner[m] = i;
            else itemRoot[findRoot(itemRoot, i)] = findRoot(itemRoot, owner[m]);
        }
    }
    std::vector<size_t> members(items.size(), 0);
    for (size_t i = 0; i < items.size(); ++i) ++members[findRoot(itemRoot, i)];
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].unheard) continue;
        const SampleUsage& use = usage.samples[items[i].instrument][static_cast<size_t>(items[i].info.sample)];
        if (use.offsetSources.empty()) continue;
        OffsetRule& rule = items[i].offsets;
        if (members[findRoot(itemRoot, i)] > 1) {
            rule.limit = 1;
            rule.why = "sample offset shared with another sample";
            continue;
        }
        std::vector<bool> mine(count, false);
        for (int id : use.offsetSources) {
            if (id >= 0 && size_t(id) < count) mine[findRoot(memory, size_t(id))] = true;
        }
        for (size_t id = 0; id < count; ++id) {
            const OffsetSource& cell = usage.offsetSources[id];
            if (!mine[findRoot(memory, id)] || cell.pattern < 0) continue;
            rule.cells.push_back(cell);
        }
    }
}

// Each sample's usage and first facts, before any option is made.
Samples listSamples(const Reference& ref) {
    Samples out;
    for (const packer::PackedSampleReport& r : ref.pack.samples) {
        FitChoice info;
        info.instrument = r.instrument;
        info.sample = r.sample;
        info.name = r.name;
        info.frames = r.frames;
        const size_t instrument = static_cast<size_t>(r.instrument - 1);
        const SampleUsage& use = ref.usage.samples[instrument][static_cast<size_t>(r.sample)];
        const bool unknown = !ref.usage.repeats && (!use.played || use.weight == 0);
        if (r.frames != 0 && !unknown && (!use.played || use.weight == 0)) {
            info.dropped = true;
            out.dropped.emplace_back(instrument, static_cast<size_t>(r.xmSample));
        }
        out.choices.push_back(info);
        if (r.frames == 0 || info.dropped) continue;
        Item item;
        item.instrument = instrument;
        item.xmSample = static_cast<size_t>(r.xmSample);
        item.info = info;
        item.unheard = unknown;
        out.items.push_back(std::move(item));
    }
    findOffsetRules(ref.usage, out.items);
    return out;
}

const SampleUsage& usageOf(const Reference& ref, const Item& item, std::vector<SampleUsage>& unknowns,
                           const packer::XmModule& xm) {
    if (item.unheard) {
        unknowns.push_back(unknownUsage(xm.instruments[item.instrument].samples[item.xmSample]));
        return unknowns.back();
    }
    return ref.usage.samples[item.instrument][static_cast<size_t>(item.info.sample)];
}

// Every option of every sample: encoded, measured alone and weighed.
void makeOptions(const packer::XmModule& xm, const Reference& ref, const FitRestriction& restriction, Samples& samples) {
    std::vector<SampleUsage> unknowns;
    unknowns.reserve(samples.items.size());
    size_t next = 0;
    for (Item& item : samples.items) {
        const packer::XmSample& original = xm.instruments[item.instrument].samples[item.xmSample];
        addOptions(item, original, usageOf(ref, item, unknowns, xm), restriction);
        if (item.options.empty()) {
            samples.error = "instrument " + std::to_string(item.info.instrument) + " sample " +
                            std::to_string(item.info.sample) + ": no codec can store it";
            return;
        }
        if (item.unheard) {
            // Kept whole at full quality: the option with the least error, at the full rate
            // where one is allowed.
            item.info.rateLock = "not heard within an hour";
            const auto worse = [](const Option& a, const Option& b) {
                return (a.divisor != 1) != (b.divisor != 1) ? a.divisor != 1 : a.noise > b.noise;
            };
            item.all = {*std::max_element(item.all.begin(), item.all.end(), worse)};
            item.options = item.all;
        }
        samples.signal += item.signal;
        while (next < samples.choices.size() && (samples.choices[next].instrument != item.info.instrument ||
                                                 samples.choices[next].sample != item.info.sample))
            ++next;
        if (next < samples.choices.size()) samples.choices[next] = item.info;
    }
}

// The fewest bytes each sample can take before compression: the smallest chunk of any codec at
// the lowest rate the sample allows, gain 0. Encodes, measures no error and compresses nothing.
std::vector<Option> fewestBytes(const packer::XmModule& xm, const Reference& ref, const FitRestriction& restriction,
                                Samples& samples) {
    std::vector<Option> fewest;
    std::vector<SampleUsage> unknowns;
    unknowns.reserve(samples.items.size());
    for (Item& item : samples.items) {
        const packer::XmSample& original = xm.instruments[item.instrument].samples[item.xmSample];
        const SampleUsage& use = usageOf(ref, item, unknowns, xm);
        uint32_t divisor = 1;
        for (uint32_t d : {8u, 4u, 2u}) {
            const bool asked = restriction.divisor == 0 || restriction.divisor == d;
            if (divisor == 1 && asked && !item.unheard && rateLock(original, use, d, item.offsets) == nullptr)
                divisor = d;
        }
        const packer::XmSample changed = changeSampleRate(original, divisor, heardFrames(original, use));
        Option best;
        for (const CodecOption& codec : kCodecOptions) {
            if (!codec.hasEncoder) continue;
            if (!restriction.codecs.empty() &&
                std::find(restriction.codecs.begin(), restriction.codecs.end(), codec.codec) == restriction.codecs.end())
                continue;
            auto encoded = std::make_shared<const EncodedChunk>(encodeChunk(codec.codec, changed.frames));
            if (!encoded->error.empty()) continue;
            if (best.encoded != nullptr && encoded->bytes.size() >= best.encoded->bytes.size()) continue;
            best.codec = codec.codec;
            best.divisor = divisor;
            best.bytes = static_cast<uint32_t>(11 + encoded->bytes.size());
            best.encoded = std::move(encoded);
        }
        if (item.byDivisor.empty()) item.byDivisor.resize(std::size(kDivisors));
        item.byDivisor[divisorIndex(divisor)] = changed;
        fewest.push_back(best);
    }
    return fewest;
}

// A module far over the budget is refused before every option of a long song is tried: when
// the samples at their fewest bytes already make a module over the budget. A short song is
// answered exactly (every option tried, the smallest module named), as the estimate could be
// beaten by a codec whose stream compresses better.
std::string refuseEarly(const packer::XmModule& xm, const packer::PackOptions& options, const Reference& ref,
                        const FitRestriction& restriction, uint64_t budget, Samples& samples) {
    uint64_t frames = 0;
    for (const Item& item : samples.items) {
        const packer::XmSample& s = xm.instruments[item.instrument].samples[item.xmSample];
        frames += s.frames.size();
    }
    if (frames <= kExactRefusalFrames) return {};
    std::vector<Item> fewest = samples.items;
    const std::vector<Option> options0 = fewestBytes(xm, ref, restriction, samples);
    for (size_t i = 0; i < fewest.size(); ++i) {
        if (options0[i].encoded == nullptr) return {};
        fewest[i].options = {options0[i]};
        fewest[i].byDivisor = samples.items[i].byDivisor;
    }
    for (Item& item : samples.items) item.byDivisor.clear();
    const packer::PackResult packed = build(xm, options, fewest, std::vector<size_t>(fewest.size(), 0), samples.dropped);
    if (!packed.error.empty()) return {};
    const uint64_t bytes = moduleBytesInPlayer(packed.image);
    if (bytes <= budget) return {};
    return "no choice fits in " + std::to_string(budget) + " bytes: with every sample at its fewest bytes the " +
           "module takes " + std::to_string(bytes) + " bytes (the other options of " + std::to_string(frames) +
           " frames were not tried)";
}

// The choice for a budget between the smallest and the largest module.
struct Chosen {
    std::vector<size_t> pick;
    packer::PackResult packed;
    std::vector<Item> items;  // the options as weighed for the pick
};

Chosen chooseWithin(const packer::XmModule& xm, const packer::PackOptions& options, const Reference& ref, const Samples& samples,
                    uint64_t budget, uint64_t smallestBytes) {
    Chosen chosen;
    double bestSnr = -kInf;
    // The estimate of a reduced rate's error misses some of it (a held note drifts on past the
    // first turn of its loop), so the choice is also made with that error weighed more: 1 trusts
    // the estimate, 1.3, 1.6 and 2 count it up to twice, in a few steps since each costs a
    // render of the song. Gain is weighed too
    // finely to tell by the estimate alone where it changes little: the choice without it is
    // tried as well. The render against the XM decides.
    // The bolder options (an eighth rate, rewritten offsets, a loop stored forward, a cut tail)
    // are also left out, for the render to weigh the choice without them.
    struct Weighing {
        double reducedRateWeight;
        bool gainZeroOnly, boldOnesOut;
    };
    for (const Weighing& w : {Weighing{1.0, false, false}, {1.3, false, false}, {1.6, false, false}, {2.0, false, false},
                              {1.0, true, false}, {1.0, false, true}, {1.3, false, true}, {1.6, false, true},
                              {2.0, false, true}}) {
        std::vector<Item> weighed = samples.items;
        for (Item& item : weighed)
            item.options = usefulOptions(item.all, w.reducedRateWeight, w.gainZeroOnly, w.boldOnesOut);
        Aimed aimed = aim(xm, options, weighed, samples.dropped, budget, smallestBytes);
        if (aimed.pick.empty()) continue;
        const double snr = snrAgainst(ref, aimed.packed.image);
        if (std::isnan(snr) || snr <= bestSnr) continue;
        bestSnr = snr;
        chosen.pick = std::move(aimed.pick);
        chosen.packed = std::move(aimed.packed);
        chosen.items = std::move(weighed);
    }
    return chosen;
}

// What the listing says of each sample: the option chosen for it.
void describeChoices(const std::vector<Item>& items, const std::vector<size_t>& pick, double songSignal,
                     std::vector<FitChoice>& choices) {
    size_t next = 0;
    for (FitChoice& c : choices) {
        if (next >= items.size() || items[next].info.instrument != c.instrument ||
            items[next].info.sample != c.sample || c.dropped || c.frames == 0)
            continue;
        const Option& o = items[next].options[pick[next]];
        c.codec = o.codec;
        c.gain = o.gain;
        c.divisor = o.divisor;
        c.chunkBytes = o.bytes;
        c.costBytes = static_cast<uint32_t>(o.cost);
        c.snrDb = o.snrDb;
        c.noiseDb = songSignal > 0 && o.noise > 0 ? dB(o.noise / songSignal) : -kInf;
        const packer::XmSample& stored = o.stored != nullptr ? *o.stored : items[next].byDivisor[divisorIndex(o.divisor)];
        c.keptFrames = static_cast<uint32_t>(stored.frames.size() * o.divisor);
        const auto name = [](const Option& x) {
            char text[96];
            std::snprintf(text, sizeof text, "%s gain %u %s rate%s", findCodec(x.codec)->name, x.gain,
                          x.divisor == 1 ? "full" : x.divisor == 2 ? "half" : x.divisor == 4 ? "quarter" : "eighth",
                          x.stored != nullptr ? " tail cut" : "");
            return std::string(text);
        };
        char text[200];
        if (pick[next] > 0) {
            // The next cheaper choice saves fewer bytes than its error is worth.
            const Option& below = items[next].options[pick[next] - 1];
            const double belowDb = songSignal > 0 && below.noise > 0 ? dB(below.noise / songSignal) : -kInf;
            std::snprintf(text, sizeof text, "%s: %llu bytes less, heard noise %.2f dB", name(below).c_str(),
                          static_cast<unsigned long long>(o.cost - std::min(o.cost, below.cost)), belowDb);
            c.cheaper = text;
        } else {
            // The cheapest choice; a lower rate that was allowed took no fewer bytes.
            const Option* lower = nullptr;
            for (const Option& x : items[next].all) {
                if (x.divisor > o.divisor && (lower == nullptr || x.cost < lower->cost)) lower = &x;
            }
            if (lower != nullptr) {
                std::snprintf(text, sizeof text, "%s: %llu bytes, no fewer%s", name(*lower).c_str(),
                              static_cast<unsigned long long>(lower->cost),
                              stored.loopLength != 0 && (stored.type & 3) != 0 ? " (its loop goes round to divide)" : "");
                c.cheaper = text;
            }
        }
        ++next;
    }
}

}  // namespace

FitResult fitXm(const packer::XmModule& xm, const packer::PackOptions& options, uint64_t budget, const FitRestriction& restriction) {
    FitResult result;
    result.budget = budget;
    const Reference ref = renderReference(xm, options);
    if (!ref.error.empty()) {
        result.packed.error = ref.error;
        return result;
    }
    result.passSeconds = static_cast<double>(ref.compareFrames) / kOutputRate;

    Samples samples = listSamples(ref);
    result.packed.error = refuseEarly(xm, options, ref, restriction, budget, samples);
    if (!result.packed.error.empty()) return result;
    makeOptions(xm, ref, restriction, samples);
    if (!samples.error.empty()) {
        result.packed.error = samples.error;
        return result;
    }

    // The two ends: every sample at its cheapest, and every sample at its best.
    const std::vector<Item>& items = samples.items;
    std::vector<size_t> smallest(items.size(), 0), largest(items.size());
    for (size_t i = 0; i < items.size(); ++i) largest[i] = items[i].options.size() - 1;
    packer::PackResult packed = build(xm, options, items, smallest, samples.dropped);
    if (!packed.error.empty()) {
        result.packed.error = packed.error;
        return result;
    }
    result.smallestBytes = moduleBytesInPlayer(packed.image);
    packer::PackResult top = build(xm, options, items, largest, samples.dropped);
    result.largestBytes = top.error.empty() ? moduleBytesInPlayer(top.image) : 0;
    if (result.smallestBytes > budget) {
        result.packed.error = "no choice fits in " + std::to_string(budget) + " bytes: the smallest module is " +
                              std::to_string(result.smallestBytes) + " bytes";
        return result;
    }

    std::vector<size_t> pick = smallest;
    Chosen chosen;
    if (top.error.empty() && result.largestBytes <= budget) {
        pick = largest;
        packed = std::move(top);
    } else {
        chosen = chooseWithin(xm, options, ref, samples, budget, result.smallestBytes);
        if (!chosen.pick.empty()) {
            pick = std::move(chosen.pick);
            packed = std::move(chosen.packed);
        }
    }
    const std::vector<Item>& itemsChosen = chosen.items.empty() ? items : chosen.items;

    result.moduleBytes = moduleBytesInPlayer(packed.image);
    result.estimatedSnrDb = estimatedSnr(itemsChosen, pick);
    describeChoices(itemsChosen, pick, samples.signal, samples.choices);
    result.choices = std::move(samples.choices);
    const double snr = snrAgainst(ref, packed.image);
    if (!std::isnan(snr)) result.songSnrDb = snr;
    result.packed = std::move(packed);
    return result;
}

double songSnrAgainstXm(const packer::XmModule& xm, const packer::PackOptions& options, const std::vector<uint8_t>& image) {
    const Reference ref = renderReference(xm, options);
    return ref.error.empty() ? snrAgainst(ref, image) : std::nan("");
}

}  // namespace gf::tools
