#!/usr/bin/env python3
"""`folvane import-uploader FILE.sxcu` as a process, with a real Secret Service.

Runs inside tests/harness/run-test --keyring.  An imported uploader is saved as a new HTTP server
whose header, form-field and query values are in the Secret Service and nowhere in the settings
file; `folvane upload --server NAME` then uses it against the local HTTP test server.  A refused
file, or a settings file that cannot be read, leaves the settings as they were.

Usage: cli_import.py FOLVANE_BINARY
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

BINARY = sys.argv.pop(1)
HERE = os.path.dirname(os.path.abspath(__file__))
SERVERS = os.path.join(HERE, "..", "servers")
DATA = os.path.join(os.environ["XDG_DATA_HOME"], "Folvane")
SETTINGS = os.path.join(DATA, "settings.json")
SECRETS = ["Bearer t0k3n-cli", "arg-s3cret", "q-s3cret"]


def png():
    rows = b"".join(b"\0" + os.urandom(30) for _ in range(8))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 10, 8, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def run(*args):
    return subprocess.run([BINARY] + list(args), capture_output=True, text=True, timeout=60)


class ImportUploader(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="cli_import_")
        cls.received = os.path.join(cls.tmp, "received")
        os.makedirs(cls.received)
        cls.http = subprocess.Popen(["/usr/bin/python3", os.path.join(SERVERS, "http_server.py"), cls.received],
                                    stdout=subprocess.PIPE, text=True)
        line = cls.http.stdout.readline()
        assert line.startswith("PORT "), "http_server.py did not start"
        cls.base = "http://127.0.0.1:%d" % int(line.split()[1])
        cls.png = os.path.join(cls.tmp, "shot.png")
        with open(cls.png, "wb") as f:
            f.write(png())

    @classmethod
    def tearDownClass(cls):
        cls.http.kill()
        cls.http.wait()

    def setUp(self):
        os.makedirs(DATA, exist_ok=True)
        with open(SETTINGS, "w") as f:
            json.dump({"upload_servers": [{"id": "web1", "name": "Web", "type": "http",
                                           "upload_url": self.base + "/upload"}],
                       "active_server_id": "web1"}, f)

    def sxcu(self, name, **fields):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(b"\xef\xbb\xbf" + json.dumps(fields).encode())
        return path

    def test_imported_server_uploads_with_its_secrets(self):
        path = self.sxcu("pics.sxcu", Version="15.0.0", Name="Pics CLI", DestinationType="ImageUploader",
                         RequestMethod="PUT", RequestURL=self.base + "/upload/nested", Body="MultipartFormData",
                         FileFormName="image", Headers={"Authorization": SECRETS[0]},
                         Arguments={"key": SECRETS[1]}, Parameters={"p": SECRETS[2]},
                         URL="$json:data.files[0].url$")
        done = run("import-uploader", path)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "Pics CLI\n")

        text = read(SETTINGS, "r")
        for secret in SECRETS:
            self.assertNotIn(secret, text)
        settings = json.loads(text)
        self.assertEqual(settings["active_server_id"], "web1")
        entry = settings["upload_servers"][-1]
        self.assertEqual(entry["name"], "Pics CLI")
        self.assertEqual(entry["type"], "http")
        self.assertEqual(entry["method"], "PUT")
        self.assertEqual(entry["headers"], {"Authorization": ""})
        self.assertEqual(entry["form_fields"], {"key": ""})
        self.assertEqual(entry["query"], {"p": ""})
        self.assertEqual(entry["response_url"], "{json:data.files[0].url}")
        self.assertIn("Web", [server["name"] for server in settings["upload_servers"]])

        # The secrets come back from the Secret Service for the upload.
        sent = run("upload", self.png, "--server", "Pics CLI")
        self.assertEqual(sent.returncode, 0, sent.stderr)
        request = json.loads(read(os.path.join(self.received, "last_request.json"), "r"))
        self.assertRegex(sent.stdout, r"^http://files\.test/f/fv_[a-z0-9]{10}\.png\n$")
        self.assertEqual(request["method"], "PUT")
        self.assertEqual(request["query"], "p=q-s3cret")
        self.assertEqual(request["headers"]["Authorization"], SECRETS[0])
        self.assertEqual(request["parts"][0], {"field": "key", "filename": None, "content_type": "text/plain",
                                               "value": SECRETS[1]})
        self.assertEqual(request["parts"][1]["field"], "image")

    def test_refusals_save_nothing(self):
        cases = [
            (self.sxcu("json.sxcu", RequestURL=self.base + "/upload", Body="JSON", FileFormName="f"),
             'Body "JSON" cannot be imported: only MultipartFormData is supported'),
            (self.sxcu("regex.sxcu", RequestURL=self.base + "/upload", FileFormName="f", RegexList=["a"]),
             "RegexList cannot be imported"),
            (self.sxcu("input.sxcu", RequestURL=self.base + "/upload", FileFormName="f",
                       Headers={"Authorization": "{input}"}), 'Headers "Authorization" uses {input}'),
            (os.path.join(self.tmp, "missing.sxcu"), "missing.sxcu"),
        ]
        before = read(SETTINGS)
        for path, message in cases:
            with self.subTest(path=path):
                done = run("import-uploader", path)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, "")
                self.assertIn(message, done.stderr)
                self.assertEqual(read(SETTINGS), before)

    def test_unreadable_settings_are_left_alone(self):
        with open(SETTINGS, "w") as f:
            f.write('{"upload_servers": [')
        path = self.sxcu("ok.sxcu", RequestURL=self.base + "/upload", FileFormName="f",
                         Headers={"Authorization": SECRETS[0]})
        done = run("import-uploader", path)
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot be read", done.stderr)
        self.assertEqual(read(SETTINGS), b'{"upload_servers": [')
        self.assertEqual([n for n in os.listdir(DATA) if n.startswith("settings.json.")], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
