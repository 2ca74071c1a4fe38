// pxm play's full-screen view (ncurses): the pattern around the audible row, the channels'
// levels, and the keys that pause, seek, loop and set the volume. It follows what is heard:
// everything it shows comes from the mark of the chunk being heard and the tick kept for it.
#pragma once

#include <cstdio>
#include <string>

#include "song/song.h"

namespace gf::pxm {

// True when standard input and output are a terminal that can hold the view (TERM set, not
// "dumb", known to the terminal database).
bool viewTerminalUsable();

struct ViewOptions {
    std::string name;          // shown at the top
    int32_t passMs = 0;        // one pass of the song
    std::FILE* log = nullptr;  // when set: every row shown, with its mark and the moment
    bool startPaused = false;  // the device was paused before playback started
};

enum class ViewEnd { quit, signal, passEnded, failed };

// Runs the view over the playback that runs now, until q or Escape, Ctrl-C or SIGTERM, or the
// end of a pass with looping off. The terminal is restored however it ends, also when the
// drawing fails (failed, with what went wrong in `failure`) or the process dies of a fault.
ViewEnd runPlayView(const Song& song, const ViewOptions& options, std::string& failure);

}  // namespace gf::pxm
