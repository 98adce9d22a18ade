#!/usr/bin/env python3
"""The beam map of the real sorvik: the boot stack on the simulated board (in network
namespaces, as tests/boot runs it) finds a stored map file at its start, and the console's
"map", "mapclient" and "maphandler" commands show and manage it. The scenario folder holds
the stored map (mapfile), the options it adds (board.opt) and the expected output (*.ref).

Runs as root with tshark, busybox and socat; skipped otherwise (exit 77, a failure under CI).

usage: test_beam_map.py SORVIK_BINARY SOURCE_DIR CASE
"""

import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "boot"))
sys.dont_write_bytecode = True  # keep the source tree clean

import test_boot  # noqa: E402
from sorvik_harness import ADMIN, USER, Board, RawConsole, expect_equal, read_ref, skip  # noqa: E402

# The namespaces of this test, apart from those of the other boot tests.
test_boot.PREFIX = "t48"
test_boot.BOARD_NS = "t48b"
test_boot.LAN_NS = "t48l"
test_boot.LAN_PORT = "t48l0"

MAP_FILE = "etc/corvane/sorvik/mapfile"


def case_beam_map(binary, board, scenario):
    """The stored map is read at the start; map show stops at the first '('; the debug
    level takes C number forms; a user may look but not delete; an administrator deletes."""
    with test_boot.Lan(board.source_dir, binary, board) as net:
        program = net.start(binary)
        try:
            console = test_boot.wait_console(board, program)
            log = program.output()
            if "\n Version of the map client 1\n" not in log:
                raise AssertionError("no map client reload in the start-up log:\n" + log)
            expect_equal(read_ref(scenario, "map_show.ref"), console.command("map show"),
                         "map show")
            expect_equal("map_global_debug_level = 16\n", console.command("map debug 0x10"),
                         "map debug 0x10")
            expect_equal("map_global_debug_level = 0\n", console.command("map debug 0"),
                         "map debug 0")
            expect_equal("Enabling MapClientTimer Debug output (DebugLevel:3)\n",
                         console.command("mapclient params debug on"), "mapclient debug")
            expect_equal("To be filled in\n", console.command("maphandler control"),
                         "maphandler control")
            console.close()

            user = RawConsole(board.port)
            user.login(USER)
            expect_equal("Usage: map delete maplet/curr.map\n", user.command("map delete maplet"),
                         "a user's map delete")
            if not os.path.exists(board.path(MAP_FILE)):
                raise AssertionError("a user removed the map file")
            user.close()

            admin = RawConsole(board.port)
            admin.login(ADMIN)
            expect_equal("mapfile removed Successfully", admin.command("map delete maplet"),
                         "map delete maplet")
            if os.path.exists(board.path(MAP_FILE)):
                raise AssertionError("the map file is still there")
            expect_equal("Error Opening file: /etc/corvane/sorvik/mapfile",
                         admin.command("map show"), "map show without a file")
            admin.close()
        finally:
            program.stop()


def main():
    binary, source_dir, case = sys.argv[1:4]
    if os.geteuid() != 0 or not all(shutil.which(p) for p in ("tshark", "busybox", "socat")):
        skip("%s needs root, tshark, busybox and socat" % case)
    scenario = os.path.join(HERE, case)
    board = Board(source_dir, boot=True)
    board.source_dir = source_dir
    try:
        with open(board.options, "a") as f:
            f.write(read_ref(scenario, "board.opt"))
        shutil.copy(os.path.join(scenario, "mapfile"), board.path(MAP_FILE))
        globals()["case_" + case](binary, board, scenario)
    finally:
        board.remove()
    print("%s: passed" % case)


if __name__ == "__main__":
    main()
