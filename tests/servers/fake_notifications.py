#!/usr/bin/python3
"""A stand-in for a desktop's notification service on the test's session bus: owns
org.freedesktop.Notifications and writes every Notify call as one JSON line
{"app", "summary", "body", "timeout"} to the file given as the only argument, flushed at once.
Prints "fake-notifications: ready" on standard error once it owns the name.

Usage: fake_notifications.py LOG_FILE
"""
import json
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, PATH)
        self.log = log
        self.last_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces_id, icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        self.log.write(json.dumps({"app": str(app), "summary": str(summary), "body": str(body),
                                   "timeout": int(timeout)}) + "\n")
        self.log.flush()
        return dbus.UInt32(self.last_id)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["fake-notifications", "folvane-tests", "1", "1.2"]

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    bus.call_on_disconnection(lambda _: loop.quit())
    with open(sys.argv[1], "a") as log:
        Notifications(bus, log)
        name = dbus.service.BusName(NAME, bus, do_not_queue=True)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
        print("fake-notifications: ready", file=sys.stderr, flush=True)
        loop.run()
        del name


if __name__ == "__main__":
    main()
