#include "shell/arguments.h"

#include <cstring>

#include "platform/plain_number.h"

namespace gf {

ProgramOptions parseArguments(int argc, const char* const* argv) {
    ProgramOptions options;
    if (argc <= 1) return options;
    auto usage = [](const char* problem) { return ProgramOptions{ProgramMode::usage, nullptr, 0.0, problem}; };
    options.mode = ProgramMode::wav;
    bool secondsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(arg, "--wav") == 0) {
            if (options.wavPath != nullptr) return usage("--wav given twice");
            if (!hasValue || argv[i + 1][0] == '\0') return usage("--wav needs a file name");
            options.wavPath = argv[++i];
        } else if (std::strcmp(arg, "--seconds") == 0) {
            if (secondsGiven) return usage("--seconds given twice");
            secondsGiven = true;
            if (!hasValue || !parsePlainDecimal(argv[++i], options.seconds) || options.seconds <= 0.0 ||
                options.seconds > kMaxOptionSeconds)
                return usage("--seconds takes a plain decimal number above 0 and up to 86400");
            if (options.seconds > kMaxWavSeconds)
                return usage("a WAV file holds at most 21600 seconds (6 hours)");
        } else {
            return usage(nullptr);
        }
    }
    if (options.wavPath == nullptr) return usage(secondsGiven ? "--seconds goes with --wav FILE" : nullptr);
    return options;
}

}  // namespace gf
