#!/usr/bin/python3
"""HTTP upload server for the tests.  Usage: http_server.py DIR

POST /upload[...] with a multipart/form-data body stores each file part as DIR/<file name> and
DIR/last_request.json (field name, file name, part content type, request headers).  The reply
depends on the path:
  /upload          200 {"url": "http://files.test/<file name>"}
  /upload/number   200 {"url": 42}
  /upload/nokey    200 {"other": "x"}
  /upload/plain    200 text "stored" (not JSON)
  /upload/array    200 ["x"]
  /upload/404      404 {"error": "not here"}
  /upload/500      500 text
  /upload/hang     reads the request and never answers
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

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        mode = self.path[len("/upload"):].strip("/")
        if mode == "hang":
            threading.Event().wait(3600)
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
            if name:
                with open(os.path.join(DIR, os.path.basename(name)), "wb") as f:
                    f.write(part.get_payload(decode=True))
        with open(os.path.join(DIR, "last_request.json"), "w") as f:
            json.dump({"path": self.path, "parts": parts, "headers": dict(self.headers.items())}, f)
        if mode == "":
            self.reply(200, json.dumps({"url": "http://files.test/%s" % name}))
        elif mode == "number":
            self.reply(200, json.dumps({"url": 42}))
        elif mode == "nokey":
            self.reply(200, json.dumps({"other": "x"}))
        elif mode == "plain":
            self.reply(200, "stored", "text/plain")
        elif mode == "array":
            self.reply(200, json.dumps(["x"]))
        elif mode == "404":
            self.reply(404, json.dumps({"error": "not here"}))
        else:
            self.reply(500, "broken", "text/plain")


def main():
    limit_lifetime()
    port = free_port()
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    announce(port)
    server.serve_forever()


main()
