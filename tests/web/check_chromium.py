#!/usr/bin/env python3
"""The page in headless Chromium, run by run_chromium.sh against a private PulseAudio null sink.

1. The worklet renders the song through an OfflineAudioContext: every sample equals
   `pxm render` (its first 60 s). The demo API's play(), position() and stop() work there.
2. The page (index.html) is played as a listener would, by a click on Play: its banner is the
   program's; the view shows the rows; the seek bar moves with the music and, let go at 60 s,
   the song goes on from there; after Stop a module the loader refuses is shown with the
   loader's message. Reported: the processor time of the page's audio thread.
3. --live: the sink's monitor recorded while the page plays; its dropouts per minute, the
   server's underruns, position()'s distance from the audio heard and the time to the first
   sound are reported; only a recording without the song fails.

The page's live recording is a benchmark, not a test: `bash tests/web/run_chromium.sh build/web
build/release --live` plays the page 50 s while recording the sink and reports its dropouts per
minute; the test command does not run it.
(Chromium's output drops device buffers on a busy machine: docs/web.md.)

A server of our own serves the build's web folder and the test pages, and takes what the pages
send back; the pages map their clock onto ours by pings. Only the standard library is used.
"""
import argparse
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import wave

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
from e2e_helpers import BANNER, FRAME_BYTES, check, exit_status, failures  # noqa: E402
from check_playback import Attempt, Capture, PulseLog, Verdict, check_positions, configured_sink_latency  # noqa: E402

RATE = 44100
CHUNK_FRAMES = 884
LIVE_SECONDS = 10.0  # the page plays at least this long
BENCH_PLAY_MS = 50000  # the live benchmark's play (within the 60 s render)
TIMEOUT = 120.0
PULSE_LATENCY_MS = 100  # as platform/wave_device_pulse.cpp asks
TYPES = {".html": "text/html", ".mjs": "text/javascript", ".js": "text/javascript", ".css": "text/css",
         ".wasm": "application/wasm", ".json": "application/json"}


class Exchange:
    """What the pages sent: results by name, events, and the pings (page ms, our monotonic s)."""

    def __init__(self):
        self.lock = threading.Lock()
        self.results = {}
        self.events = {}
        self.pings = []
        self.arrived = threading.Condition(self.lock)
        # Set by the main thread when the page may go on after an event.
        self.replies = {}

    def put(self, kind, name, value):
        with self.lock:
            getattr(self, kind)[name] = value
            self.arrived.notify_all()

    def wait(self, kind, names, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                table = getattr(self, kind)
                for name in names:
                    if name in table:
                        return name, table[name]
                left = deadline - time.monotonic()
                if left <= 0:
                    return None, None
                self.arrived.wait(left)


def make_handler(roots, exchange):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            # The page as it is, with the test's driver added: it runs in the page's own window,
            # a top-level one, as a listener's would (an audio worklet in a frame gets a thread of
            # lower priority).
            if path == "/web/index-under-test.html":
                with open(os.path.join(roots["/web/"], "index.html"), "rb") as f:
                    body = f.read().replace(b"</body>", b'<script type="module" src="/test/live_test.mjs"></script>\n</body>')
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            for prefix, root in roots.items():
                if path.startswith(prefix):
                    name = os.path.normpath(path[len(prefix):]).lstrip("/")
                    file = os.path.join(root, name)
                    if not name.startswith("..") and os.path.isfile(file):
                        with open(file, "rb") as f:
                            body = f.read()
                        self.send_response(200)
                        self.send_header("Content-Type", TYPES.get(os.path.splitext(file)[1], "application/octet-stream"))
                        self.send_header("Content-Length", str(len(body)))
                        self.send_header("Cache-Control", "no-store")
                        self.end_headers()
                        self.wfile.write(body)
                        return
            self.send_error(404)

        def do_POST(self):
            now = time.monotonic()
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            reply = b"ok"
            if self.path == "/ping":
                with exchange.lock:
                    exchange.pings.append((float(body), now))
            elif self.path == "/log":
                print(f"page  {body.decode(errors='replace')}", flush=True)
            elif self.path.startswith("/result/"):
                exchange.put("results", self.path[8:], (body, dict(self.headers)))
                # A page that failed also ends the wait for its next event.
                if self.path.endswith("-failed"):
                    exchange.put("events", "failed", now)
            elif self.path.startswith("/event/"):
                name = self.path[7:]
                exchange.put("events", name, now)
                # The page goes on only once the main thread has done what the event asks for.
                with exchange.lock:
                    while name not in exchange.replies:
                        exchange.arrived.wait()
            self.send_response(200)
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

    return Handler


def let_page_go_on(exchange, name):
    with exchange.lock:
        exchange.replies[name] = True
        exchange.arrived.notify_all()


class Browser:
    """Headless Chromium on one page. As root it needs --no-sandbox; the autoplay policy flag lets
    the page's AudioContext run (its click is a script's, not a user's). libpulse's own setting
    PULSE_LATENCY_MSEC gives its stream the server-side queue the native player asks for (100 ms):
    Chromium asks for 46 ms, which on a busy machine the server saw run dry (its audio service's
    thread that feeds the server has no real-time priority without rtkit)."""

    def __init__(self, url, work):
        # A profile of its own each time, so that every run is a first start; removed at close.
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=work)
        self.log = open(os.path.join(work, "chromium.log"), "ab")
        with open(os.path.join(here, "chromium_flags.txt")) as f:
            flags = f.read().split()
        self.proc = subprocess.Popen(
            ["chromium", *flags, "--autoplay-policy=no-user-gesture-required", f"--user-data-dir={self.profile}",
             "--disable-background-timer-throttling", "--disable-renderer-backgrounding", "--enable-logging=stderr",
             url],
            stdout=self.log, stderr=self.log, env=dict(os.environ, PULSE_LATENCY_MSEC=str(PULSE_LATENCY_MS)),
            start_new_session=True)

    def processes(self):
        """(pid, command line) of this browser's processes."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue
            if self.profile in command:
                found.append((int(entry), command))
        return found

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        # Its other processes with it (a process group of its own), then its profile.
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


def thread_times(browser):
    """{(pid, tid): (process kind, thread name, cpu ns)} for every thread of the browser."""
    times = {}
    for pid, command in browser.processes():
        kind = "browser"
        for part in command.split():
            if part.startswith("--type="):
                kind = part[7:]
            if part.startswith("--utility-sub-type="):
                kind = part[19:]
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tasks:
            try:
                with open(f"/proc/{pid}/task/{tid}/comm") as f:
                    name = f.read().strip()
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    ns = int(f.read().split()[0])
                with open(f"/proc/{pid}/task/{tid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                # The scheduling: nice, or the real-time policy and priority.
                policy, rt, nice = int(fields[38]), int(fields[37]), int(fields[16])
                name += f" ({'SCHED_FIFO' if policy == 1 else 'SCHED_RR'} {rt})" if policy in (1, 2) else f" (nice {nice})"
            except (OSError, ValueError):
                continue
            times[(pid, int(tid))] = (kind, name, ns)
    return times


def report_cpu(before, after, seconds):
    """The processor time of the audio threads, and of each process, over `seconds`."""
    by_process = {}
    for key, (kind, name, ns) in after.items():
        used = ns - before.get(key, (kind, name, 0))[2]
        by_process.setdefault((key[0], kind), 0)
        by_process[(key[0], kind)] += used
        if kind in ("renderer", "audio.mojom.AudioService") and used > 0:
            print(f"cpu   thread '{name}' of the {kind} process: {100 * used / 1e9 / seconds:.2f}% of one core",
                  flush=True)
    for (pid, kind), used in sorted(by_process.items()):
        print(f"cpu   {kind} process {pid}: {100 * used / 1e9 / seconds:.2f}% of one core", flush=True)


def page_to_monotonic(pings):
    """Our monotonic seconds at page time 0: a ping arrives after it was sent, never before, so
    the least difference is the nearest to the truth (within the quickest delivery)."""
    return min(arrived - sent / 1000 for sent, arrived in pings)


def render_reference(pxm, work):
    path = os.path.join(work, "render.wav")
    done = subprocess.run([pxm, "render", "-o", path])
    if not check(done.returncode == 0, "pxm render of the embedded song"):
        return None
    with wave.open(path, "rb") as w:
        return w.readframes(w.getnframes())


def loader_message(pxm, work, data):
    """What pxm's checked loader says about `data`."""
    path = os.path.join(work, "broken.pxm")
    with open(path, "wb") as f:
        f.write(data)
    done = subprocess.run([pxm, "info", path], capture_output=True, text=True)
    return done.returncode, done.stderr.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--web", required=True, help="the web build's folder (index.html, glimmerfen.wasm, ...)")
    parser.add_argument("--pxm", required=True)
    parser.add_argument("--sink", default="e2e")
    parser.add_argument("--work", required=True)
    parser.add_argument("--pulse-log", default="")
    parser.add_argument("--live", action="store_true",
                        help="the live benchmark: record the page's output and report its dropouts per minute")
    args = parser.parse_args()

    render = render_reference(args.pxm, args.work)
    if render is None:
        return exit_status("web: ")
    exchange = Exchange()
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), make_handler({"/web/": os.path.abspath(args.web), "/test/": here,
                                      "/xm/": os.path.join(here, "..", "..", "fuzz", "seeds", "xm_pack")}, exchange))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}"

    # 1. One pass through an OfflineAudioContext.
    print("== the worklet through an OfflineAudioContext", flush=True)
    frames = len(render) // FRAME_BYTES
    browser = Browser(f"{base}/test/offline_test.html?frames={frames}", args.work)
    name, value = exchange.wait("results", ["offline", "offline-failed"])
    browser.close()
    body, headers = value or (b"", {})
    if check(name == "offline", f"the offline page rendered ({body.decode() if name == 'offline-failed' else name})"):
        print(f"info  {frames} frames ({frames / RATE:.1f} s) rendered in {headers.get('x-render-ms')} ms", flush=True)
        check(headers.get("x-inexact") == "0", f"every float the worklet made is a 16-bit sample / 32768 "
              f"({headers.get('x-inexact')} are not)")
        check(headers.get("x-api-play") == "ok", f"createGlimmerfen()'s play(), position(), seek(), events(), levels() "
              f"and stop() in the browser ({headers.get('x-api-play')})")
        if body == render:
            check(True, f"the OfflineAudioContext render equals pxm render byte for byte ({frames} frames)")
        else:
            first = next((i for i in range(0, min(len(body), len(render)), FRAME_BYTES)
                          if body[i:i + FRAME_BYTES] != render[i:i + FRAME_BYTES]), None)
            check(False, f"the OfflineAudioContext render differs from pxm render: {len(body)} bytes against "
                  f"{len(render)}, first differing frame {None if first is None else first // FRAME_BYTES}")

    # 2. The page played live; with --live, recorded from the sink.
    print(f"== the page played live through the sound server{', recorded' if args.live else ''}", flush=True)
    capture = Capture(args.sink) if args.live else None
    play = f"?play_ms={BENCH_PLAY_MS}" if args.live else ""
    browser = Browser(f"{base}/web/index-under-test.html{play}", args.work)
    name, at = exchange.wait("events", ["playing", "failed"])
    if not check(name == "playing", "the page started playing on a click"):
        if capture:
            capture.stop()
        browser.close()
        print(exchange.results.get("live-failed", (b"",))[0].decode(), flush=True)
        return exit_status("web: ")
    pulse_log = PulseLog(args.pulse_log)
    underruns_at_click = pulse_log.underruns()
    cpu_before, cpu_t0 = thread_times(browser), time.monotonic()
    let_page_go_on(exchange, "playing")
    name, _ = exchange.wait("events", ["recorded", "failed"])
    cpu_after, cpu_t1 = thread_times(browser), time.monotonic()
    sink_latency = configured_sink_latency(args.sink)
    captured = capture.stop() if capture else b""
    underruns = pulse_log.underruns() - underruns_at_click
    let_page_go_on(exchange, "recorded")
    name, value = exchange.wait("results", ["live", "live-failed"])
    browser.close()
    body = value[0] if value else b""
    if not check(name == "live", f"the live page ran to its end{': ' + body.decode() if name == 'live-failed' else ''}"):
        return exit_status("web: ")
    result = json.loads(body)

    check(result["banner"].encode() == BANNER, "the page shows the banner the program prints")
    t = result["timings"]
    print(f"time  from the page's navigation: its script runs at {t['started']:.0f} ms, the wasm is compiled "
          f"at {t['compiled']:.0f} ms, the song loaded at {t['loaded']:.0f} ms, the audio context and worklet "
          f"ready at {t['prepared']:.0f} ms", flush=True)
    if capture:
        report_recording(result, render, captured, capture, exchange, sink_latency, underruns)
    else:
        print(f"info  not recorded (the live benchmark, --live, does); the server reported {underruns} "
              f"underrun(s) while the page played", flush=True)
    report_cpu(cpu_before, cpu_after, cpu_t1 - cpu_t0)
    check_page(args, result)
    return exit_status("web: ")


def report_recording(result, render, captured, capture, exchange, sink_latency, underruns):
    """The live benchmark: the recording against the render, as dropouts per minute, and
    position()'s answers against what was heard. Only a recording without the song fails."""
    verdict = Verdict(captured, render)
    if not check(bool(verdict.stretches), f"the recording of the page holds the song ({verdict.message})"):
        return
    seconds = verdict.frames / RATE
    dropouts = len(verdict.stretches) - 1
    print(f"bench the page's live output: {dropouts} dropout(s) in {seconds:.1f} s recorded, "
          f"{dropouts * 60 / seconds:.1f} per minute; the server logged {underruns} underrun(s)", flush=True)
    if dropouts:
        print(f"info  {verdict.message}", flush=True)

    origin = page_to_monotonic(exchange.pings)
    # Each answer is the mark of one chunk. Its time is the song's own clock, which adds each mixed
    # block's length rounded to a millisecond and so runs ahead of the frames (27 ms after 16 s
    # here); the chunk itself is judged, by the moment its end is due: the time of a mark that
    # kept step with the frames.
    lines = [((answer[2] + 1) * CHUNK_FRAMES * 1000 / RATE, origin + answer[0] / 1000)
             for answer in result["answers"] if answer[2] >= 0]
    drift = [answer[1] - (answer[2] + 1) * CHUNK_FRAMES * 1000 / RATE for answer in result["answers"] if answer[2] >= 0]
    if drift:
        print(f"info  the marks' time minus their chunk's end: {min(drift):.1f} .. {max(drift):.1f} ms", flush=True)
    attempt = Attempt(verdict, lines=lines, arrivals=capture.arrivals,
                      captured_frames=len(captured) // FRAME_BYTES, sink_latency=sink_latency)
    # Measured, not judged: what the position check says is reported, its verdict set aside.
    judged = len(failures)
    within = check_positions(attempt, what="the chunk whose mark position() gives")
    del failures[judged:]
    print(f"bench position() {'within' if within else 'NOT within'} one chunk of the audio heard "
          f"(up to the first dropout)", flush=True)
    # When the song's frame 0 was heard: capture frame `offset`, at the steady rate of the sink.
    lead = min(t - (n / FRAME_BYTES) / RATE for t, n in capture.arrivals)
    offset = verdict.stretches[0][2]
    first_sound = (lead + offset / RATE - origin) * 1000  # page ms
    print(f"time  the click at {result['clickAt']:.0f} ms (once the audio output was ready), the first sound "
          f"at {first_sound:.0f} ms: {first_sound - result['clickAt']:.0f} ms after the click", flush=True)


def check_page(args, result):
    """What the page showed while it played, after Stop, and for a module the loader refuses."""
    rows = [status for _, status in result["views"] if status.startswith("order")]
    check(len(rows) >= 10 * LIVE_SECONDS, f"the view's status line changed {len(rows)} times while playing")
    check("|" in result["patternText"] and len(result["patternText"].splitlines()) >= 9,
          "the view shows the pattern around the audible row")
    if rows:
        print(f"info  the view's status line at the end: {rows[-1]}", flush=True)
    bar = result["seekBar"]
    check(bar["present"] and 120000 <= bar["max"] <= 600000 and bar["before"] > 1000,
          f"the seek bar is there, as long as one pass ({bar['max']} ms), and moved with the music (at {bar['before']} ms)")
    if bar["present"]:
        after, heard, events = bar["positionAfter"], bar["heard"], bar["events"]
        # The song's own clock runs ahead of its frames, about 1.7 ms a second with this song.
        check(59900 < after["timeMs"] < 60500 and bar["moved"] is not None and heard["timeMs"] > 60500
              and heard["order"] >= after["order"],
              f"let go at 60 s, position() says {after} at once, then the song goes on from there "
              f"(bar at {bar['moved']} ms, position() {heard})")
        # A seek by time lands inside a row: the first events are of the next row, which may
        # begin the next order.
        check(len(events) == 2 and events[0]["type"] == "order" and events[1]["type"] == "row"
              and events[0]["order"] - after["order"] in (0, 1),
              f"the events heard after the seek begin with an order and a row: {events}")
    check(result["stoppedPosition"] == {"order": 0, "row": 0, "timeMs": 0}, "after Stop, position() is zero")
    check(result["replayed"], "Play after Stop plays the song again")
    status, message = loader_message(args.pxm, args.work, bytes([0x41] * 64))
    check(status != 0 and message != "", f"pxm refuses the broken module: {message}")
    reason = message.split(f"{os.path.join(args.work, 'broken.pxm')}: ", 1)[-1]
    check(not result["opened"] and result["errorShown"] and reason in result["errorText"],
          f"the page shows the loader's message for it: '{result['errorText']}'")
    check(result["songAfterError"] == "Glimmerfen Waltz 1905", "the page keeps its song after the refusal")
    xm = result["xm"]
    if check(xm is not None, "the page played again before the XMs"):
        check(xm["opened"] and xm["songName"] == "small.xm" and xm["playing"],
              f"an XM chosen while playing is packed and plays in place of the song ({xm})")
        check(not xm["refusedOpened"] and "amiga.xm: refused: Amiga frequency table" in xm["errorText"]
              and xm["songAfterError"] == "small.xm",
              f"an XM the packer refuses shows its message and the XM before plays on: '{xm['errorText']}'")
    drops = result["drops"]
    if check(drops is not None, "the page played again before the drops"):
        states = [c["state"] for c in drops["contexts"]]
        check(drops["songName"] == drops["last"] and drops["playing"] and states == ["running"],
              f"40 songs dropped in quick succession while playing: the last ({drops['songName']}) plays, "
              f"in the one audio context the page holds (contexts: {states})")
    states = [c["state"] for c in result["afterStop"]["contexts"]]
    check(not result["afterStop"]["playing"] and "running" not in states and len(states) <= 1,
          f"after Stop nothing plays (contexts: {states})")


if __name__ == "__main__":
    sys.exit(main())
