// The signals whose default action ends the process: a handler on each of them that puts
// something back (the terminal, a half-written file) before the signal takes its course.
#pragma once

#include <signal.h>

namespace gf {

struct EndingSignals {
    struct sigaction saved[NSIG];
    bool caught[NSIG] = {};
};

// Puts `handler` on every signal that ends the process by default and has that default now (an
// ignored SIGHUP under nohup, or a sanitizer's fault handler, keeps its own). SIGINT and SIGTERM
// only when `withStops` (a caller that takes them as a request to stop handles them itself).
// The handler runs once (SA_RESETHAND): after putting things back it raises the signal again.
// Only async-signal-safe calls belong in it.
void catchEndingSignals(EndingSignals& signals, void (*handler)(int), bool withStops);
// Puts back what catchEndingSignals replaced.
void releaseEndingSignals(EndingSignals& signals);
// Blocks (or, with `block` false, unblocks) the caught signals on the calling thread.
void blockEndingSignals(const EndingSignals& signals, bool block);

}  // namespace gf
