#!/usr/bin/env python3
"""Output files of glimmerfen --wav, pxm render and pxm pack: whole or not there at all. A
signal in the middle of a long write leaves neither the target nor a temporary (nor touches a
file the target would have replaced); --wav into a pipe gives the same WAV as into a file; pxm
render into a pipe is refused before anything is written.

    python3 interrupted_write_test.py GLIMMERFEN PXM WRITE_TEST_XM
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

GLIMMERFEN = PXM = WRITE_TEST_XM = None
WAIT = 60.0  # a guard against hanging only: each wait ends as soon as what it waits for shows


def wait_until(test, what):
    deadline = time.monotonic() + WAIT
    while not test():
        if time.monotonic() > deadline:
            raise AssertionError(f"never saw {what}")
        time.sleep(0.01)


def folder_bytes(folder):
    total = 0
    for name in os.listdir(folder):
        try:
            total += os.path.getsize(os.path.join(folder, name))
        except FileNotFoundError:
            pass
    return total


def wav_frames(data):
    """The frames the header of a canonical 44-byte WAV says, and those that follow it."""
    return int.from_bytes(data[40:44], "little") // 4, (len(data) - 44) // 4


class Interrupted(unittest.TestCase):
    def run_and_stop(self, command, folder, sig):
        # As a shell starts it: the signals at their defaults.
        process = subprocess.Popen(command, cwd=folder, stdout=subprocess.DEVNULL, restore_signals=True)
        try:
            # Its progress: the file it writes, growing past a megabyte.
            wait_until(lambda: folder_bytes(folder) > 1 << 20 or process.poll() is not None, "the output growing")
            self.assertIsNone(process.poll(), "ended before the signal")
            process.send_signal(sig)
            process.wait(WAIT)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.assertEqual(process.returncode, -sig)

    def test_a_signal_mid_write_leaves_nothing(self):
        commands = [
            ("glimmerfen --wav", [GLIMMERFEN, "--wav", "out.wav", "--seconds", "21600"], "out.wav"),
            ("pxm render, RF64", [PXM, "render", "-o", "out.wav", "--seconds", "86400"], "out.wav"),
            ("pxm render, FLAC", [PXM, "render", "-o", "out.flac", "--seconds", "86400"], "out.flac"),
        ]
        for label, command, target in commands:
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(label, signal=sig.name), tempfile.TemporaryDirectory() as folder:
                    self.run_and_stop(command, folder, sig)
                    self.assertEqual(os.listdir(folder), [])

    def test_a_signal_mid_write_leaves_the_file_it_would_replace(self):
        with tempfile.TemporaryDirectory() as folder:
            old = os.path.join(folder, "out.wav")
            with open(old, "wb") as f:
                f.write(b"an earlier render")
            self.run_and_stop([GLIMMERFEN, "--wav", "out.wav", "--seconds", "21600"], folder, signal.SIGTERM)
            self.assertEqual(os.listdir(folder), ["out.wav"])
            with open(old, "rb") as f:
                self.assertEqual(f.read(), b"an earlier render")


class IntoAPipe(unittest.TestCase):
    def test_wav_into_a_pipe_equals_the_file(self):
        for length in (["--seconds", "2.5"], []):  # a given length, and one pass
            with self.subTest(length=length), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "file.wav")
                subprocess.run([GLIMMERFEN, "--wav", path] + length, check=True)
                piped = subprocess.run(f"'{GLIMMERFEN}' --wav /dev/stdout {' '.join(length)} | cat", shell=True,
                                       capture_output=True, check=True)
                self.assertEqual(piped.stderr, b"")
                with open(path, "rb") as f:
                    whole = f.read()
                self.assertEqual(piped.stdout, whole)
                said, follow = wav_frames(piped.stdout)
                self.assertEqual(said, follow)
                self.assertGreater(said, 44100)

    def test_pxm_render_into_a_pipe_is_refused_before_writing(self):
        # The format comes from the name: a link named for it leads to the pipe.
        for name in ("out.wav", "out.flac"):
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                link = os.path.join(folder, name)
                os.symlink("/dev/stdout", link)
                result = subprocess.run(f"'{PXM}' render -o '{link}' --seconds 1 | wc -c", shell=True,
                                        capture_output=True, text=True)
                self.assertEqual(result.stdout.strip(), "0", result.stderr)
                self.assertIn("cannot seek", result.stderr)
                self.assertNotIn("Illegal seek", result.stderr)
                self.assertEqual(os.listdir(folder), [name])


class ThroughALink(unittest.TestCase):
    def test_a_link_is_written_where_it_leads_and_stays_a_link(self):
        # A link to a file, and one to the standard output redirected to a file (as /dev/stdout
        # is): the file gets the song, the link is not replaced by it.
        for to_stdout in (False, True):
            with self.subTest(to_stdout=to_stdout), tempfile.TemporaryDirectory() as folder:
                target = os.path.join(folder, "target.wav")
                link = os.path.join(folder, "link.wav")
                os.symlink("/proc/self/fd/1" if to_stdout else target, link)
                with open(target, "wb") as out:
                    subprocess.run([GLIMMERFEN, "--wav", link, "--seconds", "1"], stdout=out, check=True)
                self.assertTrue(os.path.islink(link))
                with open(target, "rb") as f:
                    said, follow = wav_frames(f.read())
                self.assertEqual((said, follow), (44100, 44100))
                self.assertEqual(sorted(os.listdir(folder)), ["link.wav", "target.wav"])


def limit_file_size():
    import resource
    resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))


class FailedWrite(unittest.TestCase):
    def test_a_failed_write_keeps_the_file_it_would_replace(self):
        with tempfile.TemporaryDirectory() as folder:
            xm = os.path.join(folder, "song.xm")
            subprocess.run([WRITE_TEST_XM, xm], check=True)
            commands = [
                ("glimmerfen --wav", [GLIMMERFEN, "--wav", "out", "--seconds", "1"]),
                ("pxm render", [PXM, "render", xm, "-o", "out.wav", "--seconds", "1"]),
                ("pxm pack", [PXM, "pack", xm, "-o", "out"]),
            ]
            for label, command in commands:
                with self.subTest(label):
                    target = os.path.join(folder, command[command.index("-o") + 1] if "-o" in command else "out")
                    with open(target, "wb") as f:
                        f.write(b"an earlier file")
                    # Past 1 KB the writes fail (EFBIG): the new file cannot come out whole.
                    result = subprocess.run(command, cwd=folder, capture_output=True, text=True,
                                            preexec_fn=limit_file_size)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn("File too large", result.stderr)
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), b"an earlier file")
                    self.assertEqual(sorted(os.listdir(folder)), sorted(["song.xm", os.path.basename(target)]))
                    os.remove(target)


if __name__ == "__main__":
    GLIMMERFEN, PXM, WRITE_TEST_XM = (os.path.abspath(p) for p in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
