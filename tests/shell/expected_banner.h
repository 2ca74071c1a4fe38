// The banner as the console must show it, written out here rather than taken from the program's
// own table, so that a change to that table fails the tests.
#pragma once

#include <string_view>

namespace gf::test {

inline constexpr std::string_view expectedBanner =
    "Song name:     Glimmerfen Waltz 1905\n"
    "Composed by:   Velkor of Mornhaze in 1996/2005 :)\n"
    "Approx time:   2.49\n"
    "Size in kb:    31.8\n"
    "\n"
    "Released for the exe-music-newschool-compo at Quaywave 2005\n"
    "Originally not a chiptune, but re-tracked to be :)\n"
    "Made using a PC with Debian, GCC, CMake, FFmpeg's libavcodec and a song generator of our own\n"
    "\n"
    "A special thanks to Tavrin for some code !\n"
    "\n"
    "Contact: velkor@example.org\n"
    "Visit us at: https://glimmerfen.example.org/\n"
    "\n"
    "Let's get loaded.....";

}  // namespace gf::test
