/*
 * Swaps a handler in for the default action of process-ending signals and later restores what was
 * there. The caught flags set during installation decide which signals releasing and blocking
 * touch, so catchEndingSignals has to run first.
 */
#include "platform/ending_signals.h"

namespace gf {

namespace {

// Default action "terminate" or "core" (signal(7)), besides the real-time signals.
constexpr int kEndingSignals[] = {
    SIGHUP, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,
    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

void take(EndingSignals& signals, int sig, void (*handler)(int)) {
    if (sig <= 0 || sig >= NSIG) return;
    sigaction(sig, nullptr, &signals.saved[sig]);
    const struct sigaction& was = signals.saved[sig];
    // With SA_SIGINFO set the handler is in sa_sigaction, so sa_handler means something only
    // without that flag.
    signals.caught[sig] = (was.sa_flags & SA_SIGINFO) == 0 && was.sa_handler == SIG_DFL;
    if (!signals.caught[sig]) return;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = handler;
    // SA_NODEFER keeps the signal unblocked inside its handler, so raising it again there acts at
    // once, on the default SA_RESETHAND has restored.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(sig, &action, nullptr);
}

}  // namespace

void catchEndingSignals(EndingSignals& signals, void (*handler)(int), bool withStops) {
    for (bool& caught : signals.caught) caught = false;
    for (const int sig : kEndingSignals) take(signals, sig, handler);
    // SIGRTMIN can be a run-time value, so these signals cannot join the constexpr list.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) take(signals, sig, handler);
    if (withStops) {
        take(signals, SIGINT, handler);
        take(signals, SIGTERM, handler);
    }
}

void releaseEndingSignals(EndingSignals& signals) {
    for (int sig = 1; sig < NSIG; ++sig) {
        if (signals.caught[sig]) sigaction(sig, &signals.saved[sig], nullptr);
        // Clearing the flag makes a second release do nothing.
        signals.caught[sig] = false;
    }
}

void blockEndingSignals(const EndingSignals& signals, bool block) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (signals.caught[sig]) sigaddset(&set, sig);
    }
    pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

}  // namespace gf
