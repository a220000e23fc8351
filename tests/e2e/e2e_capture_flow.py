#!/usr/bin/python3
"""Drives the real program under Xvfb: the three hotkeys, a dragged region, Escape, an upload to
the local HTTP test server, the clipboard contents and a clean SIGTERM exit.

Usage (inside tests/harness/run-test --display --keyring): e2e_capture_flow.py FOLVANE_BINARY
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from desktop import clipboard_text, drag, run  # noqa: E402
from processes import start_upload_server, wait_for  # noqa: E402

BINARY = sys.argv[1]
DATA = os.path.join(os.environ["XDG_DATA_HOME"], "Folvane")
SCREEN = (1280, 800)



def png_size(data):
    if len(data) < 24 or data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", data[16:24])


def clipboard_png():
    r = run("xclip", "-selection", "clipboard", "-t", "image/png", "-o")
    return r.stdout if r.returncode == 0 else b""


def editor_windows():
    r = run("xdotool", "search", "--onlyvisible", "--name", r"^Folvane [0-9][0-9]:[0-9][0-9]:[0-9][0-9]$")
    return set(r.stdout.split())


def fullscreen_overlay_shown():
    """The selector is a visible window covering the whole screen."""
    r = run("xdotool", "search", "--onlyvisible", "--class", "folvane")
    for wid in r.stdout.split():
        g = run("xdotool", "getwindowgeometry", wid).stdout.decode()
        if "Geometry: %dx%d" % SCREEN in g:
            return True
    return False


def close_editors():
    for wid in editor_windows():
        run("xdotool", "windowclose", wid)
    wait_for(lambda: not editor_windows(), what="editor windows to close")


class CaptureFlow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.upload_dir = tempfile.mkdtemp()
        cls.server = start_upload_server(cls.upload_dir, DATA)
        run("xsetroot", "-solid", "#12ab34")
        # A tray host, so the tray icon has somewhere to live (the flow does not depend on it).
        cls.trayer = None
        if shutil.which("trayer"):
            cls.trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                           "--height", "32", "--SetDockType", "true", "--expand", "false"],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.0)
        cls.stderr = tempfile.TemporaryFile()
        cls.app = subprocess.Popen([BINARY], stdout=subprocess.DEVNULL, stderr=cls.stderr)
        # The hotkeys are grabbed once the listener runs; give start-up a moment.
        time.sleep(2.0)
        assert cls.app.poll() is None, "folvane exited at start-up"

    @classmethod
    def tearDownClass(cls):
        for p in (cls.app, cls.trayer, cls.server):
            if p and p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(cls.upload_dir, ignore_errors=True)

    def setUp(self):
        self.assertIsNone(self.app.poll(), "folvane is not running")

    def tearDown(self):
        if self.app.poll() is None:
            close_editors()

    def test_1_region_hotkey_opens_editor_and_copies_the_region(self):
        run("xdotool", "key", "ctrl+alt+5")
        wait_for(fullscreen_overlay_shown, what="the region overlay")
        drag(100, 120, 300, 270)
        wait_for(editor_windows, what="an editor window")
        clip = wait_for(lambda: png_size(clipboard_png()), what="an image on the clipboard")
        # Qt's rectangle between two points includes both end pixels.
        self.assertEqual(clip, (201, 151))
        shot_dir = os.environ.get("FOLVANE_SHOT_DIR")
        if shot_dir:
            run("import", "-window", "root", os.path.join(shot_dir, "e2e-region-editor.png"))

    def test_2_escape_leaves_no_window_and_the_clipboard_unchanged(self):
        before = clipboard_png()
        run("xdotool", "key", "ctrl+alt+5")
        wait_for(fullscreen_overlay_shown, what="the region overlay")
        run("xdotool", "key", "Escape")
        wait_for(lambda: not fullscreen_overlay_shown(), what="the overlay to close")
        time.sleep(0.5)
        self.assertEqual(editor_windows(), set())
        self.assertEqual(clipboard_png(), before)

    def test_3_fullscreen_hotkey_opens_the_whole_desktop(self):
        run("xdotool", "key", "ctrl+alt+6")
        wait_for(editor_windows, what="a full-screen editor")
        clip = wait_for(lambda: png_size(clipboard_png()) == SCREEN, what="the whole screen on the clipboard")
        self.assertTrue(clip)

    def test_4_upload_hotkey_uploads_and_puts_the_url_on_the_clipboard(self):
        run("xdotool", "key", "ctrl+alt+7")
        wait_for(fullscreen_overlay_shown, what="the region overlay")
        drag(400, 300, 480, 360)
        wait_for(editor_windows, what="an editor window")
        stored = wait_for(lambda: [n for n in os.listdir(self.upload_dir) if n.startswith("fv_")], timeout=15,
                          what="the uploaded file on the server")
        self.assertEqual(len(stored), 1)
        name = stored[0]
        self.assertRegex(name, r"^fv_[A-Za-z0-9]{10}\.png$")
        with open(os.path.join(self.upload_dir, name), "rb") as f:
            self.assertEqual(png_size(f.read()), (81, 61))
        url = wait_for(lambda: clipboard_text().startswith("http") and clipboard_text(), timeout=10,
                       what="the URL on the clipboard")
        self.assertEqual(url, "http://files.test/" + name)

    def test_5_sigterm_quits_cleanly(self):
        self.app.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.wait(timeout=10), 0)
        self.stderr.seek(0)
        log_path = os.path.join(DATA, "folvane.log")
        log = ""
        if os.path.exists(log_path):
            with open(log_path) as f:
                log = f.read()
        self.assertNotIn("Failed to register global hotkeys", log)
        self.assertNotIn("CRITICAL", log)
        self.assertNotIn("INFO", log)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
