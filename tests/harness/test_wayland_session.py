#!/usr/bin/python3
"""wayland-session runs its command wherever the checkout and the build lie: a copy of the harness
and a probe command in a "checkout" folder, a data file in a "build" folder that the probe finds
by a path it was not given as an argument (as the Qt tests find the built program), both under
folders the session's user could not reach from outside the session: a checkout under /tmp (the
session's private /tmp covers it) and one behind a folder only root may enter (like /root).

Runs as root only (as another user the session has neither a private /tmp nor a user of its own).
Exit status 77 (skipped) when that is not so or when the compositor cannot start, with the reason.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HARNESS = os.path.dirname(os.path.abspath(__file__))
TOOL = os.environ.get("WL_TEST_TOOL") or "/bin/true"
PROBE = """#!/bin/sh
# The session is up and the data file is readable at its own path.
[ -n "$WAYLAND_DISPLAY" ] || { echo "no WAYLAND_DISPLAY" >&2; exit 1; }
echo "user=$(id -un)"
cat "$PROBE_DATA"
"""


def compositor_missing(stderr):
    return "did not start" in stderr or "is not installed" in stderr


class SessionPaths(unittest.TestCase):
    def make_tree(self, base, top_mode, build_mode=0o755):
        """top/checkout/tests/{harness copy, probe} and top/build/data, top with top_mode."""
        top = tempfile.mkdtemp(prefix="folvane-wlpaths.", dir=base)
        self.addCleanup(shutil.rmtree, top)
        tests = os.path.join(top, "checkout", "tests")
        shutil.copytree(HARNESS, os.path.join(tests, "harness"), ignore=shutil.ignore_patterns("__pycache__"))
        probe = os.path.join(tests, "probe")
        with open(probe, "w") as f:
            f.write(PROBE)
        os.chmod(probe, 0o755)
        build = os.path.join(top, "build")
        os.mkdir(build)
        data = os.path.join(build, "data")
        with open(data, "w") as f:
            f.write("data of the build\n")
        os.chmod(data, 0o644)
        for folder in (os.path.join(top, "checkout"), tests):
            os.chmod(folder, 0o755)
        os.chmod(build, build_mode)
        os.chmod(top, top_mode)
        return os.path.join(tests, "harness", "wayland-session"), tests, build, data

    def run_session(self, session, probe_dir, build, data):
        env = dict(os.environ, WL_TEST_TOOL=TOOL)
        result = subprocess.run(
            [session, "--no-portal", "--share", build, "--env", "PROBE_DATA=" + data,
             "--", os.path.join(probe_dir, "probe")],
            capture_output=True, text=True, timeout=120, env=env)
        if result.returncode == 77 and compositor_missing(result.stderr):
            self.skipTest(result.stderr.strip())
        return result

    def test_reachable_trees(self):
        # (where the tree lies, mode of its top folder)
        cases = [
            ("/tmp", 0o755),      # hidden by the session's private /tmp
            ("/tmp", 0o700),      # hidden, and closed to the session's user
            ("/var/tmp", 0o700),  # closed to the session's user, like a checkout in /root
        ]
        for base, mode in cases:
            with self.subTest(base=base, mode=oct(mode)):
                session, probe_dir, build, data = self.make_tree(base, mode)
                result = self.run_session(session, probe_dir, build, data)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("data of the build", result.stdout)
                self.assertNotIn("user=root", result.stdout)

    def test_unreadable_shared_folder_fails_with_its_name(self):
        # A folder the user may not read even once reached is a failure to set the session up,
        # never a skip.
        session, probe_dir, build, data = self.make_tree("/var/tmp", 0o755, build_mode=0o700)
        result = self.run_session(session, probe_dir, build, data)
        self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
        self.assertIn(build + " is not readable", result.stderr)


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("test_wayland_session: skipped: not root, so the session runs as this user in the shared /tmp "
              "and every tree this user reads is reachable", file=sys.stderr)
        sys.exit(77)
    if shutil.which("sway") is None:
        print("test_wayland_session: skipped: sway is not installed (scripts/install-deps wayland)",
              file=sys.stderr)
        sys.exit(77)
    outcome = unittest.main(exit=False, verbosity=2).result
    if not outcome.wasSuccessful():
        sys.exit(1)
    if outcome.skipped:
        for _, reason in outcome.skipped:
            print("test_wayland_session: skipped: " + reason, file=sys.stderr)
        sys.exit(77)
