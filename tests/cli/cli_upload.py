#!/usr/bin/env python3
"""`folvane upload` as a process against the local HTTP and SFTP test servers.

Runs inside tests/harness/run-test --display --keyring.  URLs on standard output, one per line;
errors on standard error with a non-zero status; the files arrive unchanged; --server picks a
server by id or name; --copy leaves the last URL on the clipboard; a progress bar on a terminal;
a reply without a usable URL fails and copies nothing; files are told by their first bytes and
their end, and what is no regular file is refused.

Usage: cli_upload.py FOLVANE_BINARY
"""
import json
import os
import pty
import re
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from processes import wait_for, tray_pids as _tray_pids  # noqa: E402

BINARY = sys.argv.pop(1)
HERE = os.path.dirname(os.path.abspath(__file__))
SERVERS = os.path.join(HERE, "..", "servers")
DATA = os.path.join(os.environ["XDG_DATA_HOME"], "Folvane")
RUNTIME = os.environ["XDG_RUNTIME_DIR"]
NAME = r"fv_[a-z0-9]{10}"


def png(width, height, seed=1):
    """A real PNG of noise (incompressible, so its size is about width * height * 3)."""
    rows = b"".join(b"\0" + os.urandom(width * 3) for _ in range(height)) if seed else \
        b"".join(b"\0" + bytes(width * 3) for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


# The smallest JPEG decoders accept: 1x1 grey, baseline.
JPEG = bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707070909080a0c140d0c0b0b0c19"
    "12130f141d1a1f1e1d1a1c1c20242e2720222c231c1c2837292c30313434341f27393d38323c2e333432ffc0000b08"
    "0001000101011100ffc4001f0000010501010101010100000000000000000102030405060708090a0bffc400b51000"
    "02010303020403050504040000017d01020300041105122131410613516107227114328191a1082342b1c11552d1f0"
    "2433627282090a161718191a25262728292a3435363738393a434445464748494a535455565758595a636465666768"
    "696a737475767778797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3"
    "c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9faffda0008010100003f00fb"
    "d3ffd9")


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def start_server(script, *args):
    p = subprocess.Popen(["/usr/bin/python3", os.path.join(SERVERS, script)] + list(args),
                         stdout=subprocess.PIPE, text=True)
    line = p.stdout.readline()
    assert line.startswith("PORT "), script + " did not start"
    return p, int(line.split()[1])


def sanitized(binary):
    """Whether the binary carries AddressSanitizer, which reserves far more address space than any
    limit that means something."""
    out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    return "libasan" in out


# A limit on the address space of a command, well below the 3 GiB input of the tests, and well
# above what the program needs for its libraries, threads and a small image.
MEMORY_LIMIT = 1536 << 20


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


def run(*args, timeout=60, limit_memory=False):
    limit = limit_memory and not sanitized(BINARY)
    return subprocess.run([BINARY] + list(args), capture_output=True, timeout=timeout, text=True,
                          preexec_fn=limit_address_space if limit else None)


def clipboard():
    return subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True,
                          timeout=10).stdout


class Upload(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.web_dir = os.path.join(cls.tmp, "web")
        cls.chroot = os.path.join(cls.tmp, "chroot")
        os.makedirs(cls.web_dir)
        os.makedirs(os.path.join(cls.chroot, "shots"))
        cls.http, http_port = start_server("http_server.py", cls.web_dir)
        hostkey = os.path.join(cls.tmp, "host.pub")
        cls.sftp, sftp_port = start_server("sftp_server.py", cls.chroot, hostkey, "shooter", "s3cret-pw")
        fields = read(hostkey, "r").split()
        os.makedirs(os.path.join(os.environ["HOME"], ".ssh"), exist_ok=True)
        with open(os.path.join(os.environ["HOME"], ".ssh", "known_hosts"), "w") as f:
            f.write("[127.0.0.1]:%d %s %s\n" % (sftp_port, fields[0], fields[1]))
        base = "http://127.0.0.1:%d/upload" % http_port
        servers = [
            {"id": "web1", "name": "Local web", "type": "http", "upload_url": base, "response_url_key": "url"},
            {"id": "ssh1", "name": "Shots", "type": "sftp", "host": "127.0.0.1", "port": sftp_port,
             "username": "shooter", "password": "s3cret-pw", "key_path": "", "remote_dir": "/shots",
             "url_prefix": "https://shots.test/"},
            {"id": "bad1", "name": "Broken", "type": "http", "upload_url": base + "/500"},
            {"id": "twin1", "name": "Twin", "type": "http", "upload_url": base},
            {"id": "twin2", "name": "Twin", "type": "http", "upload_url": base},
            {"id": "nokey1", "name": "No key", "type": "http", "upload_url": base + "/nokey",
             "response_url_key": "url"},
            {"id": "empty1", "name": "Empty", "type": "http", "upload_url": base + "/emptyurl",
             "response_url_key": "url"},
            {"id": "newline1", "name": "Two lines", "type": "http", "upload_url": base + "/newline",
             "response_url_key": "url"},
            {"id": "tab1", "name": "Tab", "type": "http", "upload_url": base + "/tab", "response_url_key": "url"},
            {"id": "notype1", "name": "Backup", "host": "127.0.0.1", "port": sftp_port, "username": "shooter",
             "password": "s3cret-pw", "remote_dir": "/shots", "url_prefix": "https://shots.test/"},
        ]
        os.makedirs(DATA, exist_ok=True)
        with open(os.path.join(DATA, "settings.json"), "w") as f:
            json.dump({"upload_servers": servers, "active_server_id": "web1"}, f)
        cls.png = os.path.join(cls.tmp, "shot.png")
        cls.jpg = os.path.join(cls.tmp, "photo.jpeg")
        cls.text = os.path.join(cls.tmp, "notes.png")  # a name that lies about the content
        with open(cls.png, "wb") as f:
            f.write(png(40, 30))
        with open(cls.jpg, "wb") as f:
            f.write(JPEG)
        with open(cls.text, "w") as f:
            f.write("not an image\n")

    @classmethod
    def tearDownClass(cls):
        for p in (cls.http, cls.sftp):
            p.kill()
            p.wait()
        for pid in tray_pids():
            os.kill(pid, signal.SIGTERM)
        wait_for(lambda: not tray_pids(), what="the tray program to end")

    def stored(self, folder, url, prefix):
        self.assertTrue(url.startswith(prefix), url)
        with open(os.path.join(folder, url[len(prefix):]), "rb") as f:
            return f.read()

    def test_urls_in_order_and_files_unchanged(self):
        r = run("upload", self.png, self.jpg)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        urls = r.stdout.splitlines()
        self.assertEqual(len(urls), 2, r.stdout)
        self.assertRegex(urls[0], "^http://files.test/" + NAME + r"\.png$")
        self.assertRegex(urls[1], "^http://files.test/" + NAME + r"\.jpg$")
        self.assertEqual(self.stored(self.web_dir, urls[0], "http://files.test/"), read(self.png))
        self.assertEqual(self.stored(self.web_dir, urls[1], "http://files.test/"), JPEG)
        with open(os.path.join(self.web_dir, "last_request.json")) as f:
            self.assertEqual(json.load(f)["parts"][0]["content_type"], "image/jpeg")

    def test_server_by_id_or_name(self):
        for choice in ("ssh1", "Shots"):
            with self.subTest(server=choice):
                r = run("upload", "--server", choice, self.png)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                url = r.stdout.strip()
                self.assertRegex(url, "^https://shots.test/" + NAME + r"\.png$")
                self.assertEqual(self.stored(os.path.join(self.chroot, "shots"), url, "https://shots.test/"),
                                 read(self.png))

    def test_failures(self):
        missing = os.path.join(self.tmp, "missing.png")
        cases = [
            # arguments, part of standard error, URLs expected on standard output
            (["--server", "bad1", self.png], "HTTP status 500", 0),
            (["--server", "nowhere", self.png], 'No upload server has the id or name "nowhere"', 0),
            (["--server", "Twin", self.png], "twin1, twin2", 0),
            ([self.text], "notes.png: Not a PNG or JPEG image", 0),
            ([missing, self.png], "missing.png: Cannot read the file", 1),
            ([self.png, self.text, self.jpg], "Not a PNG or JPEG image", 2),
        ]
        for args, error, urls in cases:
            with self.subTest(args=args):
                r = run("upload", *args)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(error, r.stderr)
                self.assertEqual(len(r.stdout.splitlines()), urls, r.stdout)
                self.assertNotIn("s3cret", r.stderr)

    def test_reply_without_a_usable_url_fails_and_copies_nothing(self):
        cases = [
            # server, part of standard error
            ("nokey1", "The server's reply has no 'url' key; it began: {\"other\": \"x\"}"),
            ("empty1", "The server's reply has no URL under 'url'; it began: {\"url\": \"\"}"),
            ("newline1", "The server's reply has a URL with a line break or another control character under 'url'"),
            ("tab1", "The server's reply has a URL with a line break or another control character under 'url'"),
        ]
        recent = os.path.join(DATA, "recent_uploads.json")
        for server, error in cases:
            with self.subTest(server=server):
                owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-quiet"], stdin=subprocess.PIPE,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    owner.stdin.write(b"before")
                    owner.stdin.close()
                    wait_for(lambda: clipboard() == "before", what="the clipboard to hold the old text")
                    before = read(recent, "r") if os.path.exists(recent) else None
                    r = run("upload", "--server", server, "--copy", self.png)
                    self.assertEqual((r.returncode, r.stdout), (1, ""), r.stderr)
                    self.assertIn("shot.png: " + error, r.stderr)
                    self.assertEqual(clipboard(), "before")
                    self.assertEqual(read(recent, "r") if os.path.exists(recent) else None, before)
                finally:
                    owner.kill()
                    owner.wait()

    def test_entry_without_a_type_is_refused_by_name(self):
        r = run("upload", "--server", "notype1", self.png)
        self.assertEqual((r.returncode, r.stdout), (1, ""))
        self.assertIn("The server 'Backup' has no type set", r.stderr)
        self.assertEqual(os.listdir(os.path.join(self.chroot, "shots")), [])

    def test_what_is_sent_and_what_is_refused(self):
        """Told by the first bytes and the end marker; what is no regular file is refused before a
        byte is read.  Run with an address-space limit far below the largest input's size, so that
        reading an input whole cannot pass."""
        folder = os.path.join(self.tmp, "inputs")
        os.makedirs(folder, exist_ok=True)
        good_png = png(300, 200)
        huge = os.path.join(folder, "huge.png")
        with open(huge, "wb") as f:
            f.write(b"not an image at all\n")
            f.truncate(3 << 30)  # sparse: 3 GiB that take no disk
        fifo = os.path.join(folder, "fifo.png")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        cases = [
            # name or path, content (None: use the path as it is), part of standard error ("" when sent)
            ("huge.png", None, "huge.png: Not a PNG or JPEG image"),
            ("/dev/zero", None, "/dev/zero: Not a file that can be uploaded: this is a device"),
            ("fifo.png", None, "fifo.png: Not a file that can be uploaded: this is a pipe"),
            ("folder", None, "Not a file that can be uploaded: this is a folder"),
            ("cut.png", good_png[:len(good_png) // 2], "cut.png: The PNG image is cut short"),
            ("no-iend.png", good_png[:-12], "no-iend.png: The PNG image is cut short"),
            ("cut.jpg", JPEG[:-2], "cut.jpg: The JPEG image is cut short"),
            ("good.png", good_png, ""),
            ("good.jpg", JPEG, ""),
        ]
        for name, content, error in cases:
            with self.subTest(input=name):
                path = name if name.startswith("/") else os.path.join(folder, name)
                if name == "folder":
                    path = folder
                elif content is not None:
                    with open(path, "wb") as f:
                        f.write(content)
                r = run("upload", path, limit_memory=True, timeout=30)
                if error:
                    self.assertEqual((r.returncode, r.stdout), (1, ""), r.stderr)
                    self.assertIn(error, r.stderr)
                else:
                    self.assertEqual((r.returncode, r.stderr), (0, ""))
                    self.assertEqual(self.stored(self.web_dir, r.stdout.strip(), "http://files.test/"), content)

    def test_no_active_server(self):
        settings = os.path.join(DATA, "settings.json")
        saved = read(settings, "r")
        try:
            record = json.loads(saved)
            record["active_server_id"] = "gone"
            with open(settings, "w") as f:
                json.dump(record, f)
            r = run("upload", self.png)
            self.assertEqual((r.returncode, r.stdout), (1, ""))
            self.assertIn("No active upload server", r.stderr)
        finally:
            with open(settings, "w") as f:
                f.write(saved)

    def test_copy_puts_the_last_url_on_the_clipboard(self):
        r = run("upload", "--copy", self.png, self.jpg)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        last = r.stdout.splitlines()[-1]
        wait_for(lambda: subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True,
                                        text=True, timeout=10).stdout == last, what="the URL on the clipboard")

    def test_progress_bar_on_a_terminal_only(self):
        big = os.path.join(self.tmp, "big.png")
        with open(big, "wb") as f:
            f.write(png(700, 600))  # about 1.2 MB
        self.assertGreater(os.path.getsize(big), 1024 * 1024)
        for path, shown in ((big, True), (self.png, False)):
            with self.subTest(path=os.path.basename(path)):
                leader, follower = pty.openpty()
                p = subprocess.Popen([BINARY, "upload", "--server", "ssh1", path], stdout=subprocess.PIPE,
                                     stderr=follower, text=True)
                os.close(follower)
                err = b""
                while True:
                    try:
                        chunk = os.read(leader, 4096)
                    except OSError:
                        break
                    if not chunk:
                        break
                    err += chunk
                out = p.stdout.read()
                p.stdout.close()
                self.assertEqual(p.wait(timeout=60), 0, err)
                os.close(leader)
                self.assertRegex(out, "^https://shots.test/" + NAME + r"\.png\n$")
                self.assertEqual(b"] 100%" in err, shown, err[-300:])
        # Not a terminal: nothing but the URL.
        r = run("upload", "--server", "ssh1", big)
        self.assertEqual((r.returncode, r.stderr), (0, ""))


def tray_pids():
    return _tray_pids(BINARY, RUNTIME)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
