#!/usr/bin/env python3
"""One tray program per user, and commands that reach it.

Runs the real folvane binary on a private X display (inside tests/harness/run-test --display):
a second start leaves the first running, `folvane region` shows the overlay of the running
instance, a socket left by a killed instance is replaced, a command with no instance running
starts one, unknown requests are ignored and logged, and only the socket's owner can connect.
One instance per display: a second X display gets a tray program of its own, and a command
reaches the one on its display.  A command that reports failure because the tray program was
too busy to answer leaves no capture behind.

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



def socket_for(display):
    """The instance socket of an X display, as the program names it (":5.0" -> "folvane-_5.socket")."""
    host, _, rest = display.rpartition(":")
    number = rest.split(".")[0]
    name = "".join(c if c.isascii() and (c.isalnum() or c == "-") else "_" for c in host + ":" + number)
    return os.path.join(RUNTIME, "folvane-%s.socket" % name)


SOCKET = socket_for(os.environ["DISPLAY"])
LOG = os.path.join(os.environ["XDG_DATA_HOME"], "Folvane", "folvane.log")
SCREEN = (1280, 800)


def run(*args, timeout=20):
    return subprocess.run(list(args), capture_output=True, timeout=timeout, text=True)


def request(message, timeout=5.0, confirm=True):
    """Sends one request line; gives the instance's answer line.  An "ok" is confirmed with "go"
    (the instance acts only then) unless confirm is False."""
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
        answer = data.decode().strip()
        if answer == "ok" and confirm:
            s.sendall(b"go\n")
        return answer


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


def on_display(display):
    env = dict(os.environ)
    env["DISPLAY"] = display
    return env


def overlay_shown(display=None, screen=SCREEN):
    """The region selector: a visible window of this program covering the whole screen."""
    env = on_display(display or os.environ["DISPLAY"])
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "folvane"], capture_output=True,
                       text=True, timeout=20, env=env)
    for wid in r.stdout.split():
        geometry = subprocess.run(["xdotool", "getwindowgeometry", wid], capture_output=True, text=True,
                                  timeout=20, env=env).stdout
        if "Geometry: %dx%d" % screen in geometry:
            return True
    return False


def editor_shown(display=None):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", r"^Folvane [0-9][0-9]:[0-9][0-9]:[0-9][0-9]$"],
                       capture_output=True, text=True, timeout=20, env=on_display(display or os.environ["DISPLAY"]))
    return bool(r.stdout.split())


def tray_pids():
    return _tray_pids(BINARY, RUNTIME)


def stop_trays():
    for pid in tray_pids():
        os.kill(pid, signal.SIGTERM)
    wait_for(lambda: not tray_pids(), what="the tray programs to end")


STARTED = []  # tray programs started by the test, reaped in tearDown


def start_xvfb(size):
    """A second X display for the test: (process, ":N")."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % size,
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    assert number, "Xvfb did not start"
    return xvfb, ":" + number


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

    def test_commands_for_the_running_instance_load_no_gui_library(self):
        """A command the running tray program carries out starts without Qt's GUI, the uploads or
        OCR: the dynamic loader's own account (LD_DEBUG) names every library the command
        loaded.  The tray program still does the work."""
        start_tray()
        out = os.path.join(RUNTIME, "quick.png")
        cases = [
            ("region", ["region"], lambda: wait_for(overlay_shown, what="the region overlay")),
            ("capture -o", ["capture", "-o", out], lambda: self.assertTrue(os.path.getsize(out) > 0)),
        ]
        for name, args, done in cases:
            with self.subTest(name):
                env = dict(os.environ, LD_DEBUG="files")
                r = subprocess.run([BINARY] + args, capture_output=True, text=True, timeout=20, env=env)
                self.assertEqual(r.returncode, 0, r.stderr[-2000:])
                loaded = {line.split("file=")[1].split()[0] for line in r.stderr.splitlines()
                          if "file=" in line and ("needed by" in line or "dynamically loaded by" in line)}
                self.assertTrue(any("libQt6Core" in f for f in loaded), "no account of the loaded libraries")
                for library in ("libQt6Gui", "libQt6Widgets", "libtesseract", "libcurl", "libssh"):
                    self.assertFalse([f for f in loaded if library in f], library + " was loaded")
                done()
                if overlay_shown():
                    run("xdotool", "key", "Escape")
                    wait_for(lambda: not overlay_shown(), what="the overlay to close")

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
        # The tray programs the other commands started find the first one and leave; they may
        # still be on their way out when the commands are done.
        wait_for(lambda: len(tray_pids()) == 1, what="the extra tray programs to leave")
        self.assertTrue(answers())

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

    def test_a_request_confirmed_late_is_still_carried_out(self):
        start_tray()
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(5)
            s.connect(SOCKET)
            s.sendall(b"region\n")
            self.assertEqual(s.recv(100), b"ok\n")
            self.assertFalse(overlay_shown())  # nothing happens before the confirmation
            s.sendall(b"go\n")
        wait_for(overlay_shown, what="the overlay after the confirmation")

    def test_an_unconfirmed_request_is_dropped(self):
        start_tray()
        self.assertEqual(request(b"region\n", confirm=False), "ok")
        wait_for(lambda: "Dropped a request whose sender stopped waiting for the answer: region" in read_log(),
                 what="the log entry for the dropped request")
        self.assertFalse(overlay_shown())

    def test_busy_tray_program_failure_means_no_capture(self):
        """The tray program stopped for longer than the command waits: the command fails, and the
        request it gave up on is not carried out when the tray program runs again."""
        app = start_tray()
        os.kill(app.pid, signal.SIGSTOP)
        try:
            started = time.monotonic()
            r = run(BINARY, "region")
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("did not answer", r.stderr)
            self.assertIn("withdrawn", r.stderr)
            time.sleep(max(0.0, 6 - (time.monotonic() - started)))
        finally:
            os.kill(app.pid, signal.SIGCONT)
        wait_for(lambda: "Dropped a request whose sender stopped waiting for the answer: region" in read_log(),
                 what="the tray program to read the late request")
        self.assertFalse(overlay_shown())
        # A request that gets its answer in time is carried out, and reported as such.
        r = run(BINARY, "region")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        wait_for(overlay_shown, what="the overlay of the answered request")

    def test_busy_tray_program_that_answers_in_time(self):
        app = start_tray()
        os.kill(app.pid, signal.SIGSTOP)
        command = subprocess.Popen([BINARY, "region"], stderr=subprocess.PIPE, text=True)
        try:
            time.sleep(1)
        finally:
            os.kill(app.pid, signal.SIGCONT)
        self.assertEqual(command.wait(timeout=20), 0, command.stderr.read())
        command.stderr.close()
        wait_for(overlay_shown, what="the overlay")

    def test_each_display_has_its_own_instance(self):
        size = (800, 600)
        xvfb, display = start_xvfb(size)
        try:
            first = start_tray()
            second = subprocess.Popen([BINARY], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                      env=on_display(display))
            STARTED.append(second)
            wait_for(lambda: os.path.exists(socket_for(display)) or second.poll() is not None,
                     what="the second display's tray program to listen")
            self.assertIsNone(second.poll(), "the tray program on a second display did not stay")
            self.assertEqual(sorted(tray_pids()), sorted([first.pid, second.pid]))
            # A command on the second display captures that display, through its own instance.
            r = subprocess.run([BINARY, "region"], capture_output=True, text=True, timeout=20,
                               env=on_display(display))
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            wait_for(lambda: overlay_shown(display, size), what="the overlay on the second display")
            self.assertFalse(overlay_shown())
            # And -display names the display as DISPLAY does.
            r = run(BINARY, "-display", display, "fullscreen")
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            wait_for(lambda: editor_shown(display), what="the editor on the second display")
            self.assertFalse(editor_shown())
            self.assertEqual(sorted(tray_pids()), sorted([first.pid, second.pid]))
            second.terminate()
            second.wait(timeout=10)
        finally:
            xvfb.terminate()
            xvfb.wait(timeout=10)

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
