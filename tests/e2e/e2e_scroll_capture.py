#!/usr/bin/python3
"""Scrolling capture end to end: the real tray program scrolls a long page of our own
(scroll_page) under Xvfb with a window manager and a tray, and the stitched picture that reaches
the editor (read from the clipboard, where every capture goes) must equal the page's own
rendering pixel for pixel: the whole page, or the exact part of it where the capture stopped.

Usage (inside tests/harness/run-test --desktop --keyring):
    e2e_scroll_capture.py FOLVANE_BINARY SCROLL_PAGE_BINARY
"""

import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from desktop import drag, run  # noqa: E402
from tray import clipboard_png, editors  # noqa: E402
from processes import start_tray, stop_tray, wait_for  # noqa: E402

BINARY = sys.argv[1]
PAGE = sys.argv[2]
DATA = os.path.join(os.environ["XDG_DATA_HOME"], "Folvane")
TMP = tempfile.mkdtemp()
# The height limit for this run (Preferences): above every page that is meant to end by itself.
LIMIT = 1500
# Away from the tray in the top left corner, under which its balloons open.
PAGE_POS = (560, 120)


class Page:
    """A running scroll_page: where its window is, and how many wheel notches it has had."""

    def __init__(self, args):
        self.proc = subprocess.Popen([PAGE, "--pos", "%d,%d" % PAGE_POS] + args, stdout=subprocess.PIPE, text=True)
        self.view = None
        self.steps = 0
        threading.Thread(target=self._read, daemon=True).start()
        wait_for(lambda: self.view, timeout=20, what="the page's window")

    def _read(self):
        for line in self.proc.stdout:
            words = line.split()
            if words[0] == "view":
                self.view = tuple(int(v) for v in words[1:])
            elif words[0] == "scrolled":
                self.steps = int(words[1])

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


def image_size(path):
    return tuple(int(v) for v in run("identify", "-format", "%w %h", path).stdout.split())


def same_pixels(a, b):
    r = run("compare", "-metric", "AE", a, b, "null:")
    return r.returncode == 0 and float(r.stderr.split()[0]) == 0


def rendered(args, name, height=None):
    """The page as a stitched capture of it must be; its top `height` rows when given."""
    path = os.path.join(TMP, name + "-expected.png")
    subprocess.run([PAGE, "--render", path] + args, check=True)
    if height is not None:
        run("convert", path, "-crop", "x%d+0+0" % height, "+repage", path)
    return path


def overlay_shown():
    out = run("xdotool", "search", "--onlyvisible", "--class", "folvane").stdout.split()
    for wid in out:
        info = run("xwininfo", "-id", wid).stdout.decode()
        if "Width: 1280" in info and "Height: 800" in info:
            return True
    return False


# name, page options, how the capture is started, what ends it:
#   "end"     the end of the page: the whole page
#   "limit"   the height limit: the page's top LIMIT rows
#   "changed" the page changes with its 3rd notch: the two notches before it, exactly
#   "escape"  Escape after 3 notches: the part captured so far, exactly
CASES = [
    ("plain", ["--rows", "1200", "--view", "300", "--step", "60"], "command", "end"),
    ("sticky header and footer", ["--rows", "1000", "--view", "300", "--step", "50", "--header", "40", "--footer", "30"],
     "command", "end"),
    ("step not dividing the region", ["--rows", "1010", "--view", "300", "--step", "70"], "overlay key", "end"),
    ("height limit", ["--rows", "4000", "--view", "300", "--step", "90"], "command", "limit"),
    ("content changes", ["--rows", "2000", "--view", "300", "--step", "60", "--change-after", "3"], "command",
     "changed"),
    ("escape", ["--rows", "4000", "--view", "300", "--step", "20"], "command", "escape"),
]


class ScrollingCapture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(DATA, exist_ok=True)
        with open(os.path.join(DATA, "settings.json"), "w") as f:
            json.dump({"scroll_max_height": LIMIT}, f)
        cls.app = start_tray(BINARY, DATA, os.environ)

    @classmethod
    def tearDownClass(cls):
        stop_tray(cls.app)

    def capture(self, name, args, start, end):
        page = Page(args)
        try:
            x, y, w, h = page.view
            before = editors()
            subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=b"-", timeout=10)
            if start == "command":
                self.assertEqual(run(BINARY, "scroll").returncode, 0)
                wait_for(overlay_shown, timeout=20, what="the overlay")
            else:
                self.assertEqual(run(BINARY, "region").returncode, 0)
                wait_for(overlay_shown, timeout=20, what="the overlay")
                run("xdotool", "key", "s")
            time.sleep(0.3)
            drag(x, y, x + w - 1, y + h - 1)
            if end == "escape":
                wait_for(lambda: page.steps >= 3, timeout=30, what="three notches")
                run("xdotool", "key", "Escape")
            wait_for(lambda: [e for e in editors() if e not in before], timeout=60, what="the editor")
            got = wait_for(lambda: clipboard_png(os.path.join(TMP, name.replace(" ", "_") + ".png")), timeout=20,
                           what="the picture on the clipboard")
            steps = page.steps
        finally:
            page.close()
        gw, gh = image_size(got)
        self.assertEqual(gw, w)
        if end == "end":
            expected = rendered(args, name)
        elif end == "limit":
            self.assertEqual(gh, LIMIT)
            expected = rendered(args, name, LIMIT)
        elif end == "changed":
            step = int(args[args.index("--step") + 1])
            self.assertEqual(gh, h + 2 * step)
            expected = rendered(args, name, gh)
        else:
            # Stopped by the user: more than the first frame, less than the whole page, and not
            # a notch more than the page had.
            step = int(args[args.index("--step") + 1])
            self.assertGreaterEqual(gh, h + 3 * step - step)
            self.assertLessEqual(gh, h + steps * step)
            expected = rendered(args, name, gh)
        self.assertEqual(image_size(expected), (gw, gh))
        self.assertTrue(same_pixels(got, expected), "%s: the stitched picture differs from the page" % name)

    def test_cases(self):
        for name, args, start, end in CASES:
            with self.subTest(name):
                self.capture(name, args, start, end)
            for wid in editors():
                run("xdotool", "windowclose", str(wid))
            wait_for(lambda: not editors(), what="the editors to close")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
