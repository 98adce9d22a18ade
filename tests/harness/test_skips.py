#!/usr/bin/env python3
"""A test that cannot run ends as skipped (exit 77, "skipped: ..."), never as passed, and as a
failure under CI (exit 1, "failed: cannot run under CI: ...").

Cases, each a test run where it cannot run:
  traffic  tests/remote/test_remote_traffic.py with a PATH that has no ping, ethtool or iperf3
  flood    tests/mgmt/test_mgmt_flood.py as a user other than root (a user namespace of its own)

usage: test_skips.py SORVIK_BINARY SOURCE_DIR CASE
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True
from sorvik_harness import SKIPPED  # noqa: E402


def command(case, binary, source_dir, empty_dir):
    tests = os.path.join(source_dir, "tests")
    if case == "traffic":
        return [sys.executable, os.path.join(tests, "remote", "test_remote_traffic.py"), binary,
                source_dir, os.path.join(empty_dir, "hubsim"), "tdma_sizes"], {"PATH": empty_dir}
    if case == "flood":
        script = [sys.executable, os.path.join(tests, "mgmt", "test_mgmt_flood.py"), binary,
                  source_dir, "garbage"]
        # Root leaves its user for one of a namespace of its own, where it is no longer root.
        return (["unshare", "--user"] + script if os.geteuid() == 0 else script), {}
    raise AssertionError("no case %s" % case)


def main():
    binary, source_dir, case = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as empty_dir:
        args, extra = command(case, os.path.abspath(binary), source_dir, empty_dir)
        for ci, code, start in ((None, SKIPPED, "skipped: "),
                                ("1", 1, "failed: cannot run under CI: ")):
            env = dict(os.environ, **extra)
            env.pop("CI", None)
            if ci:
                env["CI"] = ci
            out = subprocess.run(args, env=env, capture_output=True, text=True, timeout=60)
            if out.returncode != code or not out.stdout.startswith(start):
                raise AssertionError("CI=%s: exit %d, expected %d starting %r:\n%s%s" %
                                     (ci, out.returncode, code, start, out.stdout, out.stderr))
    print("skips %s: passed" % case)


if __name__ == "__main__":
    main()
