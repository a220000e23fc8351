#!/usr/bin/python3
"""S3 endpoint for the tests that checks every request's AWS Signature Version 4 with botocore.

Usage: s3_server.py DIR ACCESS_KEY SECRET [FAIL_FIRST]

PUT /<bucket>/<key> with a valid signature, a present x-amz-content-sha256 that matches the body
and the known access key stores the body as DIR/<bucket>/<decoded key> and answers 200.  A bad
signature gets 403 SignatureDoesNotMatch, an unknown key 403 InvalidAccessKeyId.  The first
FAIL_FIRST requests get 503 SlowDown.  Every request appends one line to DIR/requests.log:
method, path, status, and the request's header names.
"""

import hashlib
import os
import re
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

from common import announce, free_port, limit_lifetime

DIR, ACCESS_KEY, SECRET = sys.argv[1:4]
FAIL_FIRST = int(sys.argv[4]) if len(sys.argv) > 4 else 0
AUTH = re.compile(r"AWS4-HMAC-SHA256 Credential=([^/]+)/(\d{8})/([^/]+)/s3/aws4_request, "
                  r"SignedHeaders=([^,]+), Signature=([0-9a-f]{64})$")
requests_seen = 0


def error_xml(code, message):
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>%s</Code><Message>%s</Message>"
            "</Error>" % (code, message)).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b""):
        with open(os.path.join(DIR, "requests.log"), "a") as f:
            f.write("%s %s %d %s\n" % (self.command, self.path, status, ",".join(k.lower() for k in self.headers.keys())))
        self.send_response(status)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_PUT(self):
        global requests_seen
        requests_seen += 1
        # curl sends "Expect: 100-continue"; BaseHTTPRequestHandler answers it in handle_expect_100.
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if requests_seen <= FAIL_FIRST:
            return self.answer(503, error_xml("SlowDown", "Please reduce your request rate."))
        match = AUTH.match(self.headers.get("Authorization", ""))
        if not match:
            return self.answer(400, error_xml("AuthorizationHeaderMalformed", "No SigV4 authorization"))
        key_id, _, region, signed, signature = match.groups()
        if key_id != ACCESS_KEY:
            return self.answer(403, error_xml("InvalidAccessKeyId", "The access key does not exist."))
        payload_hash = self.headers.get("x-amz-content-sha256")
        if payload_hash is None:
            return self.answer(400, error_xml("InvalidRequest", "Missing x-amz-content-sha256"))
        if payload_hash != "UNSIGNED-PAYLOAD" and payload_hash != hashlib.sha256(body).hexdigest():
            return self.answer(400, error_xml("XAmzContentSHA256Mismatch", "The payload hash does not match."))
        signed_names = signed.split(";")
        headers = {k: v for k, v in self.headers.items() if k.lower() in signed_names}
        if len(headers) != len(signed_names):
            return self.answer(403, error_xml("SignatureDoesNotMatch", "A signed header was not sent."))
        request = AWSRequest(method="PUT", url="http://" + self.headers["Host"] + self.path, headers=headers, data=body)
        request.context["timestamp"] = self.headers["x-amz-date"]
        auth = S3SigV4Auth(Credentials(ACCESS_KEY, SECRET), "s3", region)
        expected = auth.signature(auth.string_to_sign(request, auth.canonical_request(request)), request)
        if expected != signature:
            return self.answer(403, error_xml("SignatureDoesNotMatch",
                                              "The request signature we calculated does not match the signature you provided."))
        bucket, _, key = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path).lstrip("/").partition("/")
        target = os.path.join(DIR, bucket, key)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(body)
        with open(target + ".meta", "w") as f:
            f.write("content-type: %s\nregion: %s\nsigned: %s\n" % (self.headers.get("Content-Type"), region, signed))
        self.answer(200)


def main():
    limit_lifetime()
    port = free_port()
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    announce(port)
    server.serve_forever()


main()
