#!/usr/bin/env python3
"""One tray program per user, and commands that reach it.

Runs the real folvane binary on a private X display (inside tests/harness/run-test --display):
a second start leaves the first running, `folvane region` shows the overlay of the running
instance, a socket left by a killed instance is replaced, a command with no instance running
starts one, unknown requests are ignored and logged, and only the socket's owner can connect.

Usage: cli_instance.py FOLVANE_BINARY
"""
import os
import signal
import socket
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from processes import wait_for, tray_pids as _tray_pids  # noqa: E402

BINARY = sys.argv.pop(1)
RUNTIME = os.environ["XDG_RUNTIME_DIR"]
SOCKET = os.path.join(RUNTIME, "folvane.socket")
LOG = os.path.join(os.environ["XDG_DATA_HOME"], "Folvane", "folvane.log")
SCREEN = (1280, 800)


def run(*args, timeout=20):
    return subprocess.run(list(args), capture_output=True, timeout=timeout, text=True)


def request(message, timeout=5.0):
    """Sends one request line; gives the instance's answer line."""
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(timeout)
        s.connect(SOCKET)
        s.sendall(message)
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(100)
            if not chunk:
                break
            data += chunk
        return data.decode().strip()


def answers():
    try:
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(SOCKET)
        return True
    except OSError:
        return False


def read_log():
    try:
        with open(LOG) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def overlay_shown():
    """The region selector: a visible window of this program covering the whole screen."""
    r = run("xdotool", "search", "--onlyvisible", "--class", "folvane")
    for wid in r.stdout.split():
        if "Geometry: %dx%d" % SCREEN in run("xdotool", "getwindowgeometry", wid).stdout:
            return True
    return False


def editor_shown():
    r = run("xdotool", "search", "--onlyvisible", "--name", r"^Folvane [0-9][0-9]:[0-9][0-9]:[0-9][0-9]$")
    return bool(r.stdout.split())


def tray_pids():
    return _tray_pids(BINARY, RUNTIME)


def stop_trays():
    for pid in tray_pids():
        os.kill(pid, signal.SIGTERM)
    wait_for(lambda: not tray_pids(), what="the tray programs to end")


STARTED = []  # tray programs started by the test, reaped in tearDown


def start_tray():
    app = subprocess.Popen([BINARY], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    STARTED.append(app)
    wait_for(lambda: answers() or app.poll() is not None, what="the tray program to listen")
    assert app.poll() is None, "folvane ended at start-up: " + app.stderr.read()
    return app


class SingleInstance(unittest.TestCase):
    def tearDown(self):
        for wid in run("xdotool", "search", "--onlyvisible", "--class", "folvane").stdout.split():
            run("xdotool", "windowclose", wid)
        stop_trays()
        while STARTED:
            app = STARTED.pop()
            app.wait(timeout=10)
            app.stderr.close()

    def test_second_start_leaves_and_the_first_keeps_running(self):
        first = start_tray()
        second = run(BINARY)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIn("Folvane is already running.", second.stderr)
        self.assertIsNone(first.poll())
        self.assertEqual(tray_pids(), [first.pid])
        self.assertEqual(request(b"region\n"), "ok")  # the first one still serves

    def test_region_command_shows_the_overlay_of_the_running_instance(self):
        app = start_tray()
        r = run(BINARY, "region")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
        wait_for(overlay_shown, what="the region overlay")
        self.assertEqual(tray_pids(), [app.pid])

    def test_fullscreen_command_starts_the_tray_program_when_none_runs(self):
        self.assertFalse(answers())
        started = time.monotonic()
        r = run(BINARY, "fullscreen")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        wait_for(editor_shown, what="the full-screen editor")
        self.assertEqual(len(tray_pids()), 1)
        self.assertLess(time.monotonic() - started, 15)
        # Its standard streams were closed, so start-up sent them to the log file.
        pid = tray_pids()[0]
        self.assertEqual(os.path.realpath("/proc/%d/fd/2" % pid), os.path.realpath(LOG))

    def test_command_without_instance_or_display_fails_plainly(self):
        env = dict(os.environ)
        del env["DISPLAY"]
        r = subprocess.run([BINARY, "upload-region"], capture_output=True, text=True, timeout=20, env=env)
        self.assertEqual(r.returncode, 1)
        self.assertIn("Folvane is not running and cannot start: No display", r.stderr)
        self.assertEqual(tray_pids(), [])

    def test_commands_started_together_share_one_instance(self):
        runs = [subprocess.Popen([BINARY, "region"], stderr=subprocess.PIPE, text=True) for _ in range(3)]
        for p in runs:
            self.assertEqual(p.wait(timeout=30), 0, p.stderr.read())
            p.stderr.close()
        self.assertEqual(len(tray_pids()), 1)

    def test_socket_left_by_a_killed_instance_is_replaced(self):
        app = start_tray()
        app.kill()
        app.wait()
        self.assertTrue(stat.S_ISSOCK(os.stat(SOCKET).st_mode))  # left behind
        self.assertFalse(answers())
        replacement = start_tray()
        self.assertEqual(request(b"fullscreen\n"), "ok")
        wait_for(editor_shown, what="the editor of the new instance")
        self.assertEqual(tray_pids(), [replacement.pid])

    def test_unknown_requests_are_ignored_and_logged(self):
        start_tray()
        cases = [
            (b"quit\n", "quit"),
            (b"upload-region\n", "upload-region"),
            (b"copy \x01evil\n", "copy \\x01evil"),
            (b"region extra\n", "region extra"),
            (b"x" * 5000, "xxxxxxxx"),  # no line end, over the size limit
        ]
        for message, shown in cases:
            with self.subTest(message=message[:20]):
                if len(message) < 4096:
                    self.assertEqual(request(message), "unknown")
                else:
                    with socket.socket(socket.AF_UNIX) as s:
                        s.settimeout(5)
                        s.connect(SOCKET)
                        s.sendall(message)
                        self.assertEqual(s.recv(100), b"")  # dropped without an answer
                wait_for(lambda: shown in read_log(), what="the log entry for " + shown)
        self.assertFalse(overlay_shown())
        self.assertEqual(request(b"region\n"), "ok")
        wait_for(overlay_shown, what="the overlay after the unknown requests")

    def test_copy_request_puts_the_text_on_the_clipboard(self):
        start_tray()
        self.assertEqual(request("copy https://files.test/fv_ä.png\n".encode()), "ok")
        wait_for(lambda: run("xclip", "-selection", "clipboard", "-o").stdout == "https://files.test/fv_ä.png",
                 what="the text on the clipboard")

    def test_only_the_owner_can_connect(self):
        start_tray()
        st = os.stat(SOCKET)
        self.assertTrue(stat.S_ISSOCK(st.st_mode))
        self.assertEqual(st.st_uid, os.getuid())
        self.assertEqual(stat.S_IMODE(st.st_mode) & 0o077, 0, oct(st.st_mode))
        self.assertEqual(stat.S_IMODE(os.stat(RUNTIME).st_mode) & 0o077, 0)
        if os.getuid() != 0:
            self.skipTest("connecting as another user needs root")
        # Let everybody through the folder, so that only the socket's own bits stand in the way.
        os.chmod(RUNTIME, 0o711)
        try:
            probe = ("import socket,sys\ns=socket.socket(socket.AF_UNIX)\n"
                     "try:\n s.connect(sys.argv[1])\nexcept PermissionError:\n sys.exit(3)\nsys.exit(0)\n")
            r = run("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                    sys.executable, "-c", probe, SOCKET)
            self.assertEqual(r.returncode, 3, r.stderr)
        finally:
            os.chmod(RUNTIME, 0o700)
        self.assertTrue(answers())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
