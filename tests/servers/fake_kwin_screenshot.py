#!/usr/bin/python3
"""A scripted stand-in for KWin's org.kde.KWin.ScreenShot2 on a private bus, for the KWin capture
backend's tests.

Owns org.kde.KWin and serves /org/kde/KWin/ScreenShot2 (Version 4): CaptureScreen(s name, a{sv}
options, h pipe) and CaptureActiveWindow(a{sv} options, h pipe).  Like KWin it may write the whole
image before it answers; the write blocks until the client reads, so a client that reads the pipe
only after the answer never gets one.

Steered through org.folvane.test.FakeKWin at /org/folvane/test:
  SetScript(s mode, s screens)  mode "write-first" (the image, then the answer), "answer-first",
                                "refuse" (org.kde.KWin.ScreenShot2.Error.NoAuthorized), "short"
                                (half the bytes), "png" (type "png"); screens "NAME:WxH;..." the
                                size of each screen's own picture
  Calls() -> s                  the calls so far as JSON: [{"method", "name", "options"}]

Pixel (x, y) of screen number i (from 0, in the order of `screens`) is opaque with red = i * 80 + 40,
green = x & 0xff, blue = y & 0xff; format 5 (QImage::Format_ARGB32, B G R A in memory) with 16
bytes of padding after each line."""
import json
import os
import signal
import threading

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

INTERFACE = "org.kde.KWin.ScreenShot2"
CONTROL = "org.folvane.test.FakeKWin"
PADDING = 16

state = {"mode": "write-first", "screens": [], "calls": []}


class NotAuthorized(dbus.DBusException):
    _dbus_error_name = "org.kde.KWin.ScreenShot2.Error.NoAuthorized"


def picture(index, width, height):
    stride = width * 4 + PADDING
    lines = []
    red = index * 80 + 40
    for y in range(height):
        line = bytearray(stride)
        for x in range(width):
            line[x * 4:x * 4 + 4] = bytes((y & 0xFF, x & 0xFF, red, 0xFF))
        lines.append(bytes(line))
    return b"".join(lines), stride


def write_all(fd, data):
    view = memoryview(data)
    while view:
        written = os.write(fd, view)
        view = view[written:]
    os.close(fd)


class ScreenShot2(dbus.service.Object):
    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return dbus.UInt32(4, variant_level=1)

    def capture(self, method, name, options, pipe):
        state["calls"].append({"method": method, "name": name, "options": {str(k): bool(v) for k, v in options.items()}})
        fd = pipe.take()
        mode = state["mode"]
        if mode == "refuse":
            os.close(fd)
            raise NotAuthorized("The process is not authorized to take a screenshot")
        names = [n for n, _ in state["screens"]]
        index = names.index(name) if name in names else 0
        width, height = state["screens"][index][1]
        data, stride = picture(index, width, height)
        if mode == "short":
            data = data[: len(data) // 2]
        results = {"type": "png" if mode == "png" else "raw", "width": dbus.UInt32(width),
                   "height": dbus.UInt32(height), "stride": dbus.UInt32(stride), "format": dbus.UInt32(5),
                   "scale": dbus.Double(1.0), "screen": name}
        if mode == "answer-first":
            threading.Thread(target=write_all, args=(fd, data)).start()
        else:
            write_all(fd, data)
        return dbus.Dictionary(results, signature="sv")

    @dbus.service.method(INTERFACE, in_signature="sa{sv}h", out_signature="a{sv}")
    def CaptureScreen(self, name, options, pipe):
        return self.capture("CaptureScreen", str(name), options, pipe)

    @dbus.service.method(INTERFACE, in_signature="a{sv}h", out_signature="a{sv}")
    def CaptureActiveWindow(self, options, pipe):
        return self.capture("CaptureActiveWindow", "", options, pipe)


class Control(dbus.service.Object):
    @dbus.service.method(CONTROL, in_signature="ss")
    def SetScript(self, mode, screens):
        state["mode"] = str(mode)
        state["screens"] = []
        for part in str(screens).split(";"):
            name, size = part.split(":")
            w, h = size.split("x")
            state["screens"].append((name, (int(w), int(h))))
        state["calls"] = []

    @dbus.service.method(CONTROL, out_signature="s")
    def Calls(self):
        return json.dumps(state["calls"])


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    ScreenShot2(bus, "/org/kde/KWin/ScreenShot2")
    Control(bus, "/org/folvane/test")
    name = dbus.service.BusName("org.kde.KWin", bus)
    loop = GLib.MainLoop()
    signal.signal(signal.SIGTERM, lambda *_: loop.quit())
    loop.run()
    del name


if __name__ == "__main__":
    main()
