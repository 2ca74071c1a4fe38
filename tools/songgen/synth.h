// Instrument recipes and the deterministic synthesis of their samples (8363 frames a second).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gf::tools {

// One instrument as written in the recipe file: what to synthesise and how the module plays it.
struct Recipe {
    int number = 0;                    // 1-based instrument number in the module
    std::string name;
    std::map<std::string, std::vector<double>> params;  // synthesis parameters by key
    std::string synth;                 // "tone", "kick" or "noise"
    // Playback settings carried into the instrument and sample headers.
    std::vector<std::pair<int, int>> volumeEnvelope;  // (tick, value) points
    int sustainPoint = -1;             // -1: no sustain
    int fadeout = 0;
    int volume = 64;
    int panning = 128;
    int vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
};

struct SynthesisedSample {
    std::vector<int16_t> frames;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;              // 0 with loopStart 0: no loop
    double fundamentalHz = 0;          // at 8363 frames a second; 0 for unpitched sounds
};

// Parses the recipe file; throws std::runtime_error naming the line on a mistake.
std::vector<Recipe> parseRecipes(const std::string& text);

SynthesisedSample synthesise(const Recipe& recipe);

}  // namespace gf::tools
