#!/usr/bin/env python3
"""Live playback of glimmerfen.exe under Wine, run by run_wine.sh against a private
PulseAudio null sink: the banner, the end on an Escape byte with status 0, and the recorded
audio, aligned, equal sample for sample to the song as the native program renders it. The
processor use of the program (and of Wine's server) while it plays is reported.

With --busy N the recording is a benchmark instead: N busy processes compete with it for
--minutes M, and it reports the dropouts per minute (gaps in the recorded song) and the
server's underruns; only the banner and the ending are checked. Under Wine the feed of the
server is Wine's own (docs/windows-program.md), and with two busy processes on two cores it
drops out.
"""
import argparse
import os
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_playback as e2e  # noqa: E402  (capture, alignment, verdicts)
from e2e_helpers import BANNER, check, exit_status, finish, read_banner  # noqa: E402

CAPTURE_SECONDS = 6.0


def native_render(native, seconds, work):
    path = os.path.join(work, "render.wav")
    subprocess.run([native, "--wav", path, "--seconds", str(seconds)], check=True)
    with wave.open(path, "rb") as w:
        return w.readframes(w.getnframes())


def process_ticks(pid):
    try:
        return e2e.cpu_ticks(f"/proc/{pid}/stat")
    except OSError:
        return 0


def wineserver_pid():
    found = subprocess.run(["pgrep", "-n", "-x", "wineserver"], capture_output=True, text=True)
    return int(found.stdout.split()[0]) if found.stdout.strip() else None


def run_once(wine, exe, sink, render, seconds):
    capture = e2e.Capture(sink)
    proc = subprocess.Popen([wine, exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # The banner comes first, whole, before the song loads.
    printed = read_banner(proc, e2e.START_TIMEOUT)
    check(printed == BANNER, "glimmerfen.exe printed the banner byte for byte")

    clock_tick = os.sysconf("SC_CLK_TCK")
    time.sleep(1.0)
    server = wineserver_pid()
    t0, p0, s0 = time.monotonic(), process_ticks(proc.pid), process_ticks(server) if server else 0
    time.sleep(seconds - 1.0)
    t1, p1, s1 = time.monotonic(), process_ticks(proc.pid), process_ticks(server) if server else 0
    captured = capture.stop()

    proc.stdin.write(b"\x1b")
    proc.stdin.flush()
    status, rest, errors = finish(proc, 20)
    check(status == 0, f"glimmerfen.exe ended on an Escape byte with status 0 ({status})")
    check(rest == b"", "nothing but the banner was printed")
    if errors:
        print("stderr: " + errors.decode(errors="replace").strip(), flush=True)
    seconds = t1 - t0
    print(f"cpu   glimmerfen.exe under Wine over {seconds:.1f} s of playback: "
          f"{100.0 * (p1 - p0) / clock_tick / seconds:.1f}% of one core; wineserver "
          f"{100.0 * (s1 - s0) / clock_tick / seconds:.1f}%", flush=True)
    return e2e.Attempt(e2e.Verdict(captured, render))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--sink", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--pulse-log")
    parser.add_argument("--busy", type=int, default=0,
                        help="busy processes beside the recording: a benchmark of its dropouts")
    parser.add_argument("--minutes", type=float, default=1.0, help="with --busy: how long to record")
    args = parser.parse_args()

    seconds = args.minutes * 60.0 if args.busy > 0 else CAPTURE_SECONDS
    render = native_render(args.native, seconds + 30, args.work)
    pulse_log = e2e.PulseLog(args.pulse_log)
    before = pulse_log.underruns()
    competitors = e2e.BusyProcesses(args.busy)
    try:
        verdict = run_once(args.wine, args.exe, args.sink, render, seconds).verdict
    finally:
        competitors.stop()
    underruns = pulse_log.underruns() - before
    if args.busy == 0:
        # One recording, judged as it is: a server that ran dry fails it like any other gap.
        check(verdict.exact,
              f"glimmerfen.exe under Wine: {verdict.message} (the server reported {underruns} underrun(s))")
    else:
        dropouts = max(len(verdict.stretches) - 1, 0) if verdict.stretches else None
        minutes = verdict.frames / 44100 / 60 if verdict.frames else 0
        if dropouts is None or minutes <= 0:
            check(False, f"glimmerfen.exe under Wine with {args.busy} busy processes: {verdict.message}")
        else:
            print(f"bench glimmerfen.exe under Wine with {args.busy} busy processes: "
                  f"{dropouts / minutes:.2f} dropouts per minute ({dropouts} in {minutes:.1f} min; "
                  f"the server reported {underruns} underrun(s))", flush=True)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
