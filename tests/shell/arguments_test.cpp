/*
 * Checks which command lines select playing, WAV output or the usage text, and how the length in
 * seconds is read. The helper adds the program name in front, and the tables list just the
 * arguments after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/arguments.h"

namespace gf {
namespace {

// Takes the list by value, so the insertion does not alter the caller's table.
ProgramOptions parse(std::vector<const char*> args) {
    args.insert(args.begin(), "glimmerfen");
    return parseArguments(static_cast<int>(args.size()), args.data());
}

TEST(Arguments, NoneMeansPlay) { EXPECT_EQ(parse({}).mode, ProgramMode::play); }

TEST(Arguments, WavWithAndWithoutSeconds) {
    struct Case {
        std::vector<const char*> args;
        double seconds;
    };
    // The two options may come in either order, and a missing --seconds leaves 0.0. An explicit 0
    // is refused in the next test, so 0.0 can stand for no length given. The limit of 21600 is
    // itself allowed.
    const Case cases[] = {
        {{"--wav", "out.wav"}, 0.0},
        {{"--wav", "out.wav", "--seconds", "30"}, 30.0},
        {{"--seconds", "2.5", "--wav", "out.wav"}, 2.5},
        {{"--wav", "out.wav", "--seconds", "0.001"}, 0.001},
        {{"--wav", "out.wav", "--seconds", ".5"}, 0.5},
        {{"--wav", "out.wav", "--seconds", "21600"}, 21600.0},
        {{"--wav", "out.wav", "--seconds", "0.1234567"}, 0.1234567},
    };
    for (const Case& c : cases) {
        const ProgramOptions options = parse(c.args);
        EXPECT_EQ(options.mode, ProgramMode::wav) << c.args.size();
        EXPECT_STREQ(options.wavPath, "out.wav");
        // The same double strtod gives.
        EXPECT_EQ(options.seconds, c.seconds) << c.seconds;
    }
}

TEST(Arguments, AnythingElseIsUsage) {
    // The number format is stricter than strtod, which would accept "1e3", "0x10", "+5" and " 5".
    // A repeated option is refused, not overridden.
    const std::vector<std::vector<const char*>> cases = {
        {"play"},
        {"--wav"},
        {"--wav", ""},
        {"--seconds", "5"},
        {"--wav", "a.wav", "--wav", "b.wav"},
        {"--wav", "a.wav", "--seconds"},
        {"--wav", "a.wav", "--seconds", "0"},
        {"--wav", "a.wav", "--seconds", "-1"},
        {"--wav", "a.wav", "--seconds", "1e3"},
        {"--wav", "a.wav", "--seconds", "0x10"},
        {"--wav", "a.wav", "--seconds", "+5"},
        {"--wav", "a.wav", "--seconds", "1e-9"},
        {"--wav", "a.wav", "--seconds", " 5"},
        {"--wav", "a.wav", "--seconds", "1.2.3"},
        {"--wav", "a.wav", "--seconds", "."},
        {"--wav", "a.wav", "--seconds", "21600.5"},
        {"--wav", "a.wav", "--seconds", "5", "--seconds", "6"},
        {"--wav", "a.wav", "extra"},
        {"-h"},
    };
    // The message reads args[0], so each case needs at least one argument.
    for (const auto& args : cases) EXPECT_EQ(parse(args).mode, ProgramMode::usage) << args.size() << " " << args[0];
}

}  // namespace
}  // namespace gf
