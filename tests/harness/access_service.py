#!/usr/bin/python3
"""A test-only portal backend that implements org.freedesktop.impl.portal.Access and allows
everything.  xdg-desktop-portal 1.16 exports org.freedesktop.portal.Screenshot only when some
backend offers Access; the wlr backend does not.  Never installed outside the test session.

Runs until the bus goes away or SIGTERM.  Each call is logged to stderr."""
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.impl.portal.desktop.folvanetest"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
ACCESS = "org.freedesktop.impl.portal.Access"


class Access(dbus.service.Object):
    @dbus.service.method(ACCESS, in_signature="osssssa{sv}", out_signature="ua{sv}")
    def AccessDialog(self, handle, app_id, parent_window, title, subtitle, body, options):
        print(f"access-service: AccessDialog app_id={app_id!r} title={title!r}: allowed", file=sys.stderr)
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    bus.call_on_disconnection(lambda _: loop.quit())
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    Access(bus, OBJECT_PATH)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    del name


if __name__ == "__main__":
    main()
