// The program's --wav: the song as the device would receive it, into a WAV file.
#pragma once

#include "song/song.h"

namespace gf {

// Writes 16-bit stereo at 44100 Hz, from the same renderer as live playback: `seconds` of it,
// or with `seconds` 0 one pass of the song, up to the first frame of the tick in which it goes
// back to an order it has played (at most an hour). The length is known before anything is
// written, so `path` may be a pipe; a file appears whole or not at all (output/wav_file.h).
// Reports problems on standard error, naming `path`; returns the exit status (0 on success).
int exportWav(Song& song, const char* path, double seconds);
}  // namespace gf
