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
import filecmp
import os
import pty
import select
import subprocess
import sys
import time

failures = []


def check(condition, message):
    print(("ok    " if condition else "FAIL  ") + message, flush=True)
    if not condition:
        failures.append(message)
    return condition


def expected_banner():
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, "..", "e2e"))
    import check_playback  # the banner, as the Linux end-to-end test knows it
    return check_playback.BANNER


def play_on_pipes(wine, exe, feed):
    """Runs the program with `feed` (a list of (delay seconds, bytes)) written to its input;
    returns (status or None if it did not end, stdout bytes)."""
    proc = subprocess.Popen([wine, exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    for delay, data in feed:
        time.sleep(delay)
        try:
            proc.stdin.write(data)
            proc.stdin.flush()
        except BrokenPipeError:
            break
    try:
        out, _ = proc.communicate(timeout=20)
        return proc.returncode, out
    except subprocess.TimeoutExpired:
        proc.kill()
        out, _ = proc.communicate()
        return None, out


def play_on_console(wine, exe, keys):
    """Runs the program on a pseudo-terminal (Wine gives it a console there), types each of
    `keys` (delay, bytes) and returns its exit status, or None if it still runs 10 s later
    (it is then ended with an Escape)."""
    pid, master = pty.fork()
    if pid == 0:
        os.execv(wine, [wine, exe])

    def drain(seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    os.read(master, 4096)
                except OSError:
                    return

    status = None
    for delay, data in keys:
        drain(delay)
        os.write(master, data)
    end = time.monotonic() + 10.0
    while status is None and time.monotonic() < end:
        done, raw = os.waitpid(pid, os.WNOHANG)
        if done:
            status = os.WEXITSTATUS(raw) if os.WIFEXITED(raw) else -1
        else:
            drain(0.1)
    if status is None:
        os.write(master, b"\x1b")
        drain(3.0)
        if os.waitpid(pid, os.WNOHANG)[0] == 0:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
    os.close(master)
    return status


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    banner = expected_banner()

    # 1. Live on pipes (no sound output: the silent stand-in keeps time).
    status, out = play_on_pipes(args.wine, args.exe, [(3.0, b"\x1b")])
    check(status == 0, f"an Escape byte ends playback with status 0 (got {status})")
    check(out == banner, f"standard output is exactly the banner ({len(out)} bytes, {len(banner)} expected)")

    status, _ = play_on_pipes(args.wine, args.exe, [(0.0, b"\x1b")])
    check(status == 0, f"an Escape byte sent while the song loads counts (got {status})")

    # Keys that are not Escape, and an arrow key's sequence, leave it playing; input that ends
    # without an Escape leaves it playing too (so the run is killed after the wait).
    proc = subprocess.Popen([args.wine, args.exe], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    time.sleep(3.0)
    proc.stdin.write(b"q \x1b[A x")
    proc.stdin.flush()
    time.sleep(1.5)
    still_running = proc.poll() is None
    proc.stdin.write(b"\x1b")
    proc.stdin.flush()
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
    check(still_running and proc.returncode == 0,
          f"other keys and an arrow's sequence do not end it; a later Escape does (status {proc.returncode})")

    # On the console.
    status = play_on_console(args.wine, args.exe, [(4.0, b"\x1b")])
    check(status == 0, f"on the console the Escape key ends it with status 0 (got {status})")
    status = play_on_console(args.wine, args.exe, [(4.0, b"\x1b[A")])
    check(status is None, f"on the console an arrow key does not end it (got {status})")
    status = play_on_console(args.wine, args.exe, [(4.0, b"\x03")])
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

    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        return 1
    print("all checks passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
