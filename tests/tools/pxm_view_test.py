#!/usr/bin/env python3
"""pxm play's full-screen view through a real terminal: tmux runs it, send-keys types, and
capture-pane reads the screen. The module is the tests' small XM (gf_write_test_xm): order 0
plays pattern 0 (8 rows with notes on both channels), order 1 the empty 64-row pattern 1,
order 2 pattern 0 again, order 3 the 256-row pattern 2; every row lasts 3 ticks at 140 BPM
(54 ms). SDL's dummy driver stands in for a sound card.

    python3 pxm_view_test.py PXM WRITE_TEST_XM
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

PXM = None
MODULE = None
WAIT = 60.0  # a guard against hanging only: each wait ends as soon as its screen shows

FIRST_ROWS = [
    "  0|C-4 01 30 F03|... .. .. ...|",
    "  1|... .. .. ...|F-2 02 .. ...|",
    "  2|=== .. .. ...|... .. .. ...|",
    "  3|... .. .. ...|... .. .. ...|",
    "  4|... .. .. ...|... .. 0F A20|",
    "  7|... .. .. ...|G-6 02 .. K00|",
]


class Terminal:
    """One tmux server of our own with one `width` x 30 window running `command` in sh."""

    def __init__(self, command, term="xterm-256color", width=100):
        self.socket = f"pxm-view-{os.getpid()}-{time.monotonic_ns()}"
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        env.pop("TMUX", None)
        # In a sanitizer build the sanitizer would take the fault signals before the program's
        # own handler, which is what gives the terminal back.
        sanitizer = (os.environ.get("ASAN_OPTIONS", "") +
                     ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0")
        self.tmux(["-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", "30",
                   f"env TERM={term} SDL_AUDIODRIVER=dummy ASAN_OPTIONS='{sanitizer}' {command}"], env=env)

    def tmux(self, args, env=None):
        return subprocess.run(["tmux", "-L", self.socket] + args, capture_output=True, text=True,
                              env=env, check=True).stdout

    def screen(self, escapes=False):
        return self.tmux(["capture-pane", "-p"] + (["-e"] if escapes else []))

    def send(self, *keys):
        self.tmux(["send-keys"] + list(keys))

    def alternate_on(self):
        return self.tmux(["display", "-p", "#{alternate_on}"]).strip() == "1"

    def program_pid(self):
        """The process the pane's shell runs in the foreground."""
        shell = self.tmux(["display", "-p", "#{pane_pid}"]).strip()
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            children = f.read().split()
        return int(children[0]) if children else None

    def wait_for(self, test, what):
        """Reads the screen until `test(screen)` holds; fails with the last screen otherwise."""
        deadline = time.monotonic() + WAIT
        while True:
            screen = self.screen()
            if test(screen):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError(f"the screen never showed {what}:\n{screen}")
            time.sleep(0.02)

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


def status(screen):
    """order, row, elapsed seconds and whether paused, from the view's status (its second line,
    and on a narrow terminal the third)."""
    lines = screen.splitlines()
    found = re.search(r"order +(\d+)/\d+ +pattern +\d+ +row +(\d+)/\d+ +(\d+):(\d+) /", lines[1])
    if not found:
        return None
    return (int(found.group(1)), int(found.group(2)), int(found.group(3)) * 60 + int(found.group(4)),
            "PAUSED" in lines[1] + lines[2])


def showing_order(order, paused=None):
    def test(screen):
        s = status(screen)
        return s is not None and s[0] == order and (paused is None or s[3] == paused)
    return test


def play(args="", module=None, width=100):
    # After the program: its status, then the terminal's mode, then cat, which echoes back
    # what is typed (the terminal itself echoes it first when echo is on).
    # The shell outlives a Ctrl-C (a trap of its own, which the program does not inherit).
    return Terminal(f"sh -c 'trap : INT; {PXM} play {args} {module or MODULE}; echo EXITED=$?; stty -a; exec cat'",
                    width=width)


def write_xm(name, orders, rows, speed, bpm):
    """An XM of `orders` orders of one empty `rows`-row pattern, no instruments."""
    path = os.path.join(os.path.dirname(MODULE), name)
    header = (b"Extended Module: " + b"view test".ljust(20, b"\0") + b"\x1a" + b"pxm_view_test".ljust(20, b"\0") +
              struct.pack("<H", 0x104) + struct.pack("<IHHHHHHHH", 276, orders, 0, 2, 1, 0, 1, speed, bpm) +
              bytes(256) + struct.pack("<IBHH", 9, 0, rows, 0))
    with open(path, "wb") as f:
        f.write(header)
    return path


class WithTerminal(unittest.TestCase):
    """A test that runs the program in self.terminal, closed at the end."""

    def setUp(self):
        self.terminal = None

    def tearDown(self):
        if self.terminal is not None:
            self.terminal.close()


class FullScreenView(WithTerminal):

    def test_first_screen_shows_the_first_rows_of_both_channels_the_first_highlighted(self):
        self.terminal = play("--paused")
        screen = self.terminal.wait_for(showing_order(0, paused=True), "order 0, paused")
        self.assertEqual(status(screen), (0, 0, 0, True))
        lines = screen.splitlines()
        self.assertIn(os.path.basename(MODULE), lines[0])
        self.assertRegex(lines[2], r"ch 1 +ch 2")
        for row in FIRST_ROWS:
            self.assertIn(row, lines)
        # Row 0 in reverse video, in the middle of the pattern area; the others not.
        coloured = self.terminal.screen(escapes=True).splitlines()
        highlighted = [i for i, line in enumerate(coloured) if re.match(r"\x1b\[[0-9;]*7[0-9;]*m", line)]
        self.assertEqual(len(highlighted), 1, "\n".join(coloured))
        self.assertIn("  0|C-4 01 30 F03|", coloured[highlighted[0]])
        self.assertEqual(highlighted[0], 5 + (30 - 5 - 1 - 1) // 2)
        self.assertTrue(self.terminal.alternate_on())
        self.terminal.send("q")
        self.terminal.wait_for(lambda s: "EXITED=0" in s, "the exit status 0")

    def test_seeking_pausing_and_resuming(self):
        self.terminal = play()
        # Order 0 plays by itself into order 1; the next order from there is order 2, which
        # would come by itself only after order 1's 64 rows (3.9 s of music).
        self.terminal.wait_for(showing_order(1), "order 1")
        self.terminal.send("Right")
        screen = self.terminal.wait_for(lambda s: status(s) is not None and status(s)[0] != 1, "a new order")
        self.assertEqual(status(screen)[0], 2, screen)
        self.assertLess(status(screen)[2], 3, "order 2 came from the key, not by itself")
        self.assertIn("  0|C-4 01 30 F03|... .. .. ...|", screen.splitlines())
        self.terminal.send("Left")
        self.terminal.wait_for(showing_order(1), "order 1 again")
        self.terminal.send("Right")
        self.terminal.wait_for(showing_order(2), "order 2 again")
        # Order 3, the long pattern, by itself: pausing there holds the row and the time.
        self.terminal.wait_for(showing_order(3), "order 3")
        self.terminal.send("Space")
        held = self.terminal.wait_for(showing_order(3, paused=True), "order 3, paused")
        time.sleep(1.0)  # what is tested: a second of pause
        self.assertEqual(self.terminal.screen(), held)
        self.terminal.send("Space")
        resumed = self.terminal.wait_for(lambda s: status(s) is not None and not status(s)[3], "the pause ended")
        row = status(resumed)[1]
        self.terminal.wait_for(lambda s: status(s) is not None and status(s)[1] != row, "the row moving on")
        self.terminal.send("Escape")
        self.terminal.wait_for(lambda s: "EXITED=0" in s, "the exit status 0")

    def test_keys_for_loop_volume_channels_and_help(self):
        self.terminal = play("--paused")
        self.terminal.wait_for(showing_order(0, paused=True), "order 0, paused")
        self.terminal.send("l")
        self.terminal.wait_for(lambda s: s.splitlines()[1].endswith("once  PAUSED"), "looping off")
        self.terminal.send("-")
        self.terminal.send("-")
        self.terminal.wait_for(lambda s: "vol  80%" in s, "the volume down by two steps")
        self.terminal.send("+")
        self.terminal.wait_for(lambda s: "vol  90%" in s, "the volume up a step")
        self.terminal.send("?")
        self.terminal.wait_for(lambda s: "space        pause / resume" in s and "q, Escape    quit" in s,
                               "the help")
        self.terminal.send("x")
        self.terminal.wait_for(lambda s: "space        pause" not in s and FIRST_ROWS[0] in s,
                               "the pattern back after the help")
        self.terminal.send("q")
        self.terminal.wait_for(lambda s: "EXITED=0" in s, "the exit status 0")

    def test_looping_off_ends_after_one_pass(self):
        self.terminal = play()
        self.terminal.wait_for(showing_order(1), "order 1")
        self.terminal.send("l")
        self.terminal.send("Right")
        self.terminal.send("Right")  # order 3, the last: its end is the end of the pass
        self.terminal.wait_for(showing_order(3), "order 3")
        self.terminal.wait_for(lambda s: "EXITED=0" in s, "the end after order 3's 256 rows")


class Header(WithTerminal):
    def test_status_fits_80_columns_with_every_figure_whole(self):
        self.terminal = play("--paused", width=80)
        self.terminal.wait_for(showing_order(0, paused=True), "order 0, paused")
        self.terminal.send("l")
        screen = self.terminal.wait_for(lambda s: "once" in s, "looping off")
        header = "\n".join(screen.splitlines()[1:3])
        for figure in ("vol 100%", "once", "PAUSED", "speed  3", "bpm 140"):
            self.assertIn(figure, header, screen)
        self.assertRegex(screen.splitlines()[3], r"ch 1 +ch 2", "the channels below the status")
        self.terminal.send("q")
        self.terminal.wait_for(lambda s: "EXITED=0" in s, "the exit status 0")

    def test_a_pass_longer_than_an_hour(self):
        # 6 orders of 256 rows of 31 ticks at 32 BPM (78 ms a tick): 62 minutes.
        module = write_xm("long.xm", orders=6, rows=256, speed=31, bpm=32)
        self.terminal = play("--paused", module=module)
        screen = self.terminal.wait_for(showing_order(0, paused=True), "order 0, paused")
        self.assertRegex(screen.splitlines()[1], r"00:00 / 1:0[12]:\d\d ", screen)
        self.terminal.send("q")
        self.terminal.wait_for(lambda s: "EXITED=0" in s, "the exit status 0")

    def test_looping_off_ends_a_pass_shorter_than_what_is_queued(self):
        # 10 rows of one tick at 255 BPM: 98 ms, less than the ring and the server hold.
        module = write_xm("short.xm", orders=1, rows=10, speed=1, bpm=255)
        self.terminal = play(module=module)
        self.terminal.wait_for(showing_order(0), "order 0")
        self.terminal.send("l")
        self.terminal.wait_for(lambda s: "EXITED=0" in s, "the end of a pass")


class TerminalRestored(unittest.TestCase):
    def check_restored(self, terminal, exited):
        screen = terminal.wait_for(lambda s: "EXITED=" in s and "icanon" in s[s.index("EXITED="):],
                                   "the program's end and the terminal's mode")
        self.assertIn(f"EXITED={exited}", screen)
        self.assertFalse(terminal.alternate_on(), "the alternate screen is left")
        modes = screen[screen.index("EXITED="):]
        self.assertRegex(modes, r"(^|\s)icanon(\s|$)")
        self.assertRegex(modes, r"(^|\s)echo(\s|$)")
        terminal.send("typed-back", "Enter")
        # Once echoed by the terminal, once more by cat.
        terminal.wait_for(lambda s: s.count("typed-back") == 2, "typing echoed again")

    def test_each_way_out_restores_the_terminal(self):
        ways = [("q", None, 0), ("Escape", None, 0), ("C-c", None, 0), (None, signal.SIGTERM, 0)]
        # Every other signal that ends a process by default: it dies of it, the terminal restored.
        for sig in (signal.SIGSEGV, signal.SIGHUP, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGPIPE,
                    signal.SIGXCPU, signal.SIGVTALRM, signal.SIGPROF, signal.SIGRTMIN):
            ways.append((None, sig, 128 + sig))
        for key, sig, exited in ways:
            with self.subTest(key=key, signal=sig):
                terminal = play("--paused")
                try:
                    terminal.wait_for(showing_order(0, paused=True), "the view")
                    self.assertTrue(terminal.alternate_on())
                    if key is not None:
                        terminal.send(key)
                    else:
                        os.kill(terminal.program_pid(), sig)
                    self.check_restored(terminal, exited)
                finally:
                    terminal.close()


class WithoutTheView(unittest.TestCase):
    def test_status_line_without_a_usable_terminal_or_when_asked(self):
        runs = [("TERM=dumb", f"{PXM} play {MODULE}", "xterm-256color"),
                ("--no-view", f"{PXM} play --no-view {MODULE}", "xterm-256color"),
                ("a pipe", f"{PXM} play {MODULE} | cat", "xterm-256color")]
        for label, command, term in runs:
            with self.subTest(label):
                if label == "TERM=dumb":
                    command, term = f"{PXM} play {MODULE}", "dumb"
                terminal = Terminal(f"sh -c '{command}; echo EXITED=$?; exec cat'", term=term)
                try:
                    screen = terminal.wait_for(lambda s: re.search(r"order +\d+/4 +pattern +\d+ row", s),
                                               "the status line")
                    self.assertIn("Playing", screen)
                    self.assertFalse(terminal.alternate_on())
                    terminal.send("q")
                    terminal.wait_for(lambda s: "EXITED=" in s, "the end")
                finally:
                    terminal.close()


if __name__ == "__main__":
    PXM = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="pxm-view-")
    MODULE = os.path.join(work, "small.xm")
    subprocess.run([sys.argv[2], MODULE], check=True)
    try:
        unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
    finally:
        shutil.rmtree(work)
