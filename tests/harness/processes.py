"""Waiting helpers shared by the Python tests that drive the real folvane binary."""
import json
import os
import subprocess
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


def start_upload_server(upload_dir, data_dir):
    """The local HTTP upload server (tests/servers/http_server.py) storing into upload_dir, written
    into the settings in data_dir as the active server; returns its process."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers", "http_server.py")
    server = subprocess.Popen(["/usr/bin/python3", script, upload_dir], stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    assert line.startswith("PORT "), line
    port = int(line.split()[1])
    os.makedirs(data_dir, exist_ok=True)
    with open(os.path.join(data_dir, "settings.json"), "w") as f:
        json.dump({
            "upload_servers": [{
                "id": "e2e00001", "name": "Local", "type": "http",
                "upload_url": "http://127.0.0.1:%d/upload" % port, "field_name": "file",
                "headers": {}, "response_url_key": "url", "url_prefix": "",
            }],
            "active_server_id": "e2e00001",
        }, f)
    return server


def start_tray(binary, data_dir, env, stderr=subprocess.DEVNULL):
    """The tray program started with `env`, once it has opened its log in data_dir; fails when it
    ends at start-up."""
    app = subprocess.Popen([binary], stdout=subprocess.DEVNULL, stderr=stderr, env=env)
    wait_for(lambda: os.path.exists(os.path.join(data_dir, "folvane.log")) or app.poll() is not None,
             timeout=20, what="the tray program to start")
    assert app.poll() is None, "folvane exited at start-up"
    return app


def stop_tray(app):
    """Ends a tray program from start_tray() if it still runs."""
    if app.poll() is None:
        app.terminate()
        app.wait(timeout=10)
