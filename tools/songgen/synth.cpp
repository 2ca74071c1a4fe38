/*
 * Reads instrument recipes from text and renders them to 16-bit frames by formula, without
 * recorded sound. parseRecipes puts the settings it knows into the recipe's own fields and other
 * keys into a parameter map. synthesise then picks one of three generators, which look up their
 * parameters by key and use defaults for what is left out. They compute in double precision and
 * scale to the recipe's peak as the last step; only the pitched one also reports a loop and a
 * fundamental.
 */
#include "tools/songgen/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace gf::tools {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kNominalRate = 8363.0;  // frames a second at which a sample plays on C-4 untransposed

// Our own noise source: xorshift32 with a fixed seed per recipe, so every build gives the same bytes.
struct NoiseSource {
    // Must not start at 0, which xorshift never leaves. The seeds meet this: each is a large
    // constant with only its low bits changed by an instrument number from 1 to 128.
    uint32_t state;
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;  // [-1, 1)
    }
};

[[noreturn]] void fail(int line, const std::string& what) {
    throw std::runtime_error("instruments line " + std::to_string(line) + ": " + what);
}

// Values missing at the end are filled from the fallback: "ring 2 0.3" with fallback 0, 0, 1
// becomes 2, 0.3, 1. Extra values are kept, which lets partials have any length.
std::vector<double> param(const Recipe& r, const std::string& key, std::vector<double> fallback) {
    const auto it = r.params.find(key);
    if (it == r.params.end()) return fallback;
    std::vector<double> v = it->second;
    for (size_t i = v.size(); i < fallback.size(); ++i) v.push_back(fallback[i]);
    return v;
}

double scalar(const Recipe& r, const std::string& key, double fallback) {
    return param(r, key, {fallback})[0];
}

// Scales to the recipe's peak and rounds to 16 bits (nearest, halves away from zero).
std::vector<int16_t> normalise(const std::vector<double>& y, double peak) {
    double top = 0;
    for (double v : y) top = std::max(top, std::fabs(v));
    std::vector<int16_t> out(y.size());
    // Silence gets scale 0 instead of a division by 0. With a top of 2 and a peak of 16000 the
    // scale is 8000, and -0.5 becomes -4000. The peak must not exceed 32767, or results would not
    // fit 16 bits.
    const double scale = top > 0 ? peak / top : 0;
    for (size_t i = 0; i < y.size(); ++i) out[i] = static_cast<int16_t>(std::lround(y[i] * scale));
    return out;
}

// A short fade at the end of a one-shot sound, so it stops without a click.
void taper(std::vector<double>& y, size_t frames) {
    frames = std::min(frames, y.size());
    // i counts back from the end: with 64 frames the last is multiplied by 0 and the 64th from the
    // end by 63/64.
    for (size_t i = 0; i < frames; ++i) y[y.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(frames);
}

// A pitched sound: an attack of `attack` frames whose colour settles, then a loop of whole cycles.
// Everything that changes during the attack reaches its settled value exactly at the loop start.
SynthesisedSample tone(const Recipe& r) {
    const int period = static_cast<int>(scalar(r, "period", 32));
    const int cycles = static_cast<int>(scalar(r, "cycles", 1));
    const int attack = static_cast<int>(scalar(r, "attack", 0));
    const std::vector<double> partials = param(r, "partials", {1.0});
    const std::vector<double> fm = param(r, "fm", {0, 0, 0, 0, 1});  // ratio, amp, index start, end, decay
    const std::vector<double> ring = param(r, "ring", {0, 0, 1});     // ratio, amp, decay
    const std::vector<double> bright = param(r, "bright", {0, 0, 1}); // harmonic, amp, decay
    const std::vector<double> noise = param(r, "noise", {0, 1, 0.5}); // amp, decay, low-pass coefficient
    const double rise = scalar(r, "rise", 0);
    const double drive = scalar(r, "drive", 0);
    // The loop is a whole number of periods long. For it to join without a jump, the fm ratio
    // times cycles must be whole too: a ratio of 1.5 needs 2 cycles.
    const int total = attack + cycles * period;

    NoiseSource rng{0x9E3779B9u ^ static_cast<uint32_t>(r.number)};
    double noiseState = 0;
    std::vector<double> y(static_cast<size_t>(total));
    for (int n = 0; n < total; ++n) {
        const double t = static_cast<double>(n);
        const double theta = kTwoPi * t / period;
        // An exponential decay alone never reaches 0. This factor does so at the loop start, which
        // keeps noise and other parts that do not repeat out of the loop. With attack 0 the
        // division is not reached.
        const double window = n < attack ? 1.0 - t / attack : 0.0;  // 0 from the loop start on
        double v = 0;
        for (size_t k = 0; k < partials.size(); ++k)
            v += partials[k] * std::sin(static_cast<double>(k + 1) * theta);
        if (fm[1] != 0) {
            // The index moves from fm[2] toward fm[3] and is exactly fm[3] from the loop start on.
            const double index = fm[3] + (fm[2] - fm[3]) * std::exp(-t / fm[4]) * window;
            v += fm[1] * std::sin(theta + index * std::sin(fm[0] * theta));
        }
        if (ring[1] != 0) v += ring[1] * std::exp(-t / ring[2]) * window * std::sin(ring[0] * theta);
        if (bright[1] != 0) v += bright[1] * std::exp(-t / bright[2]) * window * std::sin(bright[0] * theta);
        const double white = rng.next();
        noiseState += noise[2] * (white - noiseState);
        v += noise[0] * std::exp(-t / noise[1]) * window * noiseState;
        // Dividing by tanh(drive) keeps 1 at 1 while quieter values are lifted: with drive 2, 0.5
        // becomes 0.762 / 0.964 = 0.79.
        if (drive > 0) v = std::tanh(drive * v) / std::tanh(drive);
        // Keep rise no longer than the attack, or part of the ramp would be heard again on each
        // pass of the loop.
        if (rise > 0 && t < rise) v *= t / rise;
        y[static_cast<size_t>(n)] = v;
    }
    SynthesisedSample s;
    s.frames = normalise(y, scalar(r, "peak", 16000));
    s.loopStart = static_cast<uint32_t>(attack);
    s.loopEnd = static_cast<uint32_t>(total);
    // One cycle lasts period frames, so 32 gives about 261.3 Hz, the value the tuning is worked
    // out from.
    s.fundamentalHz = kNominalRate / period;
    return s;
}

// A drum: a sine that falls in pitch and dies away, with a click of noise at its start.
SynthesisedSample kick(const Recipe& r) {
    const int frames = static_cast<int>(scalar(r, "frames", 1200));
    const std::vector<double> sweep = param(r, "sweep", {160, 50, 120});  // Hz from, Hz to, frames
    const double decay = scalar(r, "decay", 400);
    const double click = scalar(r, "click", 0.2);
    NoiseSource rng{0x2545F491u ^ static_cast<uint32_t>(r.number)};
    std::vector<double> y(static_cast<size_t>(frames));
    double phase = 0;
    for (int n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n);
        const double hz = sweep[1] + (sweep[0] - sweep[1]) * std::exp(-t / sweep[2]);
        y[static_cast<size_t>(n)] = std::sin(phase) * std::exp(-t / decay) + click * std::exp(-t / 6.0) * rng.next();
        // The phase is summed frame by frame because the frequency keeps changing. Multiplying the
        // current hz by t would make the phase, and so the pitch, wrong.
        phase += kTwoPi * hz / kNominalRate;
    }
    // Done before normalise, so the peak is measured on the final shape.
    taper(y, 64);
    SynthesisedSample s;
    s.frames = normalise(y, scalar(r, "peak", 16000));
    return s;
}

// Snare, brush and hats: filtered noise that dies away, with an optional pitched body.
SynthesisedSample noiseHit(const Recipe& r) {
    const int frames = static_cast<int>(scalar(r, "frames", 1000));
    const double decay = scalar(r, "decay", 300);
    const double lowpass = scalar(r, "lowpass", 1.0);    // one-pole coefficient, 1 = open
    const double highpass = scalar(r, "highpass", 0.0);  // one-pole coefficient of the removed low part
    const std::vector<double> body = param(r, "body", {0, 0, 1});  // Hz, amp, decay
    const double rise = scalar(r, "rise", 0);
    NoiseSource rng{0x68E31DA4u ^ static_cast<uint32_t>(r.number)};
    std::vector<double> y(static_cast<size_t>(frames));
    double low = 0, slow = 0;
    for (int n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n);
        // Each filter moves a fixed share of the way to its input. lowpass 1 passes the noise
        // unchanged, and highpass 0 leaves slow at 0, so nothing is taken away.
        low += lowpass * (rng.next() - low);
        slow += highpass * (low - slow);
        double v = (low - slow) * std::exp(-t / decay);
        if (body[1] != 0) v += body[1] * std::exp(-t / body[2]) * std::sin(kTwoPi * body[0] * t / kNominalRate);
        if (rise > 0 && t < rise) v *= t / rise;
        y[static_cast<size_t>(n)] = v;
    }
    taper(y, 48);
    SynthesisedSample s;
    s.frames = normalise(y, scalar(r, "peak", 16000));
    return s;
}

}  // namespace

std::vector<Recipe> parseRecipes(const std::string& text) {
    std::vector<Recipe> recipes;
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        // Here any # starts a comment, even inside a word, unlike in the score.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        if (key == "instrument") {
            Recipe r;
            if (!(words >> r.number >> r.name) || r.number < 1 || r.number > 128) fail(lineNumber, "expected: instrument NUMBER NAME");
            recipes.push_back(r);
            continue;
        }
        if (recipes.empty()) fail(lineNumber, "'" + key + "' before the first instrument");
        // Fetched again for each line, since push_back can move the recipes in memory.
        Recipe& r = recipes.back();
        if (key == "synth") {
            words >> r.synth;
            if (r.synth != "tone" && r.synth != "kick" && r.synth != "noise") fail(lineNumber, "unknown synth '" + r.synth + "'");
            continue;
        }
        if (key == "envelope") {
            std::string point;
            while (words >> point) {
                const size_t comma = point.find(',');
                if (comma == std::string::npos) fail(lineNumber, "envelope points are TICK,VALUE");
                r.volumeEnvelope.emplace_back(std::stoi(point.substr(0, comma)), std::stoi(point.substr(comma + 1)));
            }
            // Points from a second envelope line are added to the first's, so the limit applies to
            // the recipe's total.
            if (r.volumeEnvelope.size() < 2 || r.volumeEnvelope.size() > 12) fail(lineNumber, "an envelope has 2..12 points");
            continue;
        }
        std::vector<double> values;
        double v;
        while (words >> v) values.push_back(v);
        // Reading stops at the first word that is not a number. Only reaching the end of the line
        // shows that every word was taken.
        if (!words.eof()) fail(lineNumber, "'" + key + "' takes numbers");
        if (values.empty()) fail(lineNumber, "'" + key + "' without a value");
        const auto whole = [&](double x) { return static_cast<int>(x); };
        // The named fields are matched first. Any other key goes to params, where a repeated key
        // replaces the earlier values.
        if (key == "sustain") r.sustainPoint = whole(values[0]);
        else if (key == "fadeout") r.fadeout = whole(values[0]);
        else if (key == "volume") r.volume = whole(values[0]);
        else if (key == "panning") r.panning = whole(values[0]);
        else if (key == "vibrato") {
            if (values.size() != 4) fail(lineNumber, "vibrato TYPE SWEEP DEPTH RATE");
            r.vibratoType = whole(values[0]);
            r.vibratoSweep = whole(values[1]);
            r.vibratoDepth = whole(values[2]);
            r.vibratoRate = whole(values[3]);
        } else r.params[key] = values;
    }
    for (const Recipe& r : recipes)
        if (r.synth.empty()) throw std::runtime_error("instrument " + std::to_string(r.number) + " has no synth");
    return recipes;
}

SynthesisedSample synthesise(const Recipe& recipe) {
    if (recipe.synth == "tone") return tone(recipe);
    if (recipe.synth == "kick") return kick(recipe);
    // parseRecipes admits only three synth names, so what is left here is "noise".
    return noiseHit(recipe);
}

}  // namespace gf::tools
