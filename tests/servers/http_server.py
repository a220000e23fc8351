#!/usr/bin/python3
"""HTTP upload server for the tests.  Usage: http_server.py DIR

POST (or PUT, PATCH) /upload[...][?query] with a multipart/form-data body stores each file part as
DIR/<file name> and DIR/last_request.json (method, path, query, and per part the field name, file
name, content type and, for a part without a file name, its text; request headers).  The reply
depends on the path:
  /upload          200 {"url": "http://files.test/<file name>"}
  /upload/number   200 {"url": 42}
  /upload/nokey    200 {"other": "x"}
  /upload/emptyurl 200 {"url": ""}
  /upload/newline  200 {"url": "http://files.test/<file name>\nok"}
  /upload/tab      200 {"url": "http://files.test/\t<file name>"}
  /upload/echo     200 {"headers": <the request's headers>} (no "url")
  /upload/nested   200 {"data": {"link": "http://files.test/<file name>", "id": 7,
                   "files": [{"url": "http://files.test/f/<file name>"}]}}
  /upload/plain    200 text "stored" (not JSON)
  /upload/array    200 ["x"]
  /upload/404      404 {"error": "not here"}
  /upload/500      500 text
  /upload/hang     reads the request and never answers
Broken replies (after reading the whole request; nothing is stored):
  /upload/stall-body      promises 100 bytes, sends 10 and then nothing
  /upload/endless         a chunked body that never ends
  /upload/huge            a 5 MiB JSON body with its Content-Length
  /upload/trickle         a body of 10000 bytes, one byte every 0.2 s
  /upload/endless-headers header lines that never end
  /upload/truncated       promises 100 bytes, sends 20 and closes
  /upload/garbage         a reply that is not HTTP at all
  /upload/close           closes the connection without a reply
  /upload/multipart       200 with a multipart/mixed body whose part holds the JSON
  /upload/empty           200 with an empty body
  /upload/redirect-<code> <code> (301, 302, 303, 307, 308) with Location: /upload on this server
Every request appends "METHOD PATH" to DIR/requests.log.  A GET is answered with 405.
"""

import email.parser
import email.policy
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from common import announce, free_port, limit_lifetime

DIR = sys.argv[1]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="application/json"):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        with open(os.path.join(DIR, "requests.log"), "a") as f:
            f.write("GET %s\n" % self.path)
        self.reply(405, "no")

    def raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def broken_reply(self, mode):
        """Sends the broken reply of `mode`; False when `mode` is no broken one."""
        if mode == "stall-body":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"url\": \"")
            threading.Event().wait(3600)
        elif mode == "endless":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
            chunk = b"%x\r\n%s\r\n" % (65536, b" " * 65536)
            while True:
                self.raw(chunk)
        elif mode == "huge":
            body = b'{"url": "' + b"u" * (5 << 20) + b'"}'
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        elif mode == "trickle":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n")
            for _ in range(10000):
                self.raw(b" ")
                threading.Event().wait(0.2)
        elif mode == "endless-headers":
            self.raw(b"HTTP/1.1 200 OK\r\n")
            while True:
                self.raw(b"X-Filler: " + b"f" * 1000 + b"\r\n")
        elif mode == "truncated":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"url\": \"http://x")
        elif mode == "garbage":
            self.raw(b"SSH-2.0-OpenSSH_9.2\r\nnot http at all\r\n")
        elif mode == "close":
            pass
        elif mode == "multipart":
            body = (b"--b0undary\r\nContent-Type: application/json\r\n\r\n"
                    b'{"url": "http://files.test/x.png"}\r\n--b0undary--\r\n')
            self.reply(200, body, "multipart/mixed; boundary=b0undary")
        elif mode == "empty":
            self.reply(200, b"")
        elif mode.startswith("redirect-"):
            self.send_response(int(mode[len("redirect-"):]))
            self.send_header("Location", "/upload")
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            return False
        self.close_connection = True
        return True

    def do_POST(self):
        with open(os.path.join(DIR, "requests.log"), "a") as f:
            f.write("%s %s\n" % (self.command, self.path))
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        path, _, query = self.path.partition("?")
        mode = path[len("/upload"):].strip("/")
        if mode == "hang":
            threading.Event().wait(3600)
            return
        try:
            if self.broken_reply(mode):
                return
        except OSError:  # the client gave up on a reply that never ends
            self.close_connection = True
            return
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + self.headers["Content-Type"].encode() + b"\r\n\r\n" + body)
        parts = []
        name = None
        for part in message.iter_parts():
            name = part.get_filename()
            parts.append({
                "field": part.get_param("name", header="content-disposition"),
                "filename": name,
                "content_type": part.get_content_type(),
            })
            if not name:
                parts[-1]["value"] = part.get_payload(decode=True).decode("utf-8", "replace")
            if name:
                with open(os.path.join(DIR, os.path.basename(name)), "wb") as f:
                    f.write(part.get_payload(decode=True))
        with open(os.path.join(DIR, "last_request.json"), "w") as f:
            json.dump({"method": self.command, "path": path, "query": query, "parts": parts,
                       "headers": dict(self.headers.items())}, f)
        if mode == "":
            self.reply(200, json.dumps({"url": "http://files.test/%s" % name}))
        elif mode == "number":
            self.reply(200, json.dumps({"url": 42}))
        elif mode == "nokey":
            self.reply(200, json.dumps({"other": "x"}))
        elif mode == "emptyurl":
            self.reply(200, json.dumps({"url": ""}))
        elif mode == "newline":
            self.reply(200, json.dumps({"url": "http://files.test/%s\nok" % name}))
        elif mode == "tab":
            self.reply(200, json.dumps({"url": "http://files.test/\t%s" % name}))
        elif mode == "echo":
            self.reply(200, json.dumps({"headers": dict(self.headers.items())}))
        elif mode == "nested":
            self.reply(200, json.dumps({"data": {"link": "http://files.test/%s" % name, "id": 7,
                                                 "files": [{"url": "http://files.test/f/%s" % name}]}}))
        elif mode == "plain":
            self.reply(200, "stored", "text/plain")
        elif mode == "array":
            self.reply(200, json.dumps(["x"]))
        elif mode == "404":
            self.reply(404, json.dumps({"error": "not here"}))
        else:
            self.reply(500, "broken", "text/plain")


    do_PUT = do_POST
    do_PATCH = do_POST


def main():
    limit_lifetime()
    port = free_port()
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    announce(port)
    server.serve_forever()


main()
