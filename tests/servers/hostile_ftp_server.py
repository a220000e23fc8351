#!/usr/bin/python3
"""A small FTP server that misbehaves on purpose, for the tests.  Usage:
  hostile_ftp_server.py DIR MODE

Speaks just enough FTP for one upload (USER, PASS, PWD, CWD, MKD, EPSV, PASV, TYPE, STOR, QUIT)
and breaks in the way MODE says:
  no-tls        refuses AUTH TLS / AUTH SSL (a client that wants TLS must give up, never log in
                in plain text)
  silent-stor   takes the file over the data connection, then never sends the final 226
  stuck-data    answers STOR with 150, reads 64 KiB of the file and then stops reading
  pasv-elsewhere refuses EPSV and answers PASV with another host's address (10.255.255.1) but its
                own port: a client that trusts the address connects elsewhere and fails
  endless-greeting sends one line of a multi-line greeting ("220-") every 0.1 s, for ever
  ok            behaves
Every command is appended to DIR/commands.log (the PASS argument as ***); a stored file goes to
DIR/<name>.
"""

import os
import socket
import sys
import threading

from common import announce, free_port, limit_lifetime

DIR, MODE = sys.argv[1:3]


def log(line):
    with open(os.path.join(DIR, "commands.log"), "a") as f:
        f.write(line + "\n")


def serve(conn):
    f = conn.makefile("rb")

    def send(text):
        conn.sendall((text + "\r\n").encode())

    data_listener = None
    if MODE == "endless-greeting":
        while True:
            send("220-still greeting you")
            threading.Event().wait(0.1)
    send("220 hostile test server")
    for raw in f:
        line = raw.decode("latin-1").rstrip("\r\n")
        cmd, _, arg = line.partition(" ")
        cmd = cmd.upper()
        log("PASS ***" if cmd == "PASS" else line)
        if cmd == "AUTH":
            if MODE == "no-tls":
                send("502 TLS is not available here")
            else:
                send("504 not with this server")
        elif cmd == "USER":
            send("331 password please")
        elif cmd == "PASS":
            send("230 logged in")
        elif cmd == "PWD":
            send('257 "/" is the current directory')
        elif cmd in ("CWD", "MKD"):
            send("250 ok")
        elif cmd == "TYPE":
            send("200 type set")
        elif cmd in ("EPSV", "PASV"):
            data_listener = socket.socket()
            if MODE == "stuck-data":  # a small window, so the client soon has to wait
                data_listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            data_listener.bind(("127.0.0.1", 0))
            data_listener.listen(1)
            port = data_listener.getsockname()[1]
            if cmd == "EPSV" and MODE == "pasv-elsewhere":
                data_listener.close()
                send("500 EPSV not understood")
            elif cmd == "EPSV":
                send("229 Entering Extended Passive Mode (|||%d|)" % port)
            else:
                host = "10,255,255,1" if MODE == "pasv-elsewhere" else "127,0,0,1"
                send("227 Entering Passive Mode (%s,%d,%d)" % (host, port >> 8, port & 255))
        elif cmd == "STOR":
            send("150 send it")
            data_listener.settimeout(10)
            try:
                data, _ = data_listener.accept()
            except OSError:
                send("425 no data connection")
                continue
            if MODE == "stuck-data":
                data.recv(65536)
                threading.Event().wait(3600)  # never reads again, never answers
                return
            with open(os.path.join(DIR, os.path.basename(arg)), "wb") as out:
                while True:
                    chunk = data.recv(1 << 20)
                    if not chunk:
                        break
                    out.write(chunk)
            data.close()
            if MODE == "silent-stor":
                threading.Event().wait(3600)
                return
            send("226 stored")
        elif cmd == "QUIT":
            send("221 bye")
            break
        else:
            send("502 not implemented")
    conn.close()


def main():
    limit_lifetime()
    port = free_port()
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(8)
    announce(port)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()
