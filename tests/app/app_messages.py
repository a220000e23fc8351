#!/usr/bin/python3
"""What the tray program tells the user on a desktop without a tray host: every message reaches
the desktop's notification service (a fake one on the test's session bus that logs each call);
the first start names the shortcuts once, a later start does not; a capture dropped because the
Screenshot portal is still answering (a scripted portal that never answers) is told, and a
command asking for one then fails.

Usage (inside tests/harness/run-test --display): app_messages.py FOLVANE_BINARY
"""

import json
import os
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from desktop import run  # noqa: E402
from processes import wait_for  # noqa: E402

BINARY = sys.argv[1]
SERVERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers")
DATA = os.path.join(os.environ["XDG_DATA_HOME"], "Folvane")
TMP = tempfile.mkdtemp()
LOG = os.path.join(TMP, "notifications.jsonl")
BUSY = "another capture is waiting for the desktop's screenshot portal"


def notifications():
    if not os.path.exists(LOG):
        return []
    with open(LOG) as f:
        return [json.loads(line) for line in f if line.strip()]


def start_service(script, *args):
    """A Python D-Bus service of tests/servers on the session bus, once it says it is ready."""
    proc = subprocess.Popen(["/usr/bin/python3", os.path.join(SERVERS, script), *args], stderr=subprocess.PIPE,
                            text=True)
    line = proc.stderr.readline()
    assert "ready" in line, line
    return proc


def folvane(*args):
    return run(BINARY, *args)


class MessagesWithoutATray(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.notifier = start_service("fake_notifications.py", LOG)
        cls.portal = start_service("fake_portal.py")
        # The portal takes every Screenshot request and never answers it.
        run("gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
            "/org/folvane/test", "--method", "org.folvane.test.FakePortal.SetScript", "silent", "absent")
        cls.app = None

    @classmethod
    def tearDownClass(cls):
        for p in (cls.app, cls.portal, cls.notifier):
            if p and p.poll() is None:
                p.kill()
                p.wait()

    def start(self):
        seen = len(notifications())
        self.__class__.app = subprocess.Popen([BINARY], env=dict(os.environ, FOLVANE_CAPTURE_BACKEND="portal"),
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Without a tray host the program says so once at start: the first message of this run.
        return wait_for(lambda: notifications()[seen:], timeout=20, what="the message at start")[0]

    def stop(self):
        self.app.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.wait(timeout=10), 0)

    def new_message(self, seen, what):
        return wait_for(lambda: notifications()[seen:], timeout=15, what=what)[0]

    def test_messages_reach_the_notification_service(self):
        self.assertFalse(os.path.exists(os.path.join(DATA, "settings.json")))
        first = self.start()
        # The first start: one message naming the shortcuts and how the program is reached.
        self.assertEqual(first["summary"], "Folvane is ready")
        for words in ("Ctrl+Alt+5", "Ctrl+Alt+6", "Ctrl+Alt+7", "no tray icons"):
            self.assertIn(words, first["body"])

        # No window manager names an active window, and the input focus is on no window.
        seen = len(notifications())
        self.assertEqual(folvane("window").returncode, 0)
        message = self.new_message(seen, "the active window message")
        self.assertEqual((message["summary"], message["body"]), ("Capture Active Window", "No window has the focus"))

        # A region capture now waits for the portal, which never answers (until its time-out).
        self.assertEqual(folvane("region").returncode, 0)
        seen = len(notifications())
        run("xdotool", "key", "ctrl+alt+6")
        message = self.new_message(seen, "the dropped full-screen capture's message")
        self.assertIn(BUSY, message["body"].lower())
        refused = folvane("fullscreen")
        self.assertEqual(refused.returncode, 1, refused.stderr.decode())
        self.assertIn(BUSY, refused.stderr.decode())
        self.stop()

        # A later start: the settings exist, and only the missing tray is told.
        self.assertTrue(os.path.exists(os.path.join(DATA, "settings.json")))
        again = self.start()
        self.assertEqual(again["summary"], "Folvane is running without a tray icon")
        self.assertNotIn("Ctrl+Alt+5", again["body"])
        self.stop()
        self.assertEqual([n["summary"] for n in notifications()].count("Folvane is ready"), 1)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
