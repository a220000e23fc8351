#!/usr/bin/python3
"""Drives the real program in a headless sway session with the desktop portal (inside
tests/harness/wayland-session): `folvane region` through the running tray program, the overlay,
a drag of the harness's virtual pointer, the editor, the clipboard read with wl-paste and compared
with the screen as wl-test-tool's own screencopy reads it; the full screen; a region uploaded to
the local HTTP test server with the URL on the clipboard; a portal that refuses; `upload --copy`;
`capture -o`; SIGTERM.

Usage: e2e_wayland_flow.py FOLVANE_BINARY
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from processes import start_upload_server, wait_for  # noqa: E402
from pictures import write_pattern_png, rgb_pixels, crop  # noqa: E402

BINARY = sys.argv[1]
# This flow is the portal's: on sway the program would otherwise read the screen through the
# compositor's screencopy (e2e_wayland_outputs.py covers that path).
os.environ["FOLVANE_CAPTURE_BACKEND"] = "portal"
DATA = os.path.join(os.environ["XDG_DATA_HOME"], "Folvane")
TOOL = os.environ["WL_TEST_TOOL"]
SCREEN = (1920, 1080)
EDITOR_TITLE = re.compile(r"^Folvane [0-9][0-9]:[0-9][0-9]:[0-9][0-9]$")


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, timeout=30, **kw)


def clipboard(mime):
    r = run("wl-paste", "--no-newline", "--type", mime)
    return r.stdout if r.returncode == 0 else b""


def windows():
    """(name, app_id, rect) of every window sway shows."""
    tree = json.loads(run("swaymsg", "-t", "get_tree", "-r").stdout or b"{}")
    found = []

    def walk(node):
        if node.get("pid") and node.get("visible", True):
            r = node["rect"]
            found.append((node.get("name") or "", node.get("app_id") or "", (r["x"], r["y"], r["width"], r["height"])))
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    walk(tree)
    return found


def editors():
    return [w for w in windows() if EDITOR_TITLE.match(w[0])]


def overlay_shown():
    return any(w[2] == (0, 0) + SCREEN and not EDITOR_TITLE.match(w[0]) for w in windows())


def folvane(*args):
    return run(BINARY, *args)


class WaylandFlow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.upload_dir = os.path.join(cls.tmp, "uploads")
        os.makedirs(cls.upload_dir)
        pattern = os.path.join(cls.tmp, "pattern.png")
        write_pattern_png(pattern, *SCREEN)
        assert run("swaymsg", "output * bg %s fill" % pattern).returncode == 0
        cls.server = start_upload_server(cls.upload_dir, DATA)
        # The desktop as the compositor shows it, read by another client than the portal's.
        # swaybg draws the pattern a moment after the command.
        shot = os.path.join(cls.tmp, "screen.png")

        def screen_shows_pattern():
            if run(TOOL, "capture", shot).returncode != 0:
                return None
            with open(shot, "rb") as f:
                pixels = rgb_pixels(f.read())
            corners = [crop(pixels, x, y, 1, 1) for x, y in ((5, 7), (700, 300))]
            return pixels if corners == [bytes((5, 7, 0)), bytes((700 & 255, 300 & 255, 2 << 4 | 1))] else None

        cls.screen = wait_for(screen_shows_pattern, timeout=20, what="the pattern on the screen")
        assert cls.screen[:2] == SCREEN, cls.screen[:2]
        cls.stderr = tempfile.TemporaryFile()
        cls.app = subprocess.Popen([BINARY], stdout=subprocess.DEVNULL, stderr=cls.stderr)
        time.sleep(2.0)
        assert cls.app.poll() is None, "folvane exited at start-up"

    @classmethod
    def tearDownClass(cls):
        for p in (cls.app, cls.server):
            if p and p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertIsNone(self.app.poll(), "folvane is not running")

    def tearDown(self):
        if self.app.poll() is None:
            for _ in editors():
                run("swaymsg", '[title="^Folvane [0-9:]+$"] kill')
            wait_for(lambda: not editors(), what="editor windows to close")

    def region(self, x0, y0, x1, y1):
        """`folvane region`, then a drag over the overlay; the editor must open."""
        self.assertEqual(folvane("region").returncode, 0)
        wait_for(overlay_shown, timeout=20, what="the region overlay")
        self.assertEqual(run(TOOL, "drag", str(x0), str(y0), str(x1), str(y1)).returncode, 0)
        wait_for(editors, timeout=10, what="an editor window")

    def test_1_region_lands_on_the_clipboard_as_the_screen_shows_it(self):
        self.region(100, 120, 300, 270)
        png = wait_for(lambda: clipboard("image/png"), timeout=10, what="an image on the clipboard")
        w, h, raw = rgb_pixels(png)
        # Qt's rectangle between two points includes both end pixels.
        self.assertEqual((w, h), (201, 151))
        self.assertTrue(raw == crop(self.screen, 100, 120, 201, 151), "the clipboard differs from the screen")

    def test_3_fullscreen_opens_the_whole_desktop(self):
        self.assertEqual(folvane("fullscreen").returncode, 0)
        wait_for(editors, timeout=20, what="a full-screen editor")
        png = wait_for(lambda: clipboard("image/png"), timeout=10, what="an image on the clipboard")
        w, h, raw = rgb_pixels(png)
        self.assertEqual((w, h), SCREEN)

    def test_4_upload_region_puts_the_url_on_the_clipboard(self):
        self.assertEqual(folvane("upload-region").returncode, 0)
        wait_for(overlay_shown, timeout=20, what="the region overlay")
        self.assertEqual(run(TOOL, "drag", "400", "300", "480", "360").returncode, 0)
        stored = wait_for(lambda: [n for n in os.listdir(self.upload_dir) if n.startswith("fv_")], timeout=20,
                          what="the uploaded file on the server")
        with open(os.path.join(self.upload_dir, stored[0]), "rb") as f:
            self.assertEqual(rgb_pixels(f.read())[2], crop(self.screen, 400, 300, 81, 61))
        url = wait_for(lambda: clipboard("text/plain").decode().startswith("http") and clipboard("text/plain"),
                       timeout=10, what="the URL on the clipboard")
        self.assertEqual(url.decode(), "http://files.test/" + stored[0])

    def test_0_capture_to_a_file_goes_through_the_portal(self):
        # First, while the desktop shows nothing but the pattern.
        self.assertEqual(windows(), [])
        out = os.path.join(self.tmp, "cli.png")
        r = folvane("capture", "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            self.assertTrue(rgb_pixels(f.read())[2] == self.screen[2], "capture -o differs from the screen")

    def test_5_upload_copy_hands_the_url_to_the_clipboard(self):
        # The tray program sets the clipboard for the command, which has no window of its own.
        path = os.path.join(self.tmp, "pattern.png")
        r = folvane("upload", path, "--copy")
        self.assertEqual(r.returncode, 0, r.stderr)
        url = r.stdout.decode().strip()
        self.assertTrue(url.startswith("http://files.test/fv_"), url)
        wait_for(lambda: clipboard("text/plain").decode() == url, timeout=10, what="the URL on the clipboard")

    def test_2_a_refused_screenshot_opens_nothing_and_says_so_once(self):
        flag = "/tmp/folvane-grim-fails"  # wl-test-tool, the portal's grim here, fails while it exists
        open(flag, "w").close()
        try:
            self.assertEqual(folvane("region").returncode, 0)
            wait_for(lambda: "No screenshot was taken" in self.log(), timeout=20, what="the refusal in the log")
            time.sleep(0.5)
        finally:
            os.remove(flag)
        self.assertEqual(windows(), [])
        self.assertEqual(self.log().count("No screenshot was taken (Screenshot portal: denied or failed)"), 1)
        # Nothing is left waiting: the next request captures.
        self.region(10, 10, 20, 20)

    def log(self):
        path = os.path.join(DATA, "folvane.log")
        if not os.path.exists(path):
            return ""
        with open(path) as f:
            return f.read()

    def test_6_sigterm_quits_cleanly(self):
        self.app.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.wait(timeout=10), 0)
        log = self.log()
        self.assertNotIn("CRITICAL", log)
        # sway here has no tray host and no GlobalShortcuts portal: each said once, in words that
        # tell how to reach the program instead.
        self.assertEqual(log.count("running without a tray icon"), 1, log)
        self.assertEqual(log.count("No global shortcuts: This desktop does not let programs set global shortcuts"), 1,
                         log)
        self.assertIn("folvane region, folvane fullscreen", log)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
