#!/usr/bin/env python3
"""glimmerfen.exe under Wine, against the native program of the same sources.

1. Played on pipes: exactly the banner on standard output; an Escape byte ends it with
   status 0, also when it arrives while the song loads; other bytes (the start of an escape
   sequence, ordinary keys) and the end of input do not.
   On a console (Wine's, on a pseudo-terminal): the Escape key ends it with status 0, an
   arrow key does not, Ctrl-C ends it cleanly with status 0.
2. Any argument but --wav FILE [--seconds S]: the usage line and status 2.
3. --wav, one pass and a length in seconds: the same bytes as the native program writes
   (whose WAV output equals the offline render, tests/shell/wav_export_test.cpp).
"""
import argparse
import fcntl
import filecmp
import os
import pty
import select
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_helpers import BANNER, check, exit_status, finish, finish_pid, read_banner  # noqa: E402


def unread_bytes(pipe):
    """Bytes written into a pipe that its reader has not taken yet."""
    count = bytearray(4)
    fcntl.ioctl(pipe.fileno(), termios.FIONREAD, count)
    return int.from_bytes(count, sys.byteorder)


def wait_until_read(proc, timeout=20.0):
    """True once the program has read all that was written to its input, False if it ended or
    the time ran out first."""
    deadline = time.monotonic() + timeout
    while unread_bytes(proc.stdin) > 0:
        if proc.poll() is not None or time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def play_on_pipes(wine, exe, keys):
    """Runs the program, writes `keys` to its input once the banner is out and returns
    (status or None if it did not end, stdout bytes)."""
    proc = subprocess.Popen([wine, exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    printed = read_banner(proc, 60.0) if keys is not None else b""
    try:
        proc.stdin.write(keys or b"")
        proc.stdin.flush()
    except BrokenPipeError:
        pass
    status, out, _ = finish(proc, 20)
    return status, printed + out


def play_on_console(wine, exe, key):
    """Runs the program on a pseudo-terminal (Wine gives it a console there), types `key` once
    the banner's last line is on the console (the program reads keys from before the banner on),
    and returns its exit status, or None if it still runs 10 s later (it is then killed)."""
    pid, master = pty.fork()
    if pid == 0:
        os.execv(wine, [wine, exe])
    shown = bytearray()
    ready_line = BANNER.rstrip().rsplit(b"\n", 1)[-1]

    def drain(seconds, until=None):
        end = time.monotonic() + seconds
        while time.monotonic() < end and (until is None or until not in shown):
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    shown.extend(os.read(master, 4096))
                except OSError:
                    return

    drain(60.0, until=ready_line)
    os.write(master, key)
    raw = finish_pid(pid, 10.0, poll=drain)
    os.close(master)
    if raw is None:
        return None
    return os.WEXITSTATUS(raw) if os.WIFEXITED(raw) else -1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    banner = BANNER

    # 1. Live on pipes (no sound output: the silent stand-in keeps time).
    status, out = play_on_pipes(args.wine, args.exe, b"\x1b")
    check(status == 0, f"an Escape byte ends playback with status 0 (got {status})")
    check(out == banner, f"standard output is exactly the banner ({len(out)} bytes, {len(banner)} expected)")

    proc = subprocess.Popen([args.wine, args.exe], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    proc.stdin.write(b"\x1b")
    proc.stdin.flush()
    status, _, _ = finish(proc, 60)
    check(status == 0, f"an Escape byte sent before the song is loaded counts (got {status})")

    # Keys that are not Escape, and an arrow key's sequence, leave it playing. The program reads
    # its input a buffer at a time and reads the next once it has taken the last byte of the one
    # before: when the second key written after them has been read, it has looked at all of
    # them and gone back for more.
    proc = subprocess.Popen([args.wine, args.exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    read_banner(proc, 60.0)
    looked = True
    for keys in (b"q \x1b[A x", b"y", b"z"):
        proc.stdin.write(keys)
        proc.stdin.flush()
        looked = wait_until_read(proc) and looked
    still_running = proc.poll() is None
    proc.stdin.write(b"\x1b")
    proc.stdin.flush()
    status, _, _ = finish(proc, 20)
    check(looked and still_running and status == 0,
          f"other keys and an arrow's sequence do not end it (it read on: {looked}); a later Escape "
          f"does (status {status})")

    # On the console.
    status = play_on_console(args.wine, args.exe, b"\x1b")
    check(status == 0, f"on the console the Escape key ends it with status 0 (got {status})")
    status = play_on_console(args.wine, args.exe, b"\x1b[A")
    check(status is None, f"on the console an arrow key does not end it (got {status})")
    status = play_on_console(args.wine, args.exe, b"\x03")
    check(status == 0, f"on the console Ctrl-C ends it cleanly with status 0 (got {status})")

    # 2. Usage.
    for bad in (["play"], ["--wav"], ["--seconds", "3"], ["--wav", "x.wav", "--seconds", "-1"]):
        run = subprocess.run([args.wine, args.exe] + bad, capture_output=True, timeout=60)
        check(run.returncode == 2 and run.stderr.replace(b"\r", b"") .endswith(
                  b"usage: glimmerfen [--wav FILE [--seconds S]] (S: decimal, to 21600)\n"),
              f"{' '.join(bad)}: usage and status 2 (got {run.returncode}, {run.stderr[-80:]!r})")

    # 3. --wav against the native program.
    for extra, name in (([], "pass"), (["--seconds", "7.5"], "seconds")):
        windows_wav = os.path.join(args.work, f"windows_{name}.wav")
        native_wav = os.path.join(args.work, f"native_{name}.wav")
        run = subprocess.run([args.wine, args.exe, "--wav", windows_wav] + extra, capture_output=True, timeout=300)
        check(run.returncode == 0, f"--wav {name}: status 0 (got {run.returncode}, {run.stderr[-200:]!r})")
        subprocess.run([args.native, "--wav", native_wav] + extra, check=True, timeout=300)
        same = os.path.exists(windows_wav) and filecmp.cmp(windows_wav, native_wav, shallow=False)
        size = os.path.getsize(windows_wav) if os.path.exists(windows_wav) else -1
        check(same, f"--wav {name}: the same bytes as the native program ({size} bytes)")

    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
