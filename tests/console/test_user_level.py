#!/usr/bin/env python3
"""The user login of the real sorvik on the boot stack (in network namespaces, as tests/boot
runs it): every console command that would change the unit's interfaces, start a request or
set a debug level is refused, and the unit reads the same to the administrator afterwards
(no ifconfig or traceroute reached the board, the levels and parameter tables unchanged).

Runs as root with tshark, busybox and socat; skipped otherwise (exit 77, a failure under CI).

usage: test_user_level.py SORVIK_BINARY SOURCE_DIR CASE
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "boot"))
sys.dont_write_bytecode = True  # keep the source tree clean

import test_boot  # noqa: E402
from sorvik_harness import USER, RawConsole  # noqa: E402

test_boot.use_prefix("t5v")

READ_ONLY = "ifconfig is read only\n"
MOBILITY_USAGE = "Usage: stats|params|debug [on|off|level]\n"

# Each line as the user login, and what the user gets.
REFUSED = [
    ("ifconfig ixp1 down", READ_ONLY),
    ("ifconfig ixp1 10.9.9.9 netmask 255.0.0.0", READ_ONLY),
    ("ifconfig lo mtu 100", READ_ONLY),
    ("ifconfig -a", READ_ONLY),
    ("traceroute -i ixp1 192.168.0.2", "Usage: traceroute <host>\n"),
    ("traceroute 192.168.0.2 -f 3", "Usage: traceroute <host>\n"),
    ("traceroute -F/etc/shadow", "Usage: traceroute <host>\n"),
    ("beamselector newmap", "Unknown Command: 'newmap'\n"),
    ("tls debug 5", "Usage: params|debug [level|on|off]\n"),
    ("map debug 5", "Usage: map debug/show/delete"),
    ("beam debug 5", "bmswch_global_debug_level = 0\n"),
    ("antenna params debug on", MOBILITY_USAGE),
    ("mapclient params debug 4", MOBILITY_USAGE),
    ("maphandler params debug on", MOBILITY_USAGE),
    ("beamselector params debug on", MOBILITY_USAGE),
]

# What the administrator reads before and after the user's lines.
VIEWS = ["map debug", "beam debug", "tls params", "antenna params", "mapclient params",
         "maphandler params", "beamselector params"]


def case_user_refusals(binary, board):
    with test_boot.Lan(board.source_dir, binary, board) as net:
        program = net.start(binary)
        try:
            admin = test_boot.wait_console(board, program)
            before = {line: admin.command(line) for line in VIEWS}
            calls = len(board.calls())
            user = RawConsole(board.port)
            user.login(USER)
            wrong = []
            for line, expected in REFUSED:
                got = user.command(line)
                if got != expected:
                    wrong.append("%r gave %r, not %r" % (line, got, expected))
            if wrong:
                raise AssertionError("as the user:\n" + "\n".join(wrong))
            reached = [c for c in board.calls()[calls:] if "ifconfig" in c or "traceroute" in c]
            if reached:
                raise AssertionError("the user's lines reached the board: %r" % reached)
            changed = [line for line in VIEWS if admin.command(line) != before[line]]
            if changed:
                raise AssertionError("changed by the user: %r" % changed)
            user.close()
            admin.close()
        finally:
            program.stop()


def main():
    test_boot.run_boot_case(globals())


if __name__ == "__main__":
    main()
