"""What the end-to-end scripts share: the checks and their tally, the banner as the program
prints it, ending a program that does not end by itself, and where a recording starts to sound.

Only the standard library is used.
"""
import array
import os
import re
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


def banner_texts():
    """The banner as the program prints it: the string literals of bannerTexts in shell/banner.h."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shell", "banner.h")
    with open(source, encoding="utf-8") as f:
        text = f.read()
    table = text[text.index("bannerTexts"):]
    table = table[table.index("{") + 1:table.index("};")]
    literals = re.findall(r'"((?:[^"\\]|\\.)*)"', table)
    return "".join(literal.encode("ascii").decode("unicode_escape") for literal in literals).encode()


BANNER = banner_texts()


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
