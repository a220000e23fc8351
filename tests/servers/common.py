"""Shared bits of the test servers: a free port on 127.0.0.1, the "PORT n" ready line, and a
life-time limit so that a server whose test died never outlives it for long."""

import os
import signal
import socket
import sys
import threading


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def announce(port):
    """Tells the test that the server listens: one line "PORT <n>" on standard output."""
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()


def limit_lifetime(seconds=300):
    """Ends the process after `seconds`, and when the parent (the test) goes away."""
    parent = os.getppid()

    def watch():
        waited = 0.0
        while waited < seconds:
            if os.getppid() != parent:
                break
            threading.Event().wait(0.5)
            waited += 0.5
        os.kill(os.getpid(), signal.SIGTERM)

    threading.Thread(target=watch, daemon=True).start()
