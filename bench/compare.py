#!/usr/bin/env python3
"""Side-by-side whole-process measurements of Folvane and Flameshot on one X server.

Run by bench/compare.sh inside a private Xvfb and D-Bus session, with a busy desktop picture on
the screen.  Every measurement alternates the programs run by run (the machine is shared and
noisy); the results go to a JSON file as lists of samples, and bench/summary.py turns them into
medians and ratios.

    compare.py --folvane BIN --label 1920x1080 --runs N --out results.json

Measured:
  capture   whole process, full screen to a PNG file: `folvane capture -o`, `flameshot full
            --path`, and the X server's own grab piped into zlib at libpng's default level
            (`xwd -root | gzip -6`): wall time, CPU time, peak RSS, file size;
  idle      resident memory of the tray process after start-up (RSS and private memory);
  overlay   hotkey (XTest key press of Ctrl+Alt+5) and, where the build forwards it to the
            tray, `folvane region` to the full-screen overlay being mapped, and to its dimmed
            pixels arriving at the X server (a bright root pixel per monitor, read with
            XGetImage in a loop, dropping below 80 % of its brightness), vs `flameshot gui`;
            the first overlay of each tray program on its own ("-first": nothing kept yet);
            then the resident and peak memory of the process that shows the overlay;
  idle-warm private memory of the trays after those captures;
  capture   again with both tray programs running ("-tray").
"""
import argparse
import ctypes
import ctypes.util
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

# ---------------------------------------------------------------- X11 through ctypes

xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
xlib.XPending.argtypes = [ctypes.c_void_p]
xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XConnectionNumber.argtypes = [ctypes.c_void_p]
xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
xlib.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XGetImage.restype = ctypes.c_void_p
xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
xlib.XGetPixel.restype = ctypes.c_ulong
xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
xlib.XFree.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
xlib.XSetErrorHandler(ERROR_HANDLER)

ALL_PLANES, Z_PIXMAP = 0xFFFFFFFF, 2
SUBSTRUCTURE_NOTIFY = 1 << 19
MAP_NOTIFY, UNMAP_NOTIFY, DESTROY_NOTIFY = 19, 18, 17


class X:
    def __init__(self):
        self.d = xlib.XOpenDisplay(None)
        if not self.d:
            sys.exit("compare.py: cannot open the display")
        self.root = xlib.XDefaultRootWindow(self.d)
        self.size = (xlib.XDisplayWidth(self.d, 0), xlib.XDisplayHeight(self.d, 0))
        self.monitor = self.size  # an overlay covers (at least) one monitor of this size
        xlib.XSelectInput(self.d, self.root, SUBSTRUCTURE_NOTIFY)
        xlib.XSync(self.d, 0)
        self.ev = ctypes.create_string_buffer(192)

    def drain(self):
        while xlib.XPending(self.d):
            xlib.XNextEvent(self.d, self.ev)

    def geometry(self, window):
        root = ctypes.c_ulong()
        x, y = ctypes.c_int(), ctypes.c_int()
        w, h, b, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not xlib.XGetGeometry(self.d, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                 ctypes.byref(w), ctypes.byref(h), ctypes.byref(b), ctypes.byref(depth)):
            return (0, 0)
        return (w.value, h.value)

    def next_event(self, deadline):
        """(type, window) of the next substructure event, or None at the deadline."""
        while True:
            if xlib.XPending(self.d):
                xlib.XNextEvent(self.d, self.ev)
                kind = ctypes.c_int.from_buffer(self.ev, 0).value
                window = ctypes.c_ulong.from_buffer(self.ev, 40).value
                return kind, window
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([xlib.XConnectionNumber(self.d)], [], [], left)

    def wait_fullscreen_map(self, timeout=20.0):
        """Time at which a window covering a monitor was mapped, and that window."""
        deadline = time.monotonic() + timeout
        while True:
            e = self.next_event(deadline)
            if e is None:
                return None, None
            kind, window = e
            if kind == MAP_NOTIFY:
                now = time.monotonic()
                w, h = self.geometry(window)
                if w >= self.monitor[0] * 0.9 and h >= self.monitor[1] * 0.9:
                    return now, window

    def pixel(self, x, y):
        """The root window's pixel at (x, y) as the X server has it now: (r, g, b)."""
        image = xlib.XGetImage(self.d, self.root, x, y, 1, 1, ALL_PLANES, Z_PIXMAP)
        if not image:
            return (0, 0, 0)
        value = xlib.XGetPixel(image, 0, 0)
        # XDestroyImage is a macro calling the image's destroy_image function: free by hand.
        data = ctypes.c_void_p.from_address(image + 16).value  # XImage.data
        xlib.XFree(data)
        xlib.XFree(image)
        return (value >> 16 & 0xFF, value >> 8 & 0xFF, value & 0xFF)

    def bright_points(self, monitors):
        """One bright point per monitor (x, y, w, h), away from its edges and the dock: a dimmed
        overlay shows there as a clear drop in brightness."""
        points = []
        for (mx, my, mw, mh) in monitors:
            best = None
            for fx in (0.3, 0.4, 0.5, 0.6, 0.7):
                for fy in (0.4, 0.5, 0.6, 0.7):
                    p = (mx + int(mw * fx), my + int(mh * fy))
                    c = self.pixel(*p)
                    if best is None or sum(c) > sum(best[1]):
                        best = (p, c)
            points.append(best)
        return points

    def wait_dimmed(self, points, timeout=20.0):
        """Time at which every point shows at most 80 % of its brightness before (the overlay's
        dimmed picture has reached the X server on every monitor), or None."""
        deadline = time.monotonic() + timeout
        left = list(points)
        while left and time.monotonic() < deadline:
            left = [(p, c) for (p, c) in left if sum(self.pixel(*p)) > 0.8 * sum(c)]
            if left:
                time.sleep(0.0005)
        return None if left else time.monotonic()

    def wait_gone(self, window, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            e = self.next_event(deadline)
            if e is None:
                return False
            if e[1] == window and e[0] in (UNMAP_NOTIFY, DESTROY_NOTIFY):
                return True

    def keys(self, *keysyms):
        codes = [xlib.XKeysymToKeycode(self.d, k) for k in keysyms]
        for c in codes:
            xtst.XTestFakeKeyEvent(self.d, c, 1, 0)
        for c in reversed(codes):
            xtst.XTestFakeKeyEvent(self.d, c, 0, 0)
        xlib.XFlush(self.d)


CONTROL_L, ALT_L, KEY_5, ESCAPE = 0xFFE3, 0xFFE9, 0x35, 0xFF1B

# ---------------------------------------------------------------- processes


def server_cpu():
    """CPU seconds the X server has used so far (it does the pixel work of every grab)."""
    pid = os.environ.get("XVFB_PID")
    if not pid:
        return 0.0
    try:
        with open("/proc/%s/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


def timed(cmd, **kw):
    """Runs cmd to its end: wall seconds, CPU seconds (with waited-for children), peak RSS in MB."""
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    return p.returncode, wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def proc_status(pid):
    out = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                k, _, v = line.partition(":")
                if k in ("VmRSS", "VmHWM"):
                    out[k] = int(v.split()[0]) / 1024.0
        with open("/proc/%d/smaps_rollup" % pid) as f:
            private = 0
            for line in f:
                if line.startswith(("Private_Clean:", "Private_Dirty:")):
                    private += int(line.split()[1])
            out["private"] = private / 1024.0
    except OSError:
        pass
    return out


def settle(pid, timeout=15.0):
    """Waits until the resident size has not changed for one second; returns the status."""
    deadline = time.monotonic() + timeout
    last, since = None, time.monotonic()
    while time.monotonic() < deadline:
        rss = proc_status(pid).get("VmRSS")
        if rss != last:
            last, since = rss, time.monotonic()
        elif time.monotonic() - since >= 1.0:
            break
        time.sleep(0.1)
    return proc_status(pid)


def stop(p):
    if p and p.poll() is None:
        p.terminate()
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


# ---------------------------------------------------------------- measurements


def measure_capture(args, results, tmp, suffix=""):
    """Whole-process captures; with suffix "-tray" while both tray programs run (`folvane capture`
    then hands the grab to its tray program)."""
    cases = []
    probe = os.path.join(tmp, "probe.png")
    try:
        rc = subprocess.run([args.folvane, "capture", "-o", probe], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, timeout=30).returncode
    except subprocess.TimeoutExpired:  # a build without the command starts the tray instead
        rc = -1
    if rc == 0 and os.path.exists(probe):
        cases.append(("folvane", lambda f: [args.folvane, "capture", "-o", f]))
    else:
        print("compare: `folvane capture -o` is not available; whole-process capture skipped for Folvane",
              file=sys.stderr)
    cases.append(("flameshot", lambda f: ["flameshot", "full", "--path", f]))
    cases.append(("xwd+zlib", lambda f: ["sh", "-c", 'xwd -root -silent | gzip -6 > "$0"', f]))
    for run in range(args.runs):
        order = cases if run % 2 == 0 else list(reversed(cases))
        for name, cmd in order:
            f = os.path.join(tmp, "%s-%d.png" % (name, run))
            server_before = server_cpu()
            rc, wall, cpu, rss = timed(cmd(f))
            server = server_cpu() - server_before
            size = os.path.getsize(f) / 1e6 if os.path.exists(f) else 0.0
            if rc != 0 or size == 0:
                print("compare: %s capture failed (exit %d)" % (name, rc), file=sys.stderr)
                continue
            r = results.setdefault("capture/" + name + suffix, {"wall_ms": [], "cpu_ms": [], "server_cpu_ms": [],
                                                          "peak_rss_MB": [], "file_MB": []})
            r["wall_ms"].append(wall * 1000)
            r["cpu_ms"].append(cpu * 1000)
            r["server_cpu_ms"].append(server * 1000)
            r["peak_rss_MB"].append(rss)
            r["file_MB"].append(size)
            os.unlink(f)


def start_tray(name, args, log):
    cmd = [args.folvane] if name == "folvane" else ["flameshot"]
    return subprocess.Popen(cmd, stdout=log, stderr=log)


def trigger(name, args, x):
    if name == "folvane":
        x.keys(CONTROL_L, ALT_L, KEY_5)
    elif name == "folvane-cli":
        subprocess.Popen([args.folvane, "region"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    else:
        subprocess.Popen(["flameshot", "gui"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def region_command_works(args, x):
    """Whether `folvane region` opens the running tray's overlay (a build may not forward it yet)."""
    x.drain()
    p = subprocess.Popen([args.folvane, "region"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t, window = x.wait_fullscreen_map(timeout=10.0)
    p.wait()
    if t is None:
        return False
    x.keys(ESCAPE)
    x.wait_gone(window)
    return True


def measure_trays(args, results, tmp):
    x = X()
    x.monitor = (min(m[2] for m in args.monitor_rects), min(m[3] for m in args.monitor_rects))
    log = open(os.path.join(tmp, "trays.log"), "w")
    names = ["folvane", "flameshot"]
    trays = {}
    # Start-up, one at a time so that neither disturbs the other's figures.
    for round_no in range(args.idle_runs):
        for name in (names if round_no % 2 == 0 else names[::-1]):
            p = start_tray(name, args, log)
            st = settle(p.pid)
            r = results.setdefault("idle/" + name, {"rss_MB": [], "private_MB": []})
            r["rss_MB"].append(st.get("VmRSS", 0.0))
            r["private_MB"].append(st.get("private", 0.0))
            if round_no == args.idle_runs - 1:
                trays[name] = p  # the last ones stay up for the overlay runs
            else:
                stop(p)
    time.sleep(0.5)
    points = x.bright_points(args.monitor_rects)

    def one_overlay(name, key):
        p = trays[name.split("-")[0]]
        if p.poll() is not None:
            print("compare: the %s tray process ended" % name, file=sys.stderr)
            return
        time.sleep(0.3)
        x.drain()
        t0 = time.monotonic()
        trigger(name, args, x)
        t1, window = x.wait_fullscreen_map()
        if t1 is None:
            print("compare: no %s overlay appeared" % name, file=sys.stderr)
            return
        t2 = x.wait_dimmed(points)
        if t2 is None:
            print("compare: the %s overlay never showed dimmed pixels" % name, file=sys.stderr)
        time.sleep(0.5)  # the overlay is painted and idle
        # The process that shows the overlay: the tray process, or for Flameshot possibly
        # the `flameshot gui` process itself.
        owner = subprocess.run(["xdotool", "getwindowpid", str(window)], capture_output=True, text=True)
        pid = int(owner.stdout) if owner.returncode == 0 and owner.stdout.strip().isdigit() else p.pid
        st = proc_status(pid)
        r = results.setdefault("overlay/" + key, {"to_map_ms": [], "to_dimmed_ms": [], "rss_open_MB": [],
                                                  "peak_MB": [], "owner_is_tray": []})
        r["owner_is_tray"].append(pid == p.pid)
        r["to_map_ms"].append((t1 - t0) * 1000)
        if t2 is not None:
            r["to_dimmed_ms"].append((t2 - t0) * 1000)
        r["rss_open_MB"].append(st.get("VmRSS", 0.0))
        r["peak_MB"].append(st.get("VmHWM", 0.0))
        x.keys(ESCAPE)
        if not x.wait_gone(window):
            print("compare: the %s overlay did not close on Escape" % name, file=sys.stderr)
            subprocess.run(["xdotool", "key", "Escape"], check=False)

    # The first overlay of each tray program: nothing kept yet.
    for name in names:
        one_overlay(name, name + "-first")
    triggers = ["folvane", "flameshot"]
    if region_command_works(args, x):
        triggers.append("folvane-cli")
    else:
        print("compare: `folvane region` does not open the overlay; only the hotkey is measured", file=sys.stderr)
    for run in range(args.runs):
        for name in (triggers if run % 2 == 0 else triggers[::-1]):
            one_overlay(name, name)
    # Idle again after the captures: what the tray programs keep (Folvane keeps its overlays and
    # grab memory for a few minutes, then comes back to the start-up figure).
    for name in names:
        st = settle(trays[name].pid)
        r = results.setdefault("idle-warm/" + name, {"rss_MB": [], "private_MB": []})
        r["rss_MB"].append(st.get("VmRSS", 0.0))
        r["private_MB"].append(st.get("private", 0.0))
    measure_capture(args, results, tmp, "-tray")
    for p in trays.values():
        stop(p)
    log.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--folvane", required=True)
    ap.add_argument("--label", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--idle-runs", type=int, default=3)
    ap.add_argument("--out", required=True)
    ap.add_argument("--monitors", default="",
                    help="the monitors as X,Y,W,H joined by ';' (default: the whole screen)")
    args = ap.parse_args()
    args.monitor_rects = [tuple(int(v) for v in m.split(",")) for m in args.monitors.split(";") if m]
    if not shutil.which("flameshot"):
        sys.exit("compare.py: flameshot is not installed (scripts/install-deps bench)")

    if not args.monitor_rects:
        x = X()
        args.monitor_rects = [(0, 0, x.size[0], x.size[1])]
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        measure_capture(args, results, tmp)
        measure_trays(args, results, tmp)
    data = {}
    if os.path.exists(args.out):
        with open(args.out) as f:
            data = json.load(f)
    data[args.label] = results
    with open(args.out, "w") as f:
        json.dump(data, f, indent=1)


if __name__ == "__main__":
    main()
