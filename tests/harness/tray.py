"""The tray program's windows on a test desktop (Xvfb, openbox, trayer): finding them, their
geometry, and the tray menu driven with the keyboard."""
import re
import time

from desktop import run
from processes import wait_for


def visible(*search):
    return [int(w) for w in run("xdotool", "search", "--onlyvisible", *search).stdout.split()]


def window_geometry(wid):
    """x, y, width, height; all 0 for a window that has gone meanwhile."""
    out = run("xwininfo", "-id", str(wid)).stdout.decode()
    if "Absolute upper-left X" not in out:
        return 0, 0, 0, 0
    v = {k: int(re.search(k + r":\s+(-?\d+)", out).group(1))
         for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
    return v["Absolute upper-left X"], v["Absolute upper-left Y"], v["Width"], v["Height"]


def editors():
    return visible("--name", r"^Folvane [0-9][0-9]:[0-9][0-9]:[0-9][0-9]$")


def tray_icon():
    icons = [w for w in visible("--class", "folvane") if window_geometry(w)[2] <= 48]
    return icons[0] if icons else None


def tray_menu(*keys):
    """Opens the tray menu, waits until it is on the screen and types `keys` into it."""
    before = set(visible("--class", "folvane"))
    x, y, w, h = window_geometry(tray_icon())
    # On a loaded machine a click can get lost while the desktop is still busy with windows that
    # just closed: a menu that has not shown after a while is asked for again (Escape first, so
    # that a menu about to show does not swallow the second click).
    for attempt in range(3):
        run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "3")
        # Keys typed before the menu has mapped and taken the keyboard go to whatever had it.
        try:
            wait_for(lambda: set(visible("--class", "folvane")) - before, timeout=8, what="the tray menu")
            break
        except AssertionError:
            if attempt == 2:
                raise
            run("xdotool", "key", "Escape")
            time.sleep(0.5)
    time.sleep(0.3)
    for key in keys:
        run("xdotool", "key", key)
        time.sleep(0.25)


def clipboard_png(path):
    """Writes the clipboard's PNG image to `path` and returns the path; None while it holds none."""
    r = run("xclip", "-selection", "clipboard", "-t", "image/png", "-o")
    if r.returncode != 0 or not r.stdout.startswith(b"\x89PNG"):
        return None
    with open(path, "wb") as f:
        f.write(r.stdout)
    return path
