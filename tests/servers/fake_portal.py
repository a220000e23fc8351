#!/usr/bin/python3
"""A scripted stand-in for xdg-desktop-portal on a private bus, for the portal client tests.

Owns org.freedesktop.portal.Desktop and serves, at /org/freedesktop/portal/desktop:
  org.freedesktop.portal.Screenshot      Screenshot(s parent, a{sv} options) -> o
  org.freedesktop.portal.GlobalShortcuts CreateSession, BindShortcuts, ListShortcuts, Activated
  org.freedesktop.DBus.Properties        Get/GetAll of "version" for the interfaces it offers
Requests live at the path the real portal uses (request/<sender>/<handle_token>) and answer with
Response after a short delay; Request.Close and Session.Close are recorded (a closed Request still
answers when its script says so, as a portal that ignores Close would).

The test steers it through org.folvane.test.FakePortal at /org/folvane/test:
  SetScript(s screenshot, s shortcuts)  what the next calls do (below)
  Calls() -> s                          every call so far as JSON: [{"method", "path", "args"}]
  Activate(o session, s id)             emits GlobalShortcuts.Activated
  Reset()                               forgets the calls and sessions

screenshot: "success:FILE" (Response 0 with uri file://FILE), "cancelled" (1), "denied" (2),
  "silent" (never answers), "late:MS:FILE" (answers success after MS ms), "early:FILE" (Response
  before the method reply), "other-path:FILE" (replies with a handle of its own and answers there),
  "no-uri" (0 without uri), "error" (a D-Bus error instead of a reply), "absent" (no interface),
  "gone" (the portal's name is released: no portal on the bus).
shortcuts: "registers" (CreateSession's "shortcuts" option binds them), "needs-bind" (only
  BindShortcuts does), "bind-cancelled", "session-denied", "absent" (no interface)."""
import json
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SCREENSHOT = "org.freedesktop.portal.Screenshot"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
PROPERTIES = "org.freedesktop.DBus.Properties"
CONTROL = "org.folvane.test.FakePortal"
ANSWER_DELAY_MS = 30

state = {"screenshot": "cancelled", "shortcuts": "absent", "calls": [], "sessions": {}}


def plain(value):
    """D-Bus values as JSON-friendly Python values."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, str)):
        return str(value)
    if isinstance(value, (int, float)):
        return value
    return repr(value)


def record(method, path, *args):
    state["calls"].append({"method": method, "path": str(path), "args": plain(list(args))})


def sender_part(sender):
    return sender[1:].replace(".", "_")


def unknown_interface(name):
    return dbus.exceptions.DBusException(
        f"No such interface “{name}”", name="org.freedesktop.DBus.Error.InvalidArgs")


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        # Recorded only: a scripted late answer still goes out, as from a portal that ignores Close.
        record("Request.Close", self.path)

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, code, results):
        record("Response", self.path, code)

    def answer_later(self, ms, code, results):
        def send():
            self.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
            return False
        GLib.timeout_add(ms, send)


class Session(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path
        self.shortcuts = []

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        record("Session.Close", self.path)
        state["sessions"].pop(self.path, None)
        self.remove_from_connection()


def shortcut_array(shortcuts):
    return dbus.Array([dbus.Struct((sid, dbus.Dictionary(props, signature="sv")), signature="sa{sv}")
                       for sid, props in shortcuts], signature="(sa{sv})")


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus

    def request(self, sender, options):
        path = f"{PORTAL_PATH}/request/{sender_part(sender)}/{options.get('handle_token', 't')}"
        return Request(self.bus, path)

    # ---- Screenshot ----
    @dbus.service.method(SCREENSHOT, in_signature="sa{sv}", out_signature="o", sender_keyword="sender")
    def Screenshot(self, parent, options, sender=None):
        record("Screenshot", PORTAL_PATH, parent, options)
        mode = state["screenshot"]
        if mode == "absent":
            raise dbus.exceptions.DBusException(
                f"No such interface “{SCREENSHOT}”", name="org.freedesktop.DBus.Error.UnknownMethod")
        if mode == "error":
            raise dbus.exceptions.DBusException("scripted failure", name="org.freedesktop.portal.Error.Failed")
        request = self.request(sender, options)
        kind, _, rest = mode.partition(":")
        if kind == "success":
            request.answer_later(ANSWER_DELAY_MS, 0, {"uri": "file://" + rest})
        elif kind == "cancelled":
            request.answer_later(ANSWER_DELAY_MS, 1, {})
        elif kind == "denied":
            request.answer_later(ANSWER_DELAY_MS, 2, {})
        elif kind == "no-uri":
            request.answer_later(ANSWER_DELAY_MS, 0, {})
        elif kind == "late":
            ms, _, file = rest.partition(":")
            request.answer_later(int(ms), 0, {"uri": "file://" + file})
        elif kind == "early":
            request.Response(dbus.UInt32(0), dbus.Dictionary({"uri": "file://" + rest}, signature="sv"))
        elif kind == "other-path":
            request.remove_from_connection()
            request = Request(self.bus, f"{PORTAL_PATH}/request/legacy/{len(state['calls'])}")
            request.answer_later(100, 0, {"uri": "file://" + rest})
        elif kind != "silent":
            raise dbus.exceptions.DBusException(f"bad script {mode}", name="org.folvane.test.Error")
        return dbus.ObjectPath(request.path)

    # ---- GlobalShortcuts ----
    def shortcuts_offered(self):
        if state["shortcuts"] == "absent":
            raise dbus.exceptions.DBusException(
                f"No such interface “{SHORTCUTS}”", name="org.freedesktop.DBus.Error.UnknownMethod")

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        record("CreateSession", PORTAL_PATH, options)
        self.shortcuts_offered()
        request = self.request(sender, options)
        if state["shortcuts"] == "session-denied":
            request.answer_later(ANSWER_DELAY_MS, 2, {})
            return dbus.ObjectPath(request.path)
        path = f"{PORTAL_PATH}/session/{sender_part(sender)}/{options['session_handle_token']}"
        session = Session(self.bus, path)
        if state["shortcuts"] == "registers":
            session.shortcuts = [(str(sid), dict(props)) for sid, props in options.get("shortcuts", [])]
        state["sessions"][path] = session
        # The documented type of session_handle is a string.
        request.answer_later(ANSWER_DELAY_MS, 0, {"session_handle": dbus.String(path)})
        return dbus.ObjectPath(request.path)

    @dbus.service.method(SHORTCUTS, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def ListShortcuts(self, session_handle, options, sender=None):
        record("ListShortcuts", session_handle, options)
        self.shortcuts_offered()
        request = self.request(sender, options)
        session = state["sessions"].get(str(session_handle))
        shortcuts = session.shortcuts if session else []
        request.answer_later(ANSWER_DELAY_MS, 0 if session else 2, {"shortcuts": shortcut_array(shortcuts)})
        return dbus.ObjectPath(request.path)

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session_handle, shortcuts, parent_window, options, sender=None):
        record("BindShortcuts", session_handle, shortcuts, parent_window, options)
        self.shortcuts_offered()
        request = self.request(sender, options)
        session = state["sessions"].get(str(session_handle))
        if state["shortcuts"] == "bind-cancelled" or not session:
            request.answer_later(ANSWER_DELAY_MS, 1 if session else 2, {})
            return dbus.ObjectPath(request.path)
        session.shortcuts = [(str(sid), dict(props, trigger_description=props.get("preferred_trigger", "")))
                             for sid, props in shortcuts]
        request.answer_later(ANSWER_DELAY_MS, 0, {"shortcuts": shortcut_array(session.shortcuts)})
        return dbus.ObjectPath(request.path)

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    # ---- properties ----
    def versions(self):
        offered = {}
        if state["screenshot"] != "absent":
            offered[SCREENSHOT] = 2
        if state["shortcuts"] != "absent":
            offered[SHORTCUTS] = 1
        return offered

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        record("Properties.Get", PORTAL_PATH, interface, name)
        offered = self.versions()
        if interface not in offered:
            raise unknown_interface(interface)
        if name != "version":
            raise dbus.exceptions.DBusException(f"No such property “{name}”",
                                                name="org.freedesktop.DBus.Error.InvalidArgs")
        return dbus.UInt32(offered[interface])

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        offered = self.versions()
        if interface not in offered:
            raise unknown_interface(interface)
        return dbus.Dictionary({"version": dbus.UInt32(offered[interface])}, signature="sv")


class Control(dbus.service.Object):
    def __init__(self, bus, portal):
        super().__init__(bus, "/org/folvane/test")
        self.portal = portal

    @dbus.service.method(CONTROL, in_signature="ss", out_signature="")
    def SetScript(self, screenshot, shortcuts):
        state["screenshot"], state["shortcuts"] = str(screenshot), str(shortcuts)
        # "gone": no portal on the bus at all (the test bus activates nothing).
        if state["screenshot"] == "gone":
            self.connection.release_name(PORTAL_NAME)
        else:
            self.connection.request_name(PORTAL_NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)

    @dbus.service.method(CONTROL, in_signature="", out_signature="s")
    def Calls(self):
        return json.dumps(state["calls"])

    @dbus.service.method(CONTROL, in_signature="os", out_signature="")
    def Activate(self, session_handle, shortcut_id):
        self.portal.Activated(session_handle, shortcut_id, dbus.UInt64(0), dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Reset(self):
        state["calls"].clear()
        for session in list(state["sessions"].values()):
            session.remove_from_connection()
        state["sessions"].clear()


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    bus.call_on_disconnection(lambda _: loop.quit())
    portal = Portal(bus)
    Control(bus, portal)
    name = dbus.service.BusName(PORTAL_NAME, bus, do_not_queue=True)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    print("fake-portal: ready", file=sys.stderr, flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    main()
