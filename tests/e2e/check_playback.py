#!/usr/bin/env python3
"""End-to-end checks of live playback, run by run.sh against a private PulseAudio null sink.

1. glimmerfen on a pseudo-terminal: it prints exactly the banner, plays while the sink's
   monitor is recorded (30 s on an idle machine, then 30 s while two busy processes compete
   for the processors), ends on Escape with status 0. Each recording, once aligned, equals
   `pxm render` of the same song sample for sample from its first sounding frame to the
   end: a stretch missing or repeated is a fault of the program, never taken again. The
   main thread must use no processor while it waits; the program's CPU use is reported.
2. host_demo polls the three position queries while the monitor is recorded; the time they
   report must stay within one chunk of the audio that is audible at that moment.
3. pxm play with its full-screen view open in tmux, paused once on the way: the recording
   equals the render before and after the pause, and after it goes on from exactly the frame
   where it stopped; the position the view shows is, at every moment, within one chunk of
   the audio heard then. Its processor use is reported.

Only the standard library is used.
"""
import argparse
import array
import os
import pty
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import wave

from e2e_helpers import BANNER, FRAME_BYTES, check, exit_status, failures, finish_pid, first_nonzero_frame  # noqa: F401

RATE = 44100
RING_FRAMES = 6 * 884  # the program's ring: 6 chunks of 884 frames
CHUNK_MS = 884 * 1000 / RATE  # 20.05 ms at 44100 Hz
START_TIMEOUT = 30.0
PLAY_SECONDS = 30.0  # each recording of glimmerfen
POSITION_SECONDS = 6.0  # the recording of host_demo


# The terminal's output processing (ONLCR) turns each line break into CR LF.
BANNER_ON_TTY = BANNER.replace(b"\n", b"\r\n")

class Capture:
    """Records the sink's monitor with parec, noting when each piece arrived (monotonic).

    The sink takes no rewinds (null_sink_server.sh): a rewind, which the server makes to play a
    new stream at once, rewrites what the sink had rendered ahead (up to 10 ms), but that had
    already gone to the monitor, so the stream's first frames never reached the recording.
    """

    def __init__(self, sink):
        self.proc = subprocess.Popen(
            ["parec", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=2",
             f"--device={sink}.monitor", "--latency-msec=10"],
            stdout=subprocess.PIPE)
        self.pieces = []
        self.arrivals = []  # (monotonic seconds, bytes received so far)
        self.flowing = threading.Event()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        # The recording runs before the program starts: the monitor's silence already arrives,
        # so the song's first frame is in the capture and the start is judged like the rest.
        if not self.flowing.wait(START_TIMEOUT):
            raise RuntimeError("parec recorded nothing")

    def _read(self):
        total = 0
        fd = self.proc.stdout.fileno()
        while True:
            piece = os.read(fd, 1 << 16)
            now = time.monotonic()
            if not piece:
                return
            self.pieces.append(piece)
            total += len(piece)
            self.arrivals.append((now, total))
            self.flowing.set()

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.thread.join()
        data = b"".join(self.pieces)
        return data[: len(data) // FRAME_BYTES * FRAME_BYTES]


def render_song(build, seconds, work):
    """The embedded song as `pxm render` writes it, raw s16le stereo; None if that fails."""
    path = os.path.join(work, "render.wav")
    done = subprocess.run([os.path.join(build, "tools/pxm/pxm"), "render", "-o", path,
                           "--seconds", str(seconds)])
    if not check(done.returncode == 0, "pxm render of the embedded song"):
        return None
    with wave.open(path, "rb") as w:
        if not check((w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, RATE),
                     f"pxm render wrote 16-bit stereo at {RATE} Hz"):
            return None
        return w.readframes(w.getnframes())


def align(capture, render):
    """Capture frame index at which the song's frame 0 would lie, or None.

    The capture's leading silence (the device is open before the ring starts) is skipped:
    from the first non-zero frame on, a window of the capture is looked up in the render;
    if the server ran dry inside that window, the next one is tried.
    """
    first = first_nonzero_frame(capture)
    if first is None:
        return None
    window = 1024
    frames = len(capture) // FRAME_BYTES
    for c0 in range(first, frames - window, window):
        piece = capture[c0 * FRAME_BYTES: (c0 + window) * FRAME_BYTES]
        if piece.count(0) > len(piece) // 2:
            continue  # mostly silence: not telling
        pos = find_frame_aligned(render, piece, 0, len(render))
        if pos >= 0:
            return c0 - pos // FRAME_BYTES
    return None


def find_frame_aligned(haystack, needle, lo, hi):
    pos = haystack.find(needle, lo, hi)
    while pos >= 0 and pos % FRAME_BYTES:
        pos = haystack.find(needle, pos + 1, hi)
    return pos


def compare(capture, render, offset):
    """Whether the whole captured stretch from the song's first sounding frame equals the
    render, and what was found."""
    c0 = first_nonzero_frame(capture)
    got = capture[c0 * FRAME_BYTES:]
    start = (c0 - offset) * FRAME_BYTES
    want = render[start: start + len(got)]
    frames = len(got) // FRAME_BYTES
    if len(want) != len(got):
        return False, f"the render does not cover the {frames} captured frames"
    # The recording began before the program: its first sounding frame must be the song's.
    song_first = next(i for i, v in enumerate(array.array("h", render)) if v != 0) // 2
    if c0 - offset != song_first:
        return False, (f"the capture's first sounding frame is song frame {c0 - offset}, not the song's "
                       f"first sounding frame {song_first}: the start was lost")
    if got == want:
        return True, (f"capture equals the render sample for sample from the song's first sounding frame "
                      f"({frames} frames = {frames / RATE:.2f} s, from song frame {c0 - offset}, "
                      f"{c0} silent frames recorded before it)")
    a, b = array.array("h", got), array.array("h", want)
    bad = [i for i in range(len(a)) if a[i] != b[i]]
    return False, (f"{len(bad) // 2 or 1} of {frames} captured frames differ from the render, "
                   f"the first at captured frame {bad[0] // 2} (song frame "
                   f"{c0 - offset + bad[0] // 2}): {a[bad[0]]} instead of {b[bad[0]]}")


def stretches(capture, render, offset):
    """For the message on a failure: the capture split into stretches (first, end, offset)
    of capture frames that equal the render exactly, each found within SEARCH frames of where
    the previous one left off or later, up to where it should be, plus the count of frames that
    match nowhere near. A dropout shows as silence put in and the song going on where it stopped,
    however long the gap; a stale ring lap shows as the song going on a whole ring (5304 frames)
    later.
    """
    search = 2048
    window = 1024
    frames = len(capture) // FRAME_BYTES
    silent_window = bytes(window * FRAME_BYTES)
    found = []
    unmatched = 0
    i = first_nonzero_frame(capture)
    while i + window <= frames:
        piece = capture[i * FRAME_BYTES: (i + window) * FRAME_BYTES]
        if piece == silent_window:
            i += window
            continue
        expected = i - offset
        # After a gap the song goes on where it left off: anywhere from there to here.
        resumed = found[-1][1] - found[-1][2] if found else expected
        lo = max(0, min(expected, resumed) - search) * FRAME_BYTES
        pos = find_frame_aligned(render, piece, lo, (expected + search + window) * FRAME_BYTES)
        if pos < 0:
            unmatched += window // 4
            i += window // 4
            continue
        offset = i - pos // FRAME_BYTES
        end = i + window
        while end < frames and (capture[end * FRAME_BYTES: (end + 1) * FRAME_BYTES]
                                == render[(end - offset) * FRAME_BYTES: (end - offset + 1) * FRAME_BYTES]):
            end += 1
        found.append((i, end, offset))
        i = end
    return found, unmatched


class Verdict:
    """A capture against the render: exact, or not, with what went wrong."""

    def __init__(self, captured, render):
        self.exact = False
        self.stretches = []  # (first capture frame, end, capture frame of song frame 0)
        self.frames = 0
        if render is None:
            self.message = "no render to compare with"
            return
        offset = align(captured, render)
        if offset is None:
            self.message = "the capture does not hold the song (silent, or not found in the render)"
            return
        self.exact, self.message = compare(captured, render, offset)
        c0 = first_nonzero_frame(captured)
        self.frames = len(captured) // FRAME_BYTES - c0
        if self.exact:
            self.stretches = [(c0, len(captured) // FRAME_BYTES, offset)]
            return
        self.stretches, unmatched = stretches(captured, render, offset)
        matched = sum(end - first for first, end, _ in self.stretches)
        self.message += (f"; {max(len(self.stretches) - 1, 0)} dropout(s): {len(self.stretches)} "
                         f"stretches equal the render in song order ({matched} frames), "
                         f"{unmatched} frames matched nowhere near their place")
        # A gap is how much later the song went on: the shift between two stretches. A shift of
        # whole rings is the ring's old lap heard again: the render thread was late.
        def gap(a, b):
            shift = b[2] - a[2]
            lap = " (whole rings: a stale lap)" if shift and shift % RING_FRAMES == 0 else ""
            return f"{shift * 1000 / RATE:.0f} ms at {a[1] / RATE:.2f} s{lap}"
        gaps = [gap(a, b) for a, b in zip(self.stretches, self.stretches[1:])]
        if gaps:
            self.message += "; the song went on late by " + ", ".join(gaps)


class PulseLog:
    """Counts the server's playback underruns (it logs them at debug level): when the
    program's audio has gaps, this tells whether the server ran dry."""

    def __init__(self, path):
        self.path = path

    def underruns(self):
        if not self.path or not os.path.exists(self.path):
            return 0
        with open(self.path, "rb") as f:
            return f.read().count(b"Implicit underrun")


class Attempt:
    def __init__(self, verdict, **details):
        self.verdict = verdict
        self.__dict__.update(details)


class BusyProcesses:
    """Processes that keep processors busy, to compete with the player."""

    def __init__(self, count):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]

    def stop(self):
        for proc in self.procs:
            proc.kill()
            proc.wait()


def cpu_ticks(path):
    """utime + stime of a /proc stat file."""
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def run_glimmerfen(build, sink, render, seconds, label):
    """One run on a pseudo-terminal; checks what it prints and how it ends, and returns the
    verdict on its audio."""
    program = os.path.join(build, "shell/glimmerfen")
    capture = Capture(sink)
    pid, master = pty.fork()
    if pid == 0:
        os.execv(program, [program])
    printed = bytearray()

    def read_output():
        while True:
            try:
                piece = os.read(master, 4096)
            except OSError:  # EIO once the program has closed the terminal
                return
            if not piece:
                return
            printed.extend(piece)

    reader = threading.Thread(target=read_output, daemon=True)
    reader.start()
    deadline = time.monotonic() + START_TIMEOUT
    while len(printed) < len(BANNER_ON_TTY) and time.monotonic() < deadline:
        time.sleep(0.05)
    check(bytes(printed) == BANNER_ON_TTY, "glimmerfen printed the banner byte for byte")

    # Playing now: measure its processor use over most of the capture.
    clock_tick = os.sysconf("SC_CLK_TCK")
    time.sleep(1.0)
    t0, total0, main0 = time.monotonic(), cpu_ticks(f"/proc/{pid}/stat"), cpu_ticks(
        f"/proc/{pid}/task/{pid}/stat")
    time.sleep(seconds - 1.0)
    t1, total1, main1 = time.monotonic(), cpu_ticks(f"/proc/{pid}/stat"), cpu_ticks(
        f"/proc/{pid}/task/{pid}/stat")
    threads = len(os.listdir(f"/proc/{pid}/task"))
    captured = capture.stop()

    os.write(master, b"\x1b")
    status = finish_pid(pid, 10.0)
    reader.join(timeout=2.0)
    os.close(master)
    check(status is not None and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0,
          f"glimmerfen ended on Escape with status 0 (status {status})")
    check(bytes(printed) == BANNER_ON_TTY, "nothing but the banner was printed, no echo")

    measured = t1 - t0
    total_pct = 100.0 * (total1 - total0) / clock_tick / measured
    main_pct = 100.0 * (main1 - main0) / clock_tick / measured
    print(f"cpu   {label}: glimmerfen over {measured:.1f} s of playback: {total_pct:.2f}% of one core "
          f"in all ({threads} threads), main thread {main_pct:.2f}%", flush=True)
    # One clock tick of slack: the counters are sampled, not exact.
    check(main1 - main0 <= 1, f"{label}: the main thread uses no processor while it waits for Escape")

    return Attempt(Verdict(captured, render))


def record_host(command, name, what, sink, render, read_line, enough):
    """Runs a host program that prints one line per answer while the sink is recorded.
    `read_line(line, at)` turns a line and the moment it came through the pipe into an answer
    for check_positions, or None. The recording stops once `enough` answers are in, while the
    host still plays: after playback stops the device repeats its ring, which is not the song
    any more."""
    capture = Capture(sink)
    host = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    lines = []
    captured = None
    sink_latency = 0.0
    for line in host.stdout:
        answer = read_line(line.rstrip("\n"), time.monotonic())
        if answer is not None:
            lines.append(answer)
        if captured is None and len(lines) >= enough:
            sink_latency = configured_sink_latency(sink)
            captured = capture.stop()
    if captured is None:
        captured = capture.stop()
    check(host.wait() == 0, f"{name} ran and stopped cleanly")
    check(len(lines) >= enough, f"{name} {what} {len(lines)} times")
    return Attempt(Verdict(captured, render), lines=lines, arrivals=capture.arrivals,
                   captured_frames=len(captured) // FRAME_BYTES, sink_latency=sink_latency)


def run_host_demo(build, sink, render):
    """host_demo with a capture: its answers, each between the two moments it printed, for
    check_positions."""
    pattern = re.compile(r"t=(-?\d+) ms order (\d+) row (\d+) from (\d+) to (\d+) us")

    def read_line(line, at):
        found = pattern.fullmatch(line.strip())
        return (int(found.group(1)), int(found.group(4)) / 1e6, int(found.group(5)) / 1e6) if found else None

    command = [os.path.join(build, "tools/host_demo/host_demo"), "--seconds", str(POSITION_SECONDS + 1)]
    return record_host(command, "host_demo", "reported a position", sink, render, read_line,
                       POSITION_SECONDS * 10)


def run_row_watch(build, sink, render):
    """examples/row_watch with a capture: each row it prints, as the song time of its first
    frame, at the moment the line came through the pipe, for check_positions."""
    pattern = re.compile(r" *-?\d+ ms  frame +(\d+)  order +\d+ pattern +\d+ row +\d+ \|.*")

    def read_line(line, at):
        found = pattern.fullmatch(line)
        return (int(found.group(1)) * 1000 / RATE, at) if found else None

    command = [os.path.join(build, "examples/row_watch"), "-", str(POSITION_SECONDS + 1)]
    # The waltz has about 15 rows a second.
    return record_host(command, "row_watch", "printed a row", sink, render, read_line, POSITION_SECONDS * 10)


def configured_sink_latency(sink):
    """The latency the sink was configured with, in seconds (0 if unknown). The null sink
    hands what it renders to its monitor at once, up to this long before it counts as
    played, so the recording hears the audio that much early."""
    listing = subprocess.run(["pactl", "list", "sinks"], capture_output=True, text=True).stdout
    for block in listing.split("\n\n"):
        if re.search(rf"^\s*Name: {re.escape(sink)}$", block, re.M):
            found = re.search(r"configured (\d+) usec", block)
            if found:
                return int(found.group(1)) / 1e6
    return 0.0


# What the recording's time map and the view's own wake-up take beyond the bounds the chunk
# marks set (docs/pxm_play_view.md, "The row shown against the sound").
POSITION_TOLERANCE_MS = 5.0


def check_positions(result, behind_ms=0.0, what="reported time"):
    """The host's answers against the audible audio.
    The capture tells which song frame is audible when: once aligned, capture frame n is
    song frame n - offset. Its pieces arrive late by a varying delivery delay, but the sink
    plays at a steady rate, so the piece that arrived earliest relative to its frame count
    gives the mapping with the least delay: capture frame n is audible at
    n / RATE + min_k(arrival_k - frames_k / RATE). For each answer we take the song time audible
    at some moment of the span it was asked in and require the reported time to lie between it
    and one chunk (20 ms) ahead of it, as the chunk marks promise; a tolerance of a few milliseconds
    covers the sink's block-wise delivery and the marks' rounding to whole milliseconds, and
    below, the sink's configured latency, by which the monitor hears the audio early. A view
    that keeps a position on the screen until the next one may show it `behind_ms` late.
    """
    tolerance_ms = POSITION_TOLERANCE_MS
    early_ms = result.sink_latency * 1000
    lead = min(t - (n / FRAME_BYTES) / RATE for t, n in result.arrivals)
    # After a dropout the server has put silence in and the device's clock has run on: a
    # capture with gaps is used only up to its first.
    exact = result.verdict.exact
    usable = result.verdict.stretches if exact else result.verdict.stretches[:1]

    def song_ms(at):
        audible_frame = (at - lead) * RATE  # capture frame index
        for first, end, offset in usable:
            if first <= audible_frame < end:
                return (audible_frame - offset) * 1000 / RATE, first
        return None, None

    # An answer holds at some moment between `since` and `at` (a line without `since` names one
    # moment): against the audio it may differ by anything from what was audible at `at` to
    # what was audible at `since`, and it is right when some moment in between fits.
    against_start, against_end = [], []
    for line in result.lines:
        reported_ms, at = line[0], line[-1]
        since = line[1] if len(line) == 3 else at
        (at_ms, stretch), (since_ms, since_stretch) = song_ms(at), song_ms(since)
        if at_ms is not None and since_stretch == stretch:
            against_start.append(reported_ms - since_ms)
            against_end.append(reported_ms - at_ms)
    # (queries before the song sounds, beyond the recording or in a gap are left out)
    needed = 30 if exact else 10
    if not check(len(against_end) >= needed,
                 f"{len(against_end)} queries fall within the "
                 f"{'recording' if exact else 'stretch before the first underrun'}"):
        return False
    low, high = min(against_start), max(against_end)
    print(f"info  reported minus audible time: min {low:.1f} ms, median "
          f"{statistics.median(against_end):.1f} ms, max {high:.1f} ms", flush=True)
    lowest = -tolerance_ms - early_ms - behind_ms
    highest = CHUNK_MS + tolerance_ms
    return check(low >= lowest and high <= highest,
                 f"{what} stays within one chunk of the audible audio (allowed {lowest:.0f} .. {highest:.0f} ms)")


VIEW_PLAY_SECONDS = 5.0   # before and after the pause
VIEW_PAUSE_SECONDS = 1.5


def cpu_ns(pid):
    """Processor time of all the threads of `pid`, in nanoseconds (first field of schedstat)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


class ViewTerminal:
    """tmux of our own running pxm play with its view, 100 x 30."""

    def __init__(self, command):
        self.socket = f"gf-e2e-view-{os.getpid()}"
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "30",
                  f"exec env TERM=xterm-256color {command}")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), capture_output=True,
                              text=True).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p")

    def wait_for(self, test, limit=START_TIMEOUT):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            screen = self.screen()
            if test(screen):
                return screen
            time.sleep(0.02)
        return None

    def program_pid(self):
        """pxm itself: the pane's process once its shell has made way for it."""
        pane = self.tmux("display", "-p", "#{pane_pid}").strip()
        with open(f"/proc/{pane}/comm") as f:
            if f.read().strip() == "pxm":
                return int(pane)
        with open(f"/proc/{pane}/task/{pane}/children") as f:
            children = f.read().split()
        return int(children[0]) if children else None

    def close(self):
        self.tmux("kill-server")


def view_status(screen):
    line = screen.splitlines()[1] if screen and len(screen.splitlines()) > 1 else ""
    return re.search(r"order +\d+/\d+ +pattern", line) is not None, "PAUSED" in line


def split_at_pause(captured, render):
    """The capture as two stretches around the pause's silence, each equal to the render, or
    a message. Returns (stretches, message, resumed_exactly)."""
    samples = array.array("h", captured)
    frames = len(captured) // FRAME_BYTES
    c0 = next((i for i, v in enumerate(samples) if v != 0), None)
    if c0 is None:
        return None, "the capture is silent", False
    c0 //= 2
    # The pause: the longest run of silent frames after the music started.
    best, start, run_start = (0, 0), None, None
    for i in range(c0, frames):
        silent = samples[2 * i] == 0 and samples[2 * i + 1] == 0
        if silent and run_start is None:
            run_start = i
        if (not silent or i == frames - 1) and run_start is not None:
            end = i if not silent else frames
            if end - run_start > best[1] - best[0]:
                best = (run_start, end)
            run_start = None
    z0, z1 = best
    if z1 - z0 < RATE * VIEW_PAUSE_SECONDS / 2:
        return None, f"no pause found in the capture (longest silence {z1 - z0} frames)", False
    before = Verdict(captured[:z0 * FRAME_BYTES], render)
    if not before.exact:
        return None, f"before the pause: {before.message}", False
    offset1 = before.stretches[0][2]
    # After the pause: its first sounding window looked up in the render near where it stopped.
    stopped = z0 - offset1
    window = 1024
    piece = captured[z1 * FRAME_BYTES:(z1 + window) * FRAME_BYTES]
    lo = max(0, stopped - 4 * window) * FRAME_BYTES
    pos = find_frame_aligned(render, piece, lo, (stopped + 8 * window) * FRAME_BYTES)
    if pos < 0:
        return None, "the audio after the pause is not the song near where it stopped", False
    offset2 = z1 - pos // FRAME_BYTES
    resumed = z1 - offset2
    after = captured[z1 * FRAME_BYTES:]
    want = render[resumed * FRAME_BYTES: resumed * FRAME_BYTES + len(after)]
    if after != want:
        a, b = array.array("h", after), array.array("h", want)
        bad = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
        return None, (f"after the pause the capture differs from the render at captured frame "
                      f"{z1 + bad // 2} (a dropout while the view draws?)"), False
    # Nothing lost, nothing twice: the song frames between stop and resume are silent ones.
    skipped = render[stopped * FRAME_BYTES: resumed * FRAME_BYTES]
    exact = resumed >= stopped and skipped.count(0) == len(skipped)
    message = (f"{z0 - c0} frames equal the render before the pause, {frames - z1} after it "
               f"({z1 - z0} silent frames of pause); it stopped at song frame {stopped} and went on "
               f"at song frame {resumed}")
    return [(c0, z0, offset1), (z1, frames, offset2)], message, exact


def run_view(build, sink, render, work, sanitized=False):
    """pxm play's view on the embedded song, recorded, with a pause in the middle."""
    log_path = os.path.join(work, "view.log")
    capture = Capture(sink)
    terminal = ViewTerminal(f"{os.path.join(build, 'tools/pxm/pxm')} play --view-log {log_path}")
    try:
        if not check(terminal.wait_for(lambda s: view_status(s)[0]) is not None, "the view came up"):
            capture.stop()
            return None
        pid = terminal.program_pid()
        time.sleep(1.0)
        t0, cpu0 = time.monotonic(), cpu_ns(pid)
        time.sleep(VIEW_PLAY_SECONDS - 1.0)
        t1, cpu1 = time.monotonic(), cpu_ns(pid)
        terminal.tmux("send-keys", "Space")
        check(terminal.wait_for(lambda s: view_status(s)[1], 10) is not None, "the view shows the pause")
        time.sleep(VIEW_PAUSE_SECONDS)
        terminal.tmux("send-keys", "Space")
        check(terminal.wait_for(lambda s: view_status(s)[0] and not view_status(s)[1], 10) is not None,
              "the view shows the music going on")
        time.sleep(VIEW_PLAY_SECONDS)
        sink_latency = configured_sink_latency(sink)
        captured = capture.stop()
        terminal.tmux("send-keys", "q")
        ended = False
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not ended:
            ended = not os.path.exists(f"/proc/{pid}")
            time.sleep(0.05)
        check(ended, "pxm play ended on q")
    finally:
        terminal.close()
    print(f"cpu   pxm play with the view open, over {t1 - t0:.1f} s of playback: "
          f"{100.0 * (cpu1 - cpu0) / 1e9 / (t1 - t0):.2f}% of one core in all", flush=True)

    stretches, message, exact = split_at_pause(captured, render)
    if sanitized:
        print(f"info  view: {message}", flush=True)
        return None
    if not check(stretches is not None and exact, f"view: {message}"):
        return None
    # The view shows the mark of chunk n of the loop (counted from the priming), which holds the
    # song's row at the end of that chunk, song frame (n + 1) x 884 of the render: that frame,
    # in milliseconds, is set against the frame heard. (The mark's own milliseconds add up
    # rounded blocks and drift from the frames by a millisecond or so a second.)
    lines = []
    pattern = re.compile(r"t=(-?\d+) ms order (\d+) row (\d+) chunk (\d+) frame (\d+) woke (\d+) us at (\d+) us")
    with open(log_path) as f:
        for line in f:
            found = pattern.fullmatch(line.strip())
            if found:
                chunk_end_ms = (int(found.group(4)) + 1) * CHUNK_MS
                lines.append((chunk_end_ms, int(found.group(7)) / 1e6))
    # Each position stays on the screen until the next is drawn: it is judged at both ends.
    # (frame and woke: the frame the view counted as heard when it woke, for a closer look.)
    shown = lines + [(lines[i][0], lines[i + 1][1] - 1e-6) for i in range(len(lines) - 1)]
    verdict = Verdict(b"", None)
    verdict.exact = True
    verdict.stretches = stretches
    return Attempt(verdict, lines=shown, arrivals=capture.arrivals,
                   captured_frames=len(captured) // FRAME_BYTES, sink_latency=sink_latency)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--sink", required=True)
    parser.add_argument("--work", default=None)
    parser.add_argument("--pulse-log", default=None)
    parser.add_argument("--seconds", type=float, default=PLAY_SECONDS,
                        help="length of each recording of glimmerfen")
    parser.add_argument("--idle-runs", type=int, default=1)
    parser.add_argument("--busy-runs", type=int, default=1,
                        help="recordings while two busy processes run")
    parser.add_argument("--no-positions", action="store_true", help="leave out host_demo")
    parser.add_argument("--no-view", action="store_true", help="leave out pxm play's view")
    parser.add_argument("--sanitized", action="store_true",
                        help="a ThreadSanitizer build: its timing is not the program's, so only "
                             "how the programs run and end is checked (a report changes both)")
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp()
    pulse_log = PulseLog(args.pulse_log)
    render = render_song(args.build, max(args.seconds, POSITION_SECONDS) + 20, work)

    runs = [("idle", 0)] * args.idle_runs + [("busy", 2)] * args.busy_runs
    for n, (kind, busy) in enumerate(runs, 1):
        label = f"glimmerfen run {n} ({kind})"
        print(f"== {label}: {args.seconds:.0f} s on a pseudo-terminal", flush=True)
        competitors = BusyProcesses(busy)
        before = pulse_log.underruns()
        try:
            result = run_glimmerfen(args.build, args.sink, render, args.seconds, label)
        finally:
            competitors.stop()
        underruns = pulse_log.underruns() - before
        verdict = result.verdict
        message = f"{label}: {verdict.message} (the server reported {underruns} underrun(s))"
        if args.sanitized:
            print(f"info  {message}", flush=True)
        else:
            check(verdict.exact, message)

    if not args.no_positions:
        print("== host_demo: position queries against the capture", flush=True)
        result = run_host_demo(args.build, args.sink, render)
        if not args.sanitized and check(result.verdict.exact, f"host_demo: {result.verdict.message}"):
            check_positions(result)

    if not args.no_positions:
        print("== examples/row_watch: each row printed against the capture", flush=True)
        result = run_row_watch(args.build, args.sink, render)
        if not args.sanitized and check(result.verdict.exact, f"row_watch: {result.verdict.message}"):
            # A row is printed once the library counts it heard (within a chunk of the sound)
            # and the example has polled (every 5 ms): at most a chunk and a poll behind.
            check_positions(result, behind_ms=CHUNK_MS, what="the row row_watch prints")

    if not args.no_view:
        # One run: the audio must be exact on both sides of the pause.
        print("== pxm play with its view: recording with a pause, the rows shown against it", flush=True)
        result = run_view(args.build, args.sink, render, work, args.sanitized)
        if result is not None:
            # The view shows chunk n's mark (the row at its end) from just after chunk n is heard
            # until just after chunk n + 1 is: at most one chunk ahead of the sound, and, the next
            # drawn within a chunk, at most one chunk behind it, and behind by the sink's latency
            # more against the monitor, which hears the sound that much early
            # (docs/pxm_play_view.md, "The row shown against the sound").
            check_positions(result, behind_ms=CHUNK_MS, what="the position the view shows")

    return exit_status("e2e: ")


if __name__ == "__main__":
    sys.exit(main())
