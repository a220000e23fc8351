#!/usr/bin/python3
"""The real program on kwin_wayland with the KDE portal (inside tests/harness/wayland-session
--kwin), all in one KWin session:
- it registers its three actions through the GlobalShortcuts portal;
- `capture -o` through the running tray program reads the screen through KWin's ScreenShot2, pixel
  for pixel what KWin's own screenshot of the output shows;
- a shortcut fired through kglobalaccel (as a key press would fire it) opens the overlay, and a
  drag of KWin's fake pointer uploads exactly those screen pixels (to the local HTTP test server:
  KWin here offers no clipboard access to a program without a window, such as wl-paste);
- without a desktop entry that allows it, KWin refuses the program and the capture goes to the
  Screenshot portal (which cannot answer on this machine: the KDE portal's screenshot dialog is
  not installed, so its failure is what shows the portal was asked).
KWin keeps its permission check for ScreenShot2: the program is allowed through a desktop entry
made from packaging/linux/folvane.desktop.in, the test's own reference screenshots through an
entry for its interpreter.

Usage: e2e_kde_shortcuts.py FOLVANE_BINARY
"""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from processes import start_upload_server, wait_for  # noqa: E402
from pictures import write_pattern_png, rgb_pixels, crop  # noqa: E402

BINARY = os.path.realpath(sys.argv[1])
HERE = os.path.dirname(os.path.abspath(__file__))
TEMPLATE = os.path.join(HERE, "..", "..", "packaging", "linux", "folvane.desktop.in")
DATA = os.path.join(os.environ["XDG_DATA_HOME"], "Folvane")
APPLICATIONS = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
LOG = os.path.join(DATA, "folvane.log")
TOOL = os.environ["WL_TEST_TOOL"]
SCREEN = (1920, 1080)


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, timeout=60, **kw)


def log():
    if not os.path.exists(LOG):
        return ""
    with open(LOG) as f:
        return f.read()


def kwin_screenshot():
    """The whole workspace as KWin itself reads it (ScreenShot2, raw): (width, height, RGB bytes)."""
    bus = dbus.SessionBus()
    shot = bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2")
    r, w = os.pipe()
    data = bytearray()
    wanted = []  # the image's size in bytes, once KWin has answered

    def drain():
        # Until KWin has written the whole image (or closed the pipe): a copy of the write end
        # that the D-Bus library still holds must not keep this waiting.
        while not wanted or len(data) < wanted[0]:
            if not select.select([r], [], [], 0.1)[0]:
                continue
            chunk = os.read(r, 1 << 20)
            if not chunk:
                break
            data.extend(chunk)

    reader = threading.Thread(target=drain)
    reader.start()
    pipe = dbus.types.UnixFd(w)
    os.close(w)
    try:
        results = shot.CaptureWorkspace({"native-resolution": True}, pipe, dbus_interface="org.kde.KWin.ScreenShot2",
                                        timeout=30)
        wanted.append(int(results["stride"]) * int(results["height"]))
    finally:
        os.close(pipe.take())
        wanted.append(0)  # an error: whatever came is all there is
        reader.join()
        os.close(r)
    width, height, stride = int(results["width"]), int(results["height"]), int(results["stride"])
    assert int(results["format"]) in (4, 5, 6), results  # 32-bit BGRA/BGRX in memory
    rgb = bytearray(width * height * 3)
    for y in range(height):
        line = data[y * stride:y * stride + width * 4]
        row = rgb[y * width * 3:(y + 1) * width * 3]
        row[0::3], row[1::3], row[2::3] = line[2::4], line[1::4], line[0::4]
        rgb[y * width * 3:(y + 1) * width * 3] = row
    return width, height, bytes(rgb)


def allow_screenshots(name, executable):
    """A desktop entry through which KWin lets `executable` use ScreenShot2."""
    os.makedirs(APPLICATIONS, exist_ok=True)
    with open(os.path.join(APPLICATIONS, name), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n"
                "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n" % (name, executable))


def component_with(bus, shortcut):
    """The kglobalaccel component that holds `shortcut` (the portal makes one per session)."""
    accel = bus.get_object("org.kde.kglobalaccel", "/kglobalaccel")
    for path in accel.allComponents(dbus_interface="org.kde.KGlobalAccel"):
        component = bus.get_object("org.kde.kglobalaccel", path)
        if shortcut in component.shortcutNames(dbus_interface="org.kde.kglobalaccel.Component"):
            return component
    return None


class KdeSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        # The installed entry, naming this build's program where the package names /usr/bin/folvane.
        with open(TEMPLATE) as f:
            entry = f.read().replace("@FOLVANE_INSTALLED_PROGRAM@", BINARY)
        os.makedirs(APPLICATIONS, exist_ok=True)
        cls.entry = os.path.join(APPLICATIONS, "folvane.desktop")
        with open(cls.entry, "w") as f:
            f.write(entry)
        allow_screenshots("folvane-test-reference.desktop", os.path.realpath(sys.executable))
        # KWin looks the entries up in KDE's service cache, which it does not always rebuild by
        # itself when a new folder of entries appears.  An incremental rebuild within the second the
        # entries were written may find the cache "up to date" without them: rebuild it whole.
        run("kbuildsycoca5", "--noincremental")

        pattern = os.path.join(cls.tmp, "pattern.png")
        write_pattern_png(pattern, *SCREEN)
        cls.background = subprocess.Popen(["swaybg", "-i", pattern, "-m", "center"], stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)

        seen = {"last": "nothing", "rebuilt": time.monotonic()}

        def screen_shows_pattern():
            if cls.background.poll() is not None:
                # swaybg leaves when it finds no layer shell yet: KWin offers it a moment later.
                cls.background = subprocess.Popen(["swaybg", "-i", pattern, "-m", "center"],
                                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                return None
            try:
                pixels = kwin_screenshot()
            except dbus.exceptions.DBusException as e:
                # KWin loads its screenshot effect after it starts, and reads new desktop entries a
                # moment after they appear.
                seen["last"] = e.get_dbus_name()
                if seen["last"].endswith("NoAuthorized") and time.monotonic() - seen["rebuilt"] > 5:
                    run("kbuildsycoca5", "--noincremental")
                    seen["rebuilt"] = time.monotonic()
                if e.get_dbus_name() in ("org.kde.KWin.ScreenShot2.Error.NoAuthorized",
                                         "org.freedesktop.DBus.Error.UnknownObject",
                                         "org.freedesktop.DBus.Error.UnknownMethod"):
                    return None
                raise
            corners = [crop(pixels, x, y, 1, 1) for x, y in ((5, 7), (700, 300))]
            seen["last"] = "corners %r" % corners
            return pixels if corners == [bytes((5, 7, 0)), bytes((700 & 255, 300 & 255, 2 << 4 | 1))] else None

        try:
            cls.screen = wait_for(screen_shows_pattern, timeout=60, what="the pattern on the screen")
        except AssertionError:
            raise AssertionError("no pattern on the screen; last seen: " + seen["last"])
        cls.upload_dir = os.path.join(cls.tmp, "uploads")
        os.makedirs(cls.upload_dir)
        cls.server = start_upload_server(cls.upload_dir, DATA)
        cls.stderr = tempfile.TemporaryFile()
        cls.app = subprocess.Popen([BINARY], stdout=subprocess.DEVNULL, stderr=cls.stderr)
        cls.bus = dbus.SessionBus()
        cls.component = wait_for(lambda: component_with(cls.bus, "region"), timeout=30, what="the region shortcut")

    @classmethod
    def tearDownClass(cls):
        for p in (cls.app, cls.background, cls.server):
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertIsNone(self.app.poll(), "folvane is not running")

    def test_0_the_actions_are_registered(self):
        names = self.component.shortcutNames(dbus_interface="org.kde.kglobalaccel.Component")
        self.assertEqual(sorted(names), ["fullscreen", "region", "upload_region"])

    def test_1_capture_to_a_file_reads_kwin_raw(self):
        out = os.path.join(self.tmp, "cli.png")
        r = run(BINARY, "capture", "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            w, h, raw = rgb_pixels(f.read())
        self.assertEqual((w, h), SCREEN)
        self.assertTrue(raw == self.screen[2], "capture -o differs from KWin's screenshot")
        self.assertNotIn("Screenshot portal", log())

    def test_2_a_fired_shortcut_captures_the_dragged_region(self):
        self.component.invokeShortcut("upload_region", dbus_interface="org.kde.kglobalaccel.Component")

        # The overlay is up when KWin's own screenshot no longer shows the pattern as it is.
        def overlay_shown():
            return crop(kwin_screenshot(), 700, 300, 1, 1) != crop(self.screen, 700, 300, 1, 1)

        wait_for(overlay_shown, timeout=30, what="the region overlay on the screen")
        self.assertEqual(run(TOOL, "drag", "100", "120", "300", "270").returncode, 0)
        stored = wait_for(lambda: [n for n in os.listdir(self.upload_dir) if n.startswith("fv_")], timeout=30,
                          what="the uploaded file on the server")
        with open(os.path.join(self.upload_dir, stored[0]), "rb") as f:
            w, h, raw = rgb_pixels(f.read())
        # Qt's rectangle between two points includes both end pixels.
        self.assertEqual((w, h), (201, 151))
        self.assertTrue(raw == crop(self.screen, 100, 120, 201, 151), "the upload differs from the screen")
        self.assertNotIn("Screenshot portal", log())

    def test_3_refused_by_kwin_the_capture_asks_the_portal(self):
        # A program KWin does not know: the same binary with its entry gone.
        os.remove(self.entry)
        run("kbuildsycoca5", "--noincremental")
        time.sleep(1.0)  # KWin reads the entries again when they change; the check is per call
        out = os.path.join(self.tmp, "refused.png")
        r = run(BINARY, "capture", "-o", out)
        text = log() + r.stderr.decode(errors="replace")
        self.assertIn("X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2", text)
        self.assertIn("Screenshot portal", text)
        self.assertIsNone(self.app.poll(), "folvane ended")

    def test_4_sigterm_quits_cleanly(self):
        self.app.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.wait(timeout=10), 0)
        self.assertNotIn("CRITICAL", log())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
