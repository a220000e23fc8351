#!/usr/bin/python3
"""The real program on gnome-shell --headless with the GNOME portal (inside
tests/harness/wayland-session --gnome), in one session: with the screenshot permission granted in
the portal's permission store, `capture -o` through the running tray program gives, pixel for
pixel, the picture the portal itself hands out; with it refused, the capture fails with the
portal's answer and writes nothing, and the tray program goes on.

Usage: e2e_gnome_portal.py FOLVANE_BINARY
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from processes import wait_for  # noqa: E402
from pictures import rgb_pixels  # noqa: E402

BINARY = os.path.realpath(sys.argv[1])
DATA = os.path.join(os.environ["XDG_DATA_HOME"], "Folvane")
LOG = os.path.join(DATA, "folvane.log")
SCREEN = (1920, 1080)


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, timeout=60, **kw)


def log():
    if not os.path.exists(LOG):
        return ""
    with open(LOG) as f:
        return f.read()


def set_screenshot_permission(bus, answer):
    """The permission store's entry for unsandboxed programs (app id ""): "yes" or "no"."""
    store = bus.get_object("org.freedesktop.impl.portal.PermissionStore", "/org/freedesktop/impl/portal/PermissionStore")
    store.SetPermission("screenshot", True, "screenshot", "", [answer],
                        dbus_interface="org.freedesktop.impl.portal.PermissionStore")


def portal_screenshot(bus, token):
    """The portal's own picture of the desktop: (width, height, RGB bytes)."""
    loop = GLib.MainLoop()
    sender = bus.get_unique_name()[1:].replace(".", "_")
    path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender, token)
    answer = {}

    def response(code, results):
        answer["code"], answer["results"] = int(code), results
        loop.quit()

    match = bus.add_signal_receiver(response, "Response", "org.freedesktop.portal.Request", path=path)
    portal = bus.get_object("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop")
    portal.Screenshot("", {"handle_token": token, "interactive": False},
                      dbus_interface="org.freedesktop.portal.Screenshot")
    timer = GLib.timeout_add(30000, loop.quit)
    loop.run()
    GLib.source_remove(timer)
    match.remove()
    assert answer.get("code") == 0, answer
    uri = str(answer["results"]["uri"])
    assert uri.startswith("file://"), uri
    with open(uri[len("file://"):], "rb") as f:
        return rgb_pixels(f.read())


class GnomePortal(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        DBusGMainLoop(set_as_default=True)
        cls.tmp = tempfile.mkdtemp()
        cls.bus = dbus.SessionBus()
        set_screenshot_permission(cls.bus, "yes")
        cls.shots = 0
        cls.stderr = tempfile.TemporaryFile()
        cls.app = subprocess.Popen([BINARY], stdout=subprocess.DEVNULL, stderr=cls.stderr)
        wait_for(lambda: "Folvane" in log() or cls.app.poll() is not None, timeout=30, what="the tray program")

    @classmethod
    def tearDownClass(cls):
        if cls.app.poll() is None:
            cls.app.kill()
            cls.app.wait()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertIsNone(self.app.poll(), "folvane is not running")

    def reference(self):
        GnomePortal.shots += 1
        return portal_screenshot(self.bus, "reference%d" % self.shots)

    def test_0_capture_to_a_file_is_the_portals_picture(self):
        # GNOME Shell animates its start (the overview): wait until the desktop stands still.
        last = [None]

        def still():
            now = self.reference()
            same, last[0] = now == last[0], now
            return now if same else None

        before = wait_for(still, timeout=60, what="the desktop to stand still")
        self.assertEqual(before[:2], SCREEN)
        out = os.path.join(self.tmp, "cli.png")
        r = run(BINARY, "capture", "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as f:
            got = rgb_pixels(f.read())
        self.assertEqual(got[:2], SCREEN)
        # The top bar's clock may turn between two pictures: one of the two around ours matches.
        self.assertTrue(got[2] in (before[2], self.reference()[2]), "capture -o differs from the portal's picture")

    def test_1_a_refused_permission_fails_and_writes_nothing(self):
        set_screenshot_permission(self.bus, "no")
        try:
            out = os.path.join(self.tmp, "refused.png")
            r = run(BINARY, "capture", "-o", out)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn("Screenshot portal", r.stderr.decode())
            self.assertFalse(os.path.exists(out))
        finally:
            set_screenshot_permission(self.bus, "yes")
        # The next capture works again.
        out = os.path.join(self.tmp, "again.png")
        r = run(BINARY, "capture", "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIsNone(self.app.poll(), "folvane ended")

    def test_2_sigterm_quits_cleanly(self):
        self.app.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.wait(timeout=10), 0)
        self.assertNotIn("CRITICAL", log())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
