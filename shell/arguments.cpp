#include "shell/arguments.h"

#include <cstring>

#include "platform/plain_number.h"

namespace gf {

ProgramOptions parseArguments(int argc, const char* const* argv) {
    ProgramOptions options;
    if (argc <= 1) return options;
    // The usage line says what is allowed; it is all the program says (it is built for size).
    const ProgramOptions usage{ProgramMode::usage, nullptr, 0.0};
    options.mode = ProgramMode::wav;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(arg, "--wav") == 0 && hasValue && options.wavPath == nullptr && argv[i + 1][0] != '\0') {
            options.wavPath = argv[++i];
        } else if (std::strcmp(arg, "--seconds") == 0 && hasValue && options.seconds == 0.0) {
            // The one number grammar of every program; kMaxWavSeconds is our cap, below what a WAV
            // file's sizes hold.
            if (!parsePlainDecimal(argv[++i], options.seconds) || options.seconds <= 0.0 ||
                options.seconds > kMaxWavSeconds)
                return usage;
        } else {
            return usage;
        }
    }
    if (options.wavPath == nullptr) return usage;
    return options;
}

}  // namespace gf
