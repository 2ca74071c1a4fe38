// The program's command line: nothing (play), or a WAV file to write instead.
#pragma once

#include <cstdint>

namespace gf {

inline constexpr const char* kUsage = "usage: glimmerfen [--wav FILE [--seconds S]] (S: decimal, to 21600)\n";
// The longest --seconds: a WAV file's 32-bit sizes hold a little over 6 h 45 min of audio.
inline constexpr double kMaxWavSeconds = 6 * 3600.0;

enum class ProgramMode : uint8_t { play, wav, usage };

struct ProgramOptions {
    ProgramMode mode = ProgramMode::play;
    const char* wavPath = nullptr;
    double seconds = 0.0;  // 0: one pass of the song
};

// Reads argv[1..argc-1]. Anything but no arguments or a well-formed --wav gives usage, each
// option at most once.
ProgramOptions parseArguments(int argc, const char* const* argv);

}  // namespace gf
