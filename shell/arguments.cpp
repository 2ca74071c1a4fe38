#include "shell/arguments.h"

#include <cstring>

namespace gf {

namespace {

// A plain decimal number of seconds (digits, at most one point, 15 digits in all) above 0
// and up to kMaxWavSeconds; 0 for anything else. Digits over a power of ten, both exact in a
// double, divide to the nearest double: the value strtod would give.
double parseSeconds(const char* text) {
    int64_t digits = 0;
    int64_t scale = 1;
    int count = 0;
    bool point = false;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '.' && !point) {
            point = true;
        } else if (*c >= '0' && *c <= '9' && count < 15) {
            digits = digits * 10 + (*c - '0');
            if (point) scale *= 10;
            ++count;
        } else {
            return 0.0;
        }
    }
    if (count == 0) return 0.0;
    const double value = static_cast<double>(digits) / static_cast<double>(scale);
    return value > kMaxWavSeconds ? 0.0 : value;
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
