"""Waiting helpers shared by the Python tests that drive the real folvane binary."""
import os
import time


def wait_for(predicate, timeout=10.0, what="condition"):
    """Polls predicate until it returns something true, which is returned; fails after timeout."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def tray_pids(binary, runtime):
    """Tray programs of one test: this binary, started with no arguments, in this runtime folder."""
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                cmdline = f.read().split(b"\0")
            with open("/proc/%s/environ" % name, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if os.path.realpath(cmdline[0].decode()) == os.path.realpath(binary) and cmdline[1:] == [b""] \
                and ("XDG_RUNTIME_DIR=" + runtime).encode() in environ:
            pids.append(int(name))
    return pids
