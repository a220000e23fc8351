#!/usr/bin/python3
"""Drives the real program on a desktop (Xvfb, openbox, trayer) through opening images it did not
capture: `folvane edit FILE...` with awkward file names and a missing file, and "Edit Clipboard
Image" in the tray menu with a PNG that another program (xclip) holds on the clipboard.

Usage (inside tests/harness/run-test --desktop --keyring): e2e_open_image.py FOLVANE_BINARY
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from desktop import run  # noqa: E402
from pictures import rgb_pixels, write_png  # noqa: E402
from processes import wait_for  # noqa: E402
from tray import editors, tray_icon, tray_menu  # noqa: E402

BINARY = sys.argv[1]
DATA = os.path.join(os.environ["XDG_DATA_HOME"], "Folvane")
RED, BLUE, GREEN = (220, 30, 40), (30, 40, 220), (40, 200, 60)
SIZE = (160, 120)


def pixels_near(wid, colour):
    """How many pixels of the window's picture on the screen are (nearly) `colour`."""
    shot = run("import", "-window", str(wid), "png:-").stdout
    _, _, raw = rgb_pixels(shot)
    return sum(1 for i in range(0, len(raw) - 2, 3)
               if abs(raw[i] - colour[0]) + abs(raw[i + 1] - colour[1]) + abs(raw[i + 2] - colour[2]) < 24)


def new_editors(before, count):
    return wait_for(lambda: len(set(editors()) - before) >= count and sorted(set(editors()) - before),
                    timeout=20, what="%d new editor windows" % count)


def close_editors():
    for wid in editors():
        run("xdotool", "windowclose", str(wid))
    wait_for(lambda: not editors(), what="the editors to close")


def shot(name):
    shot_dir = os.environ.get("FOLVANE_SHOT_DIR")
    if shot_dir:
        run("import", "-window", "root", os.path.join(shot_dir, name))


class OpenImage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        run("xsetroot", "-solid", "#808080")
        # Not a first start, whose welcome balloon would stand where the messages show.
        os.makedirs(DATA, exist_ok=True)
        with open(os.path.join(DATA, "settings.json"), "w") as f:
            f.write("{}\n")
        cls.app = subprocess.Popen([BINARY], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(tray_icon, timeout=20, what="the tray icon")

    @classmethod
    def tearDownClass(cls):
        close_editors()
        cls.app.send_signal(signal.SIGTERM)
        assert cls.app.wait(timeout=10) == 0
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertIsNone(self.app.poll(), "folvane is not running")

    def tearDown(self):
        close_editors()

    def test_edit_opens_each_file_and_names_the_missing_one(self):
        os.makedirs(os.path.join(self.tmp, "my shots"))
        png = os.path.join("my shots", "rot \u00e4.png")
        jpg = "blue\nshot 100%.jpg"
        write_png(os.path.join(self.tmp, png), *SIZE, lambda x, y: RED)
        run("convert", "-size", "%dx%d" % SIZE, "xc:rgb(%d,%d,%d)" % BLUE, "-quality", "95",
            os.path.join(self.tmp, jpg))
        before = set(editors())
        # Relative names: the tray program has another working folder.
        r = run(BINARY, "edit", png, "missing.png", jpg, cwd=self.tmp)
        self.assertEqual(r.returncode, 1, r.stderr.decode())
        self.assertIn("missing.png: no such file", r.stderr.decode())
        opened = new_editors(before, 2)
        self.assertEqual(len(opened), 2)
        wait_for(lambda: any(pixels_near(w, RED) >= SIZE[0] * SIZE[1] for w in opened), what="the red picture")
        wait_for(lambda: any(pixels_near(w, BLUE) >= SIZE[0] * SIZE[1] * 0.95 for w in opened),
                 what="the blue picture")
        # One editor each: neither shows the other's picture.
        for wid in opened:
            self.assertEqual(min(pixels_near(wid, RED), pixels_near(wid, BLUE)), 0)
        # The tray program names the missing file by its whole path (and shows it in its message).
        log = os.path.join(DATA, "folvane.log")
        missing = os.path.join(self.tmp, "missing.png")
        wait_for(lambda: os.path.exists(log) and missing in open(log).read(), what="the error in the log")
        shot("open-image-edit.png")

    def test_edit_clipboard_image_from_the_tray_menu(self):
        green = os.path.join(self.tmp, "green.png")
        write_png(green, 90, 70, lambda x, y: GREEN)
        # xclip keeps serving the clipboard in the background until another program takes it.
        subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", green], timeout=10, check=True)
        before = set(editors())
        # Capture Region, Full Screen, + Upload, Active Window, Repeat Last Region, Scrolling
        # Capture, After Delay, Open Image..., Edit Clipboard Image.
        tray_menu(*["Down"] * 9, "Return")
        (wid,) = new_editors(before, 1)
        wait_for(lambda: pixels_near(wid, GREEN) >= 90 * 70, what="the clipboard's picture in the editor")
        shot("open-image-clipboard.png")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
