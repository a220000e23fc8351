#!/usr/bin/python3
"""The region overlays reach the screen on headless sway with two outputs (1920x1080 at scale 1,
1280x720 at scale 2 to its right), read back with grim (another client than the program).

sway shows a window placed by a configure only once the window has committed after acknowledging
that configure; a window that never commits is shown when sway's transaction times out.  This
session's sway waits 2 minutes for it (FOLVANE_SWAY_DEBUG=txn-timeout=120000, see CMakeLists.txt)
instead of its usual 200 ms, so an overlay that leaves sway waiting is not seen within the waits
below.  Each case runs `folvane region` through the running tray program twice: the first shows
new overlays, the second those kept from the first.

Usage: e2e_wayland_overlay_shown.py FOLVANE_BINARY
"""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from processes import start_tray, stop_tray, wait_for  # noqa: E402

BINARY = sys.argv[1]
DATA = os.path.join(os.environ["XDG_DATA_HOME"], "Folvane")
GRIM = shutil.which("grim", path="/usr/bin:/bin")
WTYPE = shutil.which("wtype", path="/usr/bin:/bin")
# A point inside each output, in logical layout coordinates.
PROBES = {"HEADLESS-1": (300, 200), "HEADLESS-2": (1920 + 500, 300)}


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, timeout=30, **kw)


def pixel_at(x, y):
    """The (r, g, b) on screen at a point of the layout, read by grim; None when grim fails."""
    r = run(GRIM, "-g", "%d,%d 1x1" % (x, y), "-t", "ppm", "-")
    return tuple(r.stdout[-3:]) if r.returncode == 0 and len(r.stdout) >= 3 else None


@unittest.skipUnless(GRIM and WTYPE, "grim and wtype are needed (scripts/install-deps wayland)")
class OverlayShown(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        assert run("swaymsg", "output * bg #c8c8c8 solid_color").returncode == 0
        cls.plain = wait_for(lambda: (p := {n: pixel_at(*xy) for n, xy in PROBES.items()}) and
                             all(v == (200, 200, 200) for v in p.values()) and p,
                             timeout=20, what="the grey background on both outputs")
        cls.stderr = subprocess.DEVNULL
        env = dict(os.environ)
        env.pop("FOLVANE_CAPTURE_BACKEND", None)
        cls.app = start_tray(BINARY, DATA, env)

    @classmethod
    def tearDownClass(cls):
        stop_tray(cls.app)

    def test_region_dims_every_output_and_escape_clears_it(self):
        for attempt in ("new overlays", "kept overlays"):
            with self.subTest(attempt):
                self.assertEqual(run(BINARY, "region").returncode, 0)
                for name, xy in PROBES.items():
                    wait_for(lambda xy=xy: (p := pixel_at(*xy)) is not None and sum(p) < sum(self.plain[name]) - 60,
                             timeout=30, what="the dimmed desktop on " + name)
                self.assertEqual(run(WTYPE, "-s", "300", "-k", "Escape").returncode, 0)
                for name, xy in PROBES.items():
                    wait_for(lambda xy=xy, name=name: pixel_at(*xy) == self.plain[name], timeout=30,
                             what="the plain desktop on " + name + " after Escape")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
