#!/usr/bin/python3
"""OpenSSH sshd for the tests.  Usage: sshd_server.py WORKDIR AUTHORIZED_KEYS

Runs /usr/sbin/sshd in the foreground on 127.0.0.1 with a throwaway ed25519 host key
(WORKDIR/host_key, public half in WORKDIR/host_key.pub), key login only for the current user with
AUTHORIZED_KEYS, and SFTP starting in WORKDIR/home (the login directory for relative paths).
The server stops with this process.
"""

import os
import pwd
import signal
import subprocess
import sys
import threading

from common import announce, free_port, limit_lifetime

WORKDIR, AUTHORIZED = sys.argv[1:3]


def main():
    limit_lifetime()
    home = os.path.join(WORKDIR, "home")
    os.makedirs(home, exist_ok=True)
    host_key = os.path.join(WORKDIR, "host_key")
    if not os.path.exists(host_key):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", host_key], check=True)
    if os.getuid() == 0:
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # sshd's privilege separation folder
    user = pwd.getpwuid(os.getuid()).pw_name
    port = free_port()
    config = os.path.join(WORKDIR, "sshd_config")
    with open(config, "w") as f:
        f.write("\n".join([
            "ListenAddress 127.0.0.1",
            "Port %d" % port,
            "HostKey " + host_key,
            "PidFile none",
            "AuthorizedKeysFile " + AUTHORIZED,
            "StrictModes no",
            "UsePAM no",
            "PasswordAuthentication no",
            "KbdInteractiveAuthentication no",
            "PubkeyAuthentication yes",
            "PermitRootLogin prohibit-password",
            "AllowUsers " + user,
            "Subsystem sftp internal-sftp -d " + home,
            "LogLevel ERROR",
            "",
        ]))
    proc = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", config],
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(WORKDIR, "sshd.log"), "w"))

    def stop(*_):
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    # Ready once sshd accepts connections.
    import socket
    import time
    for _ in range(100):
        if proc.poll() is not None:
            sys.exit("sshd exited: see " + os.path.join(WORKDIR, "sshd.log"))
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            break
        except OSError:
            time.sleep(0.05)
    announce(port)
    threading.Event().wait()


main()
