#!/usr/bin/python3
"""The tray program's capture paths on headless sway, timed as a user meets them (inside
tests/harness/wayland-session):
- `folvane region` through the running tray program until every output shows the dimmed overlay
  (read back with grim, one pixel per output, another client than the program), and of that the
  command itself (a process start and the message to the tray program; a hotkey has neither);
- `folvane capture -o FILE` through the running tray program, the whole command.
Per backend: the one the program picks on sway (wlroots screencopy) and the Screenshot portal
(FOLVANE_CAPTURE_BACKEND=portal).  The first run of each is the cold one and is left out; prints
the median of the rest, asserts nothing.

Usage: wayland_capture.py FOLVANE_BINARY [RUNS]
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BINARY = sys.argv[1]
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
GRIM = shutil.which("grim", path="/usr/bin:/bin")
WTYPE = shutil.which("wtype", path="/usr/bin:/bin")
GREY = 200  # the background; the overlay dims it to about 122


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, timeout=60, **kw)


def outputs():
    return json.loads(run("swaymsg", "-t", "get_outputs", "-r").stdout)


def probe_points():
    """One point well inside each output, in layout coordinates."""
    return [(o["rect"]["x"] + 10, o["rect"]["y"] + 10) for o in outputs()]


def grey_at(x, y):
    r = run(GRIM, "-g", "%d,%d 1x1" % (x, y), "-t", "ppm", "-")
    return r.stdout[-3] if r.returncode == 0 and len(r.stdout) >= 3 else None


def wait_until(predicate, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.002)
    return False


def dimmed(points):
    return all((g := grey_at(x, y)) is not None and g < GREY - 40 for x, y in points)


def undimmed(points):
    return all(grey_at(x, y) == GREY for x, y in points)


def measure(backend, tmp):
    env = dict(os.environ)
    env.pop("FOLVANE_CAPTURE_BACKEND", None)
    if backend == "portal":
        env["FOLVANE_CAPTURE_BACKEND"] = "portal"
    app = subprocess.Popen([BINARY], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(2)
        points = probe_points()
        region, command, capture = [], [], []
        for i in range(RUNS + 1):
            start = time.monotonic()
            run(BINARY, "region")
            returned = time.monotonic() - start
            if not wait_until(lambda: dimmed(points)):
                print("  %s: no dimmed overlay" % backend)
                return None
            took = time.monotonic() - start
            run(WTYPE, "-s", "300", "-k", "Escape")
            wait_until(lambda: undimmed(points))
            if i:
                region.append(took)
                command.append(returned)
        out = os.path.join(tmp, "shot.png")
        for i in range(RUNS + 1):
            start = time.monotonic()
            r = run(BINARY, "capture", "-o", out)
            took = time.monotonic() - start
            if r.returncode != 0:
                print("  %s: capture -o failed: %s" % (backend, r.stderr.decode().strip()))
                return None
            if i:
                capture.append(took)
        return tuple(statistics.median(v) * 1000 for v in (region, command, capture))
    finally:
        app.terminate()
        app.wait(timeout=10)


def main():
    if not GRIM or not WTYPE:
        print("wayland_capture: grim and wtype are needed (scripts/install-deps wayland)")
        return 0
    assert run("swaymsg", "output * bg #%02x%02x%02x solid_color" % (GREY, GREY, GREY)).returncode == 0
    wait_until(lambda: undimmed(probe_points()))
    layout = " + ".join("%dx%d@%g" % (o["current_mode"]["width"], o["current_mode"]["height"], o["scale"])
                        for o in outputs())
    tmp = tempfile.mkdtemp()
    try:
        print("%-8s %-26s %23s %17s %16s" % ("backend", "outputs", "region to overlay (ms)", "of it command (ms)",
                                              "capture -o (ms)"))
        for backend in ("wlr", "portal"):
            result = measure(backend, tmp)
            if result:
                print("%-8s %-26s %23.0f %17.0f %16.0f" % (backend, layout, *result))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
