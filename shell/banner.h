// The credits banner that the program prints before it loads its song.
#pragma once

#include <array>
#include <cstdio>

namespace gf {

// The texts, each written by itself; all but the last end in a line break. A made player
// (scripts/make-player.sh) has its own, generated from its banner file (shell/CMakeLists.txt).
#ifdef GF_BANNER_TEXTS
#include GF_BANNER_TEXTS
#else
inline constexpr std::array<const char*, 15> bannerTexts = {
    "Song name:     Glimmerfen Waltz 1905\n",
    "Composed by:   Velkor of Mornhaze in 1996/2005 :)\n",
    "Approx time:   2.49\n",
    "Size in kb:    31.8\n",
    "\n",
    "Released for the exe-music-newschool-compo at Quaywave 2005\n",
    "Originally not a chiptune, but re-tracked to be :)\n",
    "Made using a PC with Debian, GCC, CMake, FFmpeg's libavcodec and a song generator of our own\n",
    "\n",
    "A special thanks to Tavrin for some code !\n",
    "\n",
    "Contact: velkor@example.org\n",
    "Visit us at: https://glimmerfen.example.org/\n",
    "\n",
    "Let's get loaded.....",
};
#endif

// Writes the texts in order, one write each, flushing after each so that every one is
// on screen at once (the last stays there while the song loads).
void writeBanner(std::FILE* out);
// The same, to the program's console (standard output).
void writeBannerToConsole();

}  // namespace gf
