"""What end-to-end tests do on the test's X display: run a tool, read the clipboard, drag."""
import subprocess
import time


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, timeout=30, **kw)


def clipboard_text():
    r = run("xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-o")
    return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else ""


def drag(x0, y0, x1, y1):
    """A left-button drag in five steps, as a hand makes it."""
    run("xdotool", "mousemove", str(x0), str(y0))
    run("xdotool", "mousedown", "1")
    for i in range(1, 6):
        run("xdotool", "mousemove", str(x0 + (x1 - x0) * i // 5), str(y0 + (y1 - y0) * i // 5))
        time.sleep(0.03)
    run("xdotool", "mouseup", "1")
