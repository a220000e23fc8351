#!/usr/bin/python3
"""The running tray program on headless sway with two outputs at different scales (HEADLESS-1
1920x1080 at scale 1, HEADLESS-2 1280x720 at scale 2 to its right: a 2560x1080 logical layout),
driven as a user drives it: `folvane region` through the running program, drags of the harness's
virtual pointer on each output and across both, keys typed with wtype, the clipboard read with
wl-paste, the screen read with grim (another client than the program's backends).  One compositor
session for all cases.

What must hold:
- `folvane region` covers every output with an overlay of its own, full screen on it;
- a drag on either output, or across both, puts exactly those screen pixels on the clipboard;
- Escape typed on the overlay closes every overlay;
- Ctrl+C typed in the editor copies its picture;
- `folvane capture -o` holds each output's own pixels where the backend can read them (the wlroots
  screencopy backend: each output at its own scale, side by side); through the portal the scale-1
  output comes enlarged 2x (the portal's own layout) and must equal the screen so enlarged.

Usage: e2e_wayland_outputs.py FOLVANE_BINARY portal|wlr
  portal: the tray program is made to use the Screenshot portal (FOLVANE_CAPTURE_BACKEND=portal);
  wlr: it chooses by itself, which on sway must be the wlroots screencopy backend.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from processes import start_tray, stop_tray, wait_for  # noqa: E402
from pictures import write_png  # noqa: E402

BINARY = sys.argv[1]
BACKEND = sys.argv[2]
DATA = os.path.join(os.environ["XDG_DATA_HOME"], "Folvane")
TOOL = os.environ["WL_TEST_TOOL"]
GRIM = shutil.which("grim", path="/usr/bin:/bin")
WTYPE = shutil.which("wtype", path="/usr/bin:/bin")
EDITOR_TITLE = re.compile(r"^Folvane [0-9][0-9]:[0-9][0-9]:[0-9][0-9]$")
# name: (logical x, y, w, h, scale)
OUTPUTS = {"HEADLESS-1": (0, 0, 1920, 1080, 1), "HEADLESS-2": (1920, 0, 640, 360, 2)}


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, timeout=30, **kw)


class Pixels:
    """An RGB picture decoded by ImageMagick, another reader than Qt's."""

    def __init__(self, png):
        size = run("identify", "-format", "%w %h", "png:-", input=png)
        self.width, self.height = map(int, size.stdout.split())
        self.raw = run("convert", "png:-", "-depth", "8", "rgb:-", input=png).stdout

    def crop(self, x, y, w, h):
        return b"".join(self.raw[((y + r) * self.width + x) * 3:((y + r) * self.width + x + w) * 3] for r in range(h))

    def enlarged(self, x, y, w, h, factor):
        """The part (x, y, w, h) enlarged `factor` times, nearest neighbour."""
        rows = []
        for r in range(h):
            line = self.crop(x, y + r, w, 1)
            wide = b"".join(line[i:i + 3] * factor for i in range(0, len(line), 3))
            rows.extend([wide] * factor)
        return b"".join(rows)


def type_keys(*args):
    """wtype, after a pause: the program's keyboard appears only with wtype's virtual keyboard,
    and keys sent before it is set up are lost."""
    return run(WTYPE, "-s", "300", *args)


def clipboard(mime):
    r = run("wl-paste", "--no-newline", "--type", mime)
    return r.stdout if r.returncode == 0 else b""


def windows():
    """(name, rect) of every window sway shows."""
    tree = json.loads(run("swaymsg", "-t", "get_tree", "-r").stdout or b"{}")
    found = []

    def walk(node):
        if node.get("pid") and node.get("visible", True):
            r = node["rect"]
            found.append((node.get("name") or "", (r["x"], r["y"], r["width"], r["height"])))
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    walk(tree)
    return found


def editors():
    return [w for w in windows() if EDITOR_TITLE.match(w[0])]


def overlays():
    """The output rectangles that an overlay (a window with the program's bare name) covers
    exactly."""
    rects = {o[:4] for o in OUTPUTS.values()}
    return {w[1] for w in windows() if w[1] in rects and w[0] == "Folvane"}


def all_overlays_shown():
    return overlays() == {o[:4] for o in OUTPUTS.values()}


def screen():
    """Each output as the compositor shows it, in its own pixels, read by grim."""
    shots = {}
    for name in OUTPUTS:
        r = run(GRIM, "-o", name, "-")
        if r.returncode != 0:
            return None
        shots[name] = Pixels(r.stdout)
    return shots


@unittest.skipUnless(GRIM and WTYPE, "grim and wtype are needed (scripts/install-deps wayland)")
class TwoOutputs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        # A picture per output whose every pixel differs from its neighbours and from the other
        # output's: blue tells the outputs apart.
        for name, (_, _, w, h, scale) in OUTPUTS.items():
            blue = 0x40 if name == "HEADLESS-1" else 0xC0
            path = os.path.join(cls.tmp, name + ".png")
            write_png(path, w * scale, h * scale, lambda x, y, b=blue: (x & 0xFF, y & 0xFF, b | (x >> 8) << 3 | y >> 8))
            assert run("swaymsg", "output %s bg %s center" % (name, path)).returncode == 0

        def shows_pictures():
            shots = screen()
            if not shots:
                return None
            ok = shots["HEADLESS-1"].crop(300, 2, 1, 1) == bytes((300 & 255, 2, 0x40 | 1 << 3)) and \
                shots["HEADLESS-2"].crop(1000, 700, 1, 1) == bytes((1000 & 255, 700 & 255, 0xC0 | 3 << 3 | 2))
            return shots if ok else None

        cls.screen = wait_for(shows_pictures, timeout=20, what="the pictures on both outputs")
        cls.stderr = tempfile.TemporaryFile()
        env = dict(os.environ)
        env.pop("FOLVANE_CAPTURE_BACKEND", None)
        if BACKEND == "portal":
            env["FOLVANE_CAPTURE_BACKEND"] = "portal"
        cls.app = start_tray(BINARY, DATA, env, cls.stderr)

    @classmethod
    def tearDownClass(cls):
        stop_tray(cls.app)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertIsNone(self.app.poll(), "folvane is not running")

    def tearDown(self):
        if self.app.poll() is None:
            if overlays():
                type_keys("-k", "Escape")
            for _ in editors():
                run("swaymsg", '[title="^Folvane [0-9:]+$"] kill')
            wait_for(lambda: not editors() and not overlays(), what="the program's windows to close")

    def region(self, x0, y0, x1, y1):
        """`folvane region`, then a drag in logical layout coordinates; the clipboard's picture."""
        subprocess.run(["wl-copy", "--clear"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        self.assertEqual(run(BINARY, "region").returncode, 0)
        wait_for(all_overlays_shown, timeout=20, what="an overlay on every output")
        self.assertEqual(run(TOOL, "drag", str(x0), str(y0), str(x1), str(y1)).returncode, 0)
        wait_for(editors, timeout=10, what="an editor window")
        return Pixels(wait_for(lambda: clipboard("image/png"), timeout=10, what="an image on the clipboard"))

    def test_drags_put_those_screen_pixels_on_the_clipboard(self):
        # A drag in logical layout coordinates (both end points included), and what the clipboard
        # must hold, left to right: parts of outputs (name, x, y, w, h in the output's own pixels,
        # enlarged n times).  The wlroots backend's picture holds every output's own pixels; the
        # portal's enlarges the scale-1 output 2x, and its cells there are 2x2 pixels.
        cases = [
            ("scale-1 output", (100, 120, 300, 270), {
                "wlr": [("HEADLESS-1", 100, 120, 201, 151, 1)],
                "portal": [("HEADLESS-1", 100, 120, 201, 151, 2)]}),
            ("scale-2 output", (1950, 50, 2100, 200), {
                "wlr": [("HEADLESS-2", 60, 100, 302, 302, 1)],
                "portal": [("HEADLESS-2", 60, 100, 302, 302, 1)]}),
            ("across both", (1800, 100, 2000, 200), {
                "wlr": [("HEADLESS-1", 1800, 100, 120, 302, 1), ("HEADLESS-2", 0, 100, 162, 302, 1)],
                "portal": [("HEADLESS-1", 1800, 100, 120, 101, 2), ("HEADLESS-2", 0, 200, 162, 202, 1)]}),
        ]
        for what, drag, by_backend in cases:
            with self.subTest(what):
                got = self.region(*drag)
                parts = by_backend[BACKEND]
                want_w = sum(w * n for _, _, _, w, _, n in parts)
                want_h = parts[0][4] * parts[0][5]
                self.assertEqual((got.width, got.height), (want_w, want_h))
                x = 0
                for name, px, py, w, h, n in parts:
                    want = self.screen[name].enlarged(px, py, w, h, n)
                    self.assertTrue(got.crop(x, 0, w * n, h * n) == want, name + ": the clipboard differs from the screen")
                    x += w * n
                run("swaymsg", '[title="^Folvane [0-9:]+$"] kill')
                wait_for(lambda: not editors(), what="the editor to close")

    def test_escape_closes_every_overlay(self):
        self.assertEqual(run(BINARY, "region").returncode, 0)
        wait_for(all_overlays_shown, timeout=20, what="an overlay on every output")
        self.assertEqual(type_keys("-k", "Escape").returncode, 0)
        wait_for(lambda: not overlays(), timeout=10, what="the overlays to close")
        self.assertEqual(editors(), [])

    def test_ctrl_c_in_the_editor_copies(self):
        got = self.region(1950, 50, 2100, 200)
        subprocess.run(["wl-copy", "not a picture"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        wait_for(lambda: clipboard("text/plain") == b"not a picture", what="the text on the clipboard")
        self.assertEqual(type_keys("-M", "ctrl", "-k", "c", "-m", "ctrl").returncode, 0)
        copied = Pixels(wait_for(lambda: clipboard("image/png"), timeout=10, what="the editor's copy"))
        self.assertEqual((copied.width, copied.height), (got.width, got.height))
        self.assertTrue(copied.raw == got.raw, "Ctrl+C copied another picture")
        # The title says "copied" for a moment; then the editor is known by its title again.
        wait_for(editors, timeout=10, what="the editor's own title")

    def test_capture_to_a_file_holds_each_output(self):
        out = os.path.join(self.tmp, "cli.png")
        r = run(BINARY, "capture", "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            shot = Pixels(f.read())
        if BACKEND == "portal":
            # The portal's layout: everything at scale 2.
            self.assertEqual((shot.width, shot.height), (5120, 2160))
            self.assertTrue(shot.crop(0, 0, 3840, 2160) == self.screen["HEADLESS-1"].enlarged(0, 0, 1920, 1080, 2))
            self.assertTrue(shot.crop(3840, 0, 1280, 720) == self.screen["HEADLESS-2"].crop(0, 0, 1280, 720))
        else:
            # Each output's own pixels side by side.
            self.assertEqual((shot.width, shot.height), (3200, 1080))
            self.assertTrue(shot.crop(0, 0, 1920, 1080) == self.screen["HEADLESS-1"].crop(0, 0, 1920, 1080))
            self.assertTrue(shot.crop(1920, 0, 1280, 720) == self.screen["HEADLESS-2"].crop(0, 0, 1280, 720))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
