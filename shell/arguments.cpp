#include "shell/arguments.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace gf {

namespace {

// A decimal number of seconds above 0 and up to kMaxWavSeconds; 0 for anything else.
double parseSeconds(const char* text) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0.0 || value > kMaxWavSeconds) return 0.0;
    return value;
}

}  // namespace

ProgramOptions parseArguments(int argc, const char* const* argv) {
    ProgramOptions options;
    if (argc <= 1) return options;
    const ProgramOptions usage{ProgramMode::usage, nullptr, 0.0};
    options.mode = ProgramMode::wav;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(arg, "--wav") == 0 && hasValue && options.wavPath == nullptr && argv[i + 1][0] != '\0') {
            options.wavPath = argv[++i];
        } else if (std::strcmp(arg, "--seconds") == 0 && hasValue && options.seconds == 0.0) {
            options.seconds = parseSeconds(argv[++i]);
            if (options.seconds == 0.0) return usage;
        } else {
            return usage;
        }
    }
    if (options.wavPath == nullptr) return usage;
    return options;
}

}  // namespace gf
