#!/usr/bin/python3
"""The real program on kwin_wayland with the KDE portal (inside tests/harness/wayland-session
--kwin): it registers its three actions through the GlobalShortcuts portal, and a shortcut fired
through kglobalaccel (as a key press would fire it) runs the capture flow, which asks the
Screenshot portal for the desktop.  This machine's KDE portal cannot answer that request (its
screenshot dialog's packages are not installed), so the flow's own report of the portal's answer
is what shows the shortcut arrived.

Usage: e2e_kde_shortcuts.py FOLVANE_BINARY
"""

import os
import signal
import subprocess
import sys
import tempfile
import unittest

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from processes import wait_for  # noqa: E402

BINARY = sys.argv[1]
LOG = os.path.join(os.environ["XDG_DATA_HOME"], "Folvane", "folvane.log")


def log():
    if not os.path.exists(LOG):
        return ""
    with open(LOG) as f:
        return f.read()


def component_with(bus, shortcut):
    """The kglobalaccel component that holds `shortcut` (the portal makes one per session)."""
    accel = bus.get_object("org.kde.kglobalaccel", "/kglobalaccel")
    for path in accel.allComponents(dbus_interface="org.kde.KGlobalAccel"):
        component = bus.get_object("org.kde.kglobalaccel", path)
        if shortcut in component.shortcutNames(dbus_interface="org.kde.kglobalaccel.Component"):
            return component
    return None


class KdeShortcuts(unittest.TestCase):
    def test_a_fired_shortcut_runs_the_capture_flow(self):
        stderr = tempfile.TemporaryFile()
        app = subprocess.Popen([BINARY], stdout=subprocess.DEVNULL, stderr=stderr)
        try:
            bus = dbus.SessionBus()
            component = wait_for(lambda: component_with(bus, "region"), timeout=30, what="the region shortcut")
            names = component.shortcutNames(dbus_interface="org.kde.kglobalaccel.Component")
            self.assertEqual(sorted(names), ["fullscreen", "region", "upload_region"])
            self.assertNotIn("Screenshot portal", log())
            component.invokeShortcut("region", dbus_interface="org.kde.kglobalaccel.Component")
            wait_for(lambda: "The desktop grab failed: Screenshot portal:" in log() or app.poll() is not None, timeout=30,
                     what="the capture flow to ask the Screenshot portal")
            self.assertIsNone(app.poll(), "folvane ended")
        finally:
            if app.poll() is None:
                app.send_signal(signal.SIGTERM)
            self.assertEqual(app.wait(timeout=10), 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
