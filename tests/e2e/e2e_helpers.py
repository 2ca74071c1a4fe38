"""What the end-to-end scripts share: the checks and their tally, the banner as the program
prints it, ending a program that does not end by itself, and where a recording starts to sound.

Only the standard library is used.
"""
import array
import os
import select
import signal
import subprocess
import time

FRAME_BYTES = 4  # s16le stereo

failures = []


def check(condition, message):
    """Prints the check's outcome; a failed one is remembered in `failures`."""
    print(("ok    " if condition else "FAIL  ") + message, flush=True)
    if not condition:
        failures.append(message)
    return condition


def exit_status(prefix=""):
    """The tally as the last line, and the script's exit status: 1 if any check failed."""
    if failures:
        print(f"{prefix}{len(failures)} check(s) failed", flush=True)
        return 1
    print(f"{prefix}all checks passed", flush=True)
    return 0


# The banner as the program prints it, written out here rather than read from shell/banner.h, so
# that a change to the program's table fails the checks.
BANNER = (
    b"Song name:     Glimmerfen Waltz 1905\n"
    b"Composed by:   Velkor of Mornhaze in 1996/2005 :)\n"
    b"Approx time:   2.49\n"
    b"Size in kb:    31.8\n"
    b"\n"
    b"Released for the exe-music-newschool-compo at Quaywave 2005\n"
    b"Originally not a chiptune, but re-tracked to be :)\n"
    b"Made using a PC with Debian, GCC, CMake, FFmpeg's libavcodec and a song generator of our own\n"
    b"\n"
    b"A special thanks to Tavrin for some code !\n"
    b"\n"
    b"Contact: velkor@example.org\n"
    b"Visit us at: https://glimmerfen.example.org/\n"
    b"\n"
    b"Let's get loaded....."
)


def read_banner(proc, timeout):
    """Reads the program's standard output until the whole banner is there (it prints the
    banner before it loads the song, and nothing after), the output ends, or `timeout` seconds
    pass, also when the program prints nothing at all; returns what was read."""
    printed = b""
    deadline = time.monotonic() + timeout
    while len(printed) < len(BANNER) and time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], max(0.0, deadline - time.monotonic()))
        piece = os.read(proc.stdout.fileno(), 4096) if ready else b""
        if not piece:
            break
        printed += piece
    return printed


def finish(proc, timeout):
    """Waits up to `timeout` seconds for a subprocess.Popen to end, killing it if it does not.
    Returns (exit status, or None if it had to be killed; its stdout; its stderr)."""
    try:
        out, err = proc.communicate(timeout=timeout)
        return proc.returncode, out, err
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        return None, out, err


def finish_pid(pid, timeout, poll=None):
    """The same for a child started with pty.fork: its raw wait status, or None if it had to
    be killed. `poll(seconds)`, if given, is called while waiting (to drain its terminal)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        done, raw = os.waitpid(pid, os.WNOHANG)
        if done:
            return raw
        if poll is not None:
            poll(0.05)
        else:
            time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return None


def first_nonzero_frame(pcm):
    """Index of the first stereo frame of s16le `pcm` with a sample other than 0, or None."""
    samples = array.array("h", pcm[: len(pcm) // FRAME_BYTES * FRAME_BYTES])
    first = next((i for i, v in enumerate(samples) if v != 0), None)
    return None if first is None else first // 2
