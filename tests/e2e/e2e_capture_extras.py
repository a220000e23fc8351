#!/usr/bin/python3
"""Drives the real program on a desktop (Xvfb, openbox, trayer) through the captures beyond the
three hotkeys: after a delay, the active window, the last region again, pins, Copy Text and the
recent uploads in the tray menu.

Two tray programs, one after the other: one grabs the real X screen (what a window or a countdown
looks like can only be seen there), the other the test backend's known picture (where every pixel
tells its position, so "the same rectangle" is a pixel comparison).

Usage (inside tests/harness/run-test --desktop --keyring): e2e_capture_extras.py FOLVANE_BINARY
"""

import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from desktop import clipboard_text, drag, run  # noqa: E402
from processes import start_upload_server, wait_for  # noqa: E402
from tray import clipboard_png, editors, tray_icon, tray_menu, visible, window_geometry  # noqa: E402

BINARY = sys.argv[1]
DATA = os.path.join(os.environ["XDG_DATA_HOME"], "Folvane")
BACKGROUND = "#12AB34"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
TMP = tempfile.mkdtemp()



def folvane(*args):
    r = run(BINARY, *args)
    assert r.returncode == 0, r.stderr.decode()


def clear_clipboard():
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=b"-", timeout=10)


def image_size(path):
    return tuple(int(v) for v in run("identify", "-format", "%w %h", path).stdout.split())


def colours(path, geometry):
    """The distinct colours of a part of an image, as #RRGGBB."""
    out = run("convert", path, "-crop", geometry, "+repage", "-unique-colors", "txt:-").stdout.decode()
    return set(re.findall(r"#[0-9A-F]{6}", out))


def differing_pixels(a, b):
    r = run("compare", "-metric", "AE", a, b, "null:")
    return int(float(r.stderr.split()[0]))


def frame_of(wid):
    """The child of the root that holds the window: the window manager's frame."""
    root = run("xwininfo", "-root").stdout.decode().split("Window id: ")[1].split()[0]
    while True:
        out = run("xwininfo", "-tree", "-id", str(wid)).stdout.decode()
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", out).group(1)
        if int(parent, 16) == int(root, 16):
            return wid
        wid = int(parent, 16)


def pins():
    return visible("--name", "^Folvane Pin$")


def countdowns():
    return [w for w in visible("--class", "folvane") if window_geometry(w)[2:] == (64, 64)]


def overlay_shown():
    return any(window_geometry(w)[2:] == (1280, 800) for w in visible("--class", "folvane"))


def close_all(windows):
    for wid in windows():
        run("xdotool", "windowclose", str(wid))
    wait_for(lambda: not windows(), what="windows to close")


def new_editor(before):
    return wait_for(lambda: [w for w in editors() if w not in before], what="a new editor window")[0]


def editor_key(key):
    """Opens a full-screen capture in a new editor, empties the clipboard and presses `key` there."""
    before = editors()
    folvane("fullscreen")
    editor = new_editor(before)
    clear_clipboard()
    run("xdotool", "windowactivate", "--sync", str(editor))
    run("xdotool", "key", key)


def shot(name):
    shot_dir = os.environ.get("FOLVANE_SHOT_DIR")
    if shot_dir:
        run("import", "-window", "root", os.path.join(shot_dir, name))


class TrayProgram(unittest.TestCase):
    """Starts the tray program with `env` for the class and stops it afterwards."""
    env = {}

    @classmethod
    def setUpClass(cls):
        run("xsetroot", "-solid", BACKGROUND)
        # Not a first start, whose welcome balloon would stand in the corner the tests use.
        os.makedirs(DATA, exist_ok=True)
        if not os.path.exists(os.path.join(DATA, "settings.json")):
            with open(os.path.join(DATA, "settings.json"), "w") as f:
                f.write("{}\n")
        cls.app = subprocess.Popen([BINARY], env=dict(os.environ, **cls.env), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        wait_for(lambda: run(BINARY, "--help").returncode == 0 and tray_icon(), what="the tray icon")

    @classmethod
    def tearDownClass(cls):
        close_all(editors)
        close_all(pins)
        cls.app.send_signal(signal.SIGTERM)
        assert cls.app.wait(timeout=10) == 0

    def setUp(self):
        self.assertIsNone(self.app.poll(), "folvane is not running")


def root_picture(name):
    path = os.path.join(TMP, name)
    run("import", "-window", "root", path)
    return path


def crop(path, part, name):
    out = os.path.join(TMP, name)
    run("convert", path, "-crop", "%dx%d+%d+%d" % (part[2], part[3], part[0], part[1]), "+repage", out)
    return out


def only_the_tray_icon():
    wait_for(lambda: all(window_geometry(w)[2] <= 48 for w in visible("--class", "folvane")), timeout=15,
             what="no window of the program but the tray icon")


class OnTheScreen(TrayProgram):
    def test_captures_asked_for_while_the_overlay_is_up_show_the_desktop(self):
        only_the_tray_icon()
        desktop = root_picture("desktop.png")
        # A region first, so that there is a last region to repeat.
        before = editors()
        folvane("region")
        wait_for(overlay_shown, what="the region overlay")
        drag(100, 120, 300, 270)
        new_editor(before)
        close_all(editors)
        whole = (0, 0, 1280, 800)
        # What is asked for before the overlay opens, what while it is up, and the part of the
        # desktop the editor then shows.  The overlay gives way: the editor shows the desktop as it
        # was, neither dimmed nor cut from a picture of the overlay.
        cases = [
            ("full screen, command", None, lambda: folvane("fullscreen"), whole),
            ("full screen, hotkey", None, lambda: run("xdotool", "key", "ctrl+alt+6"), whole),
            ("last region", None, lambda: folvane("last-region"), (100, 120, 201, 151)),
            ("full screen after a countdown", lambda: folvane("fullscreen", "--delay", "5"), None, whole),
        ]
        for name, first, then, part in cases:
            with self.subTest(name):
                only_the_tray_icon()
                before = editors()
                clear_clipboard()
                if first:
                    first()
                folvane("region")
                wait_for(overlay_shown, what="the region overlay")
                if then:
                    then()
                new_editor(before)
                image = wait_for(lambda: clipboard_png(os.path.join(TMP, "during-overlay.png")),
                                 what="the capture on the clipboard")
                self.assertFalse(overlay_shown())
                self.assertEqual(image_size(image), part[2:])
                self.assertEqual(differing_pixels(image, crop(desktop, part, "expected.png")), 0)
                close_all(editors)

    def test_capture_to_a_file_leaves_the_overlay_and_its_picture(self):
        only_the_tray_icon()
        desktop = root_picture("desktop.png")
        folvane("region")
        wait_for(overlay_shown, what="the region overlay")
        wait_for(lambda: colours(root_picture("dimmed.png"), "1x1+640+400") != {BACKGROUND},
                 what="the dimmed desktop on the screen")
        out = os.path.join(TMP, "during-overlay-capture.png")
        folvane("capture", "-o", out)
        # The file shows the screen as it is; the overlay stays, with the desktop it froze.
        self.assertEqual(differing_pixels(out, root_picture("screen.png")), 0)
        self.assertTrue(overlay_shown())
        before = editors()
        clear_clipboard()
        drag(100, 120, 300, 270)
        new_editor(before)
        image = wait_for(lambda: clipboard_png(os.path.join(TMP, "region-after-capture.png")),
                         what="the region on the clipboard")
        self.assertEqual(differing_pixels(image, crop(desktop, (100, 120, 201, 151), "expected.png")), 0)
        close_all(editors)

    def test_delay_counts_down_and_the_capture_never_shows_the_countdown(self):
        # The command, where the image is cut from the desktop and where the countdown lies in it.
        cases = [
            ("fullscreen", ["fullscreen", "--delay", "3"], None),
            ("region", ["region", "--delay", "3"], (1000, 560, 1279, 799)),
        ]
        for name, args, region in cases:
            with self.subTest(name):
                # The corner the countdown uses is free (a toast of an earlier test has gone).
                only_the_tray_icon()
                before = editors()
                clear_clipboard()
                folvane(*args)
                counter = wait_for(countdowns, what="the countdown")[0]
                # The capture waits for the countdown, which is on the screen.
                self.assertEqual([w for w in editors() if w not in before], [])
                cx, cy, cw, ch = window_geometry(counter)
                self.assertIn("#FFFFFF", colours_of_root(cx, cy, cw, ch))
                if region:
                    wait_for(overlay_shown, timeout=5, what="the region overlay")
                    drag(*region)
                new_editor(before)
                image = wait_for(lambda: clipboard_png(os.path.join(TMP, name + ".png")),
                                 what="the capture on the clipboard")
                ox, oy = region[:2] if region else (0, 0)
                self.assertEqual(colours(image, "%dx%d+%d+%d" % (cw, ch, cx - ox, cy - oy)), {BACKGROUND})
                self.assertEqual(countdowns(), [])
                shot("extras-delay-%s.png" % name)
                close_all(editors)

    def test_window_is_its_frame_cut_from_the_desktop(self):
        # The last case asks while the region overlay is up: the overlay gives way, and the
        # window it covered is captured as it was, neither dimmed nor the overlay itself.
        cases = [
            ("inside the screen", "+200+150", None, False),
            ("past the right edge", "+1100+400", (1280, None), False),
            ("while the overlay is up", "+300+250", None, True),
        ]
        for name, position, clip, overlay in cases:
            with self.subTest(name):
                proc = subprocess.Popen(["xmessage", "-geometry", position, "A window to capture: " + name],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    client = wait_for(lambda: visible("--name", "^xmessage$"), what="the window")[0]
                    wait_for(lambda: run("xdotool", "getactivewindow").stdout.strip() == str(client).encode(),
                             what="the window to be active")
                    x, y, w, h = window_geometry(frame_of(client))
                    cx, cy, cw, ch = window_geometry(client)
                    self.assertGreater(h, ch, "openbox framed the window")
                    if clip:
                        self.assertGreater(x + w, 1280)
                        w = 1280 - x
                    root = os.path.join(TMP, "root.png")
                    run("import", "-window", "root", root)
                    expected = os.path.join(TMP, "expected.png")
                    run("convert", root, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", expected)
                    before = editors()
                    clear_clipboard()
                    if overlay:
                        folvane("region")
                        wait_for(overlay_shown, what="the region overlay")
                    folvane("window")
                    new_editor(before)
                    self.assertFalse(overlay_shown())
                    image = wait_for(lambda: clipboard_png(os.path.join(TMP, "window.png")),
                                     what="the window on the clipboard")
                    self.assertEqual(image_size(image), (w, h))
                    self.assertEqual(differing_pixels(image, expected), 0)
                finally:
                    proc.kill()
                    proc.wait()
                close_all(editors)

    def test_pins_stay_above_outlive_the_editor_and_close(self):
        before = editors()
        folvane("fullscreen")
        editor = new_editor(before)
        for count in (1, 2):
            run("xdotool", "windowactivate", "--sync", str(editor))
            run("xdotool", "key", "ctrl+p")
            wait_for(lambda: len(pins()) == count, what="%d pins" % count)
        # Back in the editor: the pins stay above it.
        run("xdotool", "windowactivate", "--sync", str(editor))
        stacking = run("xprop", "-root", "_NET_CLIENT_LIST_STACKING").stdout.decode()
        order = [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", stacking)]
        self.assertEqual(len(pins()), 2)
        for pin in pins():
            self.assertIn("_NET_WM_STATE_ABOVE", run("xprop", "-id", str(pin), "_NET_WM_STATE").stdout.decode())
            self.assertGreater(order.index(pin), order.index(editor))
        shot("extras-pins.png")
        close_all(editors)
        time.sleep(0.5)
        self.assertEqual(len(pins()), 2, "the pins outlive their editor")

        def escape(pin):
            run("xdotool", "windowactivate", "--sync", str(pin))
            run("xdotool", "key", "Escape")

        def double_click(pin):
            x, y, w, h = window_geometry(pin)
            run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2))
            run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")

        for name, close in (("Escape", escape), ("double-click", double_click)):
            with self.subTest(name):
                left = len(pins())
                close(pins()[0])
                wait_for(lambda: len(pins()) == left - 1, what="a pin to close on " + name)

    def test_copy_text_reads_a_line_on_the_screen(self):
        text_png = os.path.join(TMP, "text.png")
        run("convert", "-size", "760x90", "xc:white", "-font", FONT, "-pointsize", "30", "-fill", "black",
            "-annotate", "+20+58", "Folvane reads this line of text", text_png)
        viewer = subprocess.Popen(["display", "-geometry", "+300+300", text_png], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: visible("--name", "^ImageMagick: "), what="the text on the screen")
            time.sleep(0.5)
            editor_key("ctrl+t")
            text = wait_for(lambda: "Folvane" in clipboard_text() and clipboard_text(), timeout=30,
                            what="the recognised text on the clipboard")
            self.assertIn("Folvane reads this line of text", text.splitlines())
            shot("extras-copy-text.png")
        finally:
            viewer.kill()
            viewer.wait()
        close_all(editors)


def colours_of_root(x, y, w, h):
    root = os.path.join(TMP, "countdown-root.png")
    run("import", "-window", "root", root)
    return colours(root, "%dx%d+%d+%d" % (w, h, x, y))


class OnTheTestPicture(TrayProgram):
    env = {"FOLVANE_CAPTURE_BACKEND": "test"}

    @classmethod
    def setUpClass(cls):
        cls.upload_dir = tempfile.mkdtemp()
        cls.server = start_upload_server(cls.upload_dir, DATA)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.server.kill()
        cls.server.wait()

    def test_1_last_region_takes_the_same_rectangle_without_the_overlay(self):
        # Before any region capture it is the region capture.
        folvane("last-region")
        wait_for(overlay_shown, what="the overlay while there is no last region")
        before = editors()
        clear_clipboard()
        drag(100, 120, 300, 270)
        new_editor(before)
        first = wait_for(lambda: clipboard_png(os.path.join(TMP, "first.png")), what="the region on the clipboard")
        self.assertEqual(image_size(first), (201, 151))
        close_all(editors)
        for name, repeat in (("command", lambda: folvane("last-region")),
                             ("tray menu", lambda: tray_menu(*["Down"] * 5, "Return"))):
            with self.subTest(name):
                before = editors()
                clear_clipboard()
                repeat()
                new_editor(before)
                self.assertFalse(overlay_shown())
                again = wait_for(lambda: clipboard_png(os.path.join(TMP, "again.png")), what="the region again")
                self.assertEqual(image_size(again), (201, 151))
                self.assertEqual(differing_pixels(first, again), 0)
                close_all(editors)

    def upload_one(self):
        editor_key("ctrl+u")
        url = wait_for(lambda: clipboard_text().startswith("http://files.test/") and clipboard_text(), timeout=15,
                       what="the URL on the clipboard")
        close_all(editors)
        return url

    def choose_recent(self, index):
        """The URL the index-th entry of Recent Uploads puts on the clipboard ("" for none)."""
        clear_clipboard()
        # Counted from the bottom (Quit, Preferences..., Upload Settings..., Recent Uploads), so that
        # entries above it that are greyed out now and then are not counted.
        tray_menu(*["Up"] * 4, "Right", *["Down"] * index, "Return")
        time.sleep(0.5)
        text = clipboard_text()
        return "" if text == "-" else text

    def test_2_recent_uploads_in_the_tray_menu(self):
        history = os.path.join(DATA, "recent_uploads.json")
        log = os.path.join(DATA, "folvane.log")
        with open(history, "w") as f:
            f.write('[{"url": "http://files.test/a.png", "time": ')
        # A corrupt file: the menu is empty and the log says why, once.
        self.assertEqual(self.choose_recent(0), "")
        run("xdotool", "key", "Escape")
        with open(log) as f:
            self.assertEqual(f.read().count("recent uploads file is corrupt"), 1)

        first = self.upload_one()
        second = self.upload_one()
        self.assertNotEqual(first, second)
        # Newest first; choosing one puts its URL on the clipboard again.
        for index, url in ((0, second), (1, first)):
            with self.subTest(index=index):
                self.assertEqual(self.choose_recent(index), url)
        tray_menu(*["Up"] * 4, "Right")
        shot("extras-recent-uploads.png")
        run("xdotool", "key", "Escape", "Escape")
        with open(history) as f:
            entries = json.load(f)
        self.assertEqual([e["url"] for e in entries], [second, first])
        # The server's name as start_upload_server writes it into the settings.
        self.assertEqual({e["server"] for e in entries}, {"Local"})
        self.assertEqual(os.stat(history).st_mode & 0o777, 0o600)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
