#!/usr/bin/env python3
"""Packages pushed to the real sorvik over UDP from its LAN.

The board runs in a network namespace on the end "ixp1" of a veth pair, the LAN namespace
at the other end (tools/board-net, as `make run` uses it). A sender in the LAN namespace
pushes packages built by make_test_package (signed with the test corporate key) to the
unit's VLAN 1 address 192.168.0.1, port 9000, and prints the datagrams it gets back.

Cases:
  install   a signed package with an install script: the sender gets the session's
            completion (22 10 DD EE 00 01 00 00), the script records its arguments (its
            directory and the size of /tmp), the directory is removed, "PKG: Flash
            Completed" is logged; the container that crossed, rebuilt from the sender's
            datagrams, reads whole with package_wire.py as the scenario made it
  leftovers a program killed while its install script runs leaves the download directory:
            a new start keeps it while the script still runs there, the next download
            removes it once the script has ended, and a start removes one left from before
  limits    a 16001-byte datagram counts rx_buf_to_small in "dgm_pkg_rx stats"; a package
            holding a plain Options_<DID> changes nothing (the datagram carrier takes secure
            option files only)

Runs as root with socat; skipped otherwise (exit 77, a failure under CI).

usage: test_packages.py SORVIK_BINARY MAKE_TEST_PACKAGE SOURCE_DIR CASE
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the source tree clean

import package_wire  # noqa: E402
from sorvik_harness import (ADMIN, Board, Program, RawConsole, expect_equal,  # noqa: E402
                            readable, wait_for, skip)

PREFIX = "t39"
BOARD_NS = PREFIX + "b"
LAN_NS = PREFIX + "l"
UNIT = "192.168.0.1"
COMPLETION = "2210ddee00010000"



class Lan:
    """The board and LAN namespaces with the console forwarder."""

    def __init__(self, source_dir, binary, board):
        self.net = os.path.join(source_dir, "tools", "board-net")
        self.relay = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(binary))),
                                  "sim", "vlanrelay", "sim_vlan_relay")
        self.board = board
        self.forwarder = None

    def __enter__(self):
        subprocess.run([self.net, "down", PREFIX], check=False, capture_output=True)
        subprocess.run([self.net, "up", PREFIX, self.relay], check=True)
        self.forwarder = subprocess.Popen([self.net, "forward", PREFIX, str(self.board.port)],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def __exit__(self, *exc):
        if self.forwarder and self.forwarder.poll() is None:
            self.forwarder.terminate()
            self.forwarder.wait()
        subprocess.run([self.net, "down", PREFIX], check=False, capture_output=True)


def send(*args):
    """package_sender.py in the LAN namespace; the replies it printed."""
    out = subprocess.run(["ip", "netns", "exec", LAN_NS, sys.executable,
                          os.path.join(HERE, "package_sender.py")] + [str(a) for a in args],
                         capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        raise AssertionError("sender failed:\n" + out.stderr)
    return out.stdout.split()


def start(binary, board):
    program = Program("/usr/sbin/ip", board,
                      args=("netns", "exec", BOARD_NS, os.path.abspath(binary), "debug"))
    deadline = time.monotonic() + 20
    while True:
        if program.proc.poll() is not None:
            raise AssertionError("sorvik ended early:\n" + program.output())
        try:
            console = RawConsole(board.port)
            console.login(ADMIN)
            break
        except (OSError, EOFError, AssertionError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)
    # The receiver is bound once the stack has reloaded.
    wait_for(lambda: "listen_address" in console.command("dgm_pkg_rx params"),
             "the package receiver")
    return program, console


def drain(console):
    """Takes in what the console printed on its own (the download's report lines)."""
    while readable(console.source, 0.5) and console.receive():
        pass


def make_package(tool, source_dir, work, objects, name="test.pkg"):
    args = [tool, os.path.join(work, name),
            os.path.join(source_dir, "pki", "test", "fixtures", "corporate_key.pem")]
    for object_name, text in objects:
        path = os.path.join(work, "object-" + object_name)
        with open(path, "w") as f:
            f.write(text)
        args.append("%s=%s" % (object_name, path))
    subprocess.run(args, check=True)
    return os.path.join(work, name)


def case_install(binary, tool, source_dir, board, work):
    record = board.path("var/log/package-args")
    script = '#!/bin/sh\necho "$1 $2" > %s\necho done >&2\nexit 0\n' % record
    objects = [("payload.bin", "the payload\n"), ("package_install.sh", script)]
    package = make_package(tool, source_dir, work, objects)
    capture = os.path.join(work, "sent.cap")
    with Lan(source_dir, binary, board):
        program, console = start(binary, board)
        try:
            replies = send(package, UNIT, 9000, board.did(), "--capture", capture)
            expect_equal([COMPLETION], replies, "the session's replies")
            # The container as it crossed, read by package_wire.py.
            with open(capture) as f:
                package_wire.hold(package_wire.from_datagrams(f), objects)
            try:
                wait_for(lambda: os.path.exists(record), "the script's record")
            except AssertionError:
                raise AssertionError("no record of the script:\n" + program.output())
            program.wait_output("PKG: Flash Completed\n")
            with open(record) as f:
                directory, megabytes = f.read().split()
            if not re.match(re.escape(board.path("tmp")) + r"/sorvik_Pkg_Download_\w{6}$",
                            directory):
                raise AssertionError("script directory: " + directory)
            if not megabytes.isdigit():
                raise AssertionError("tmp size: " + megabytes)
            wait_for(lambda: not os.path.exists(directory), "the directory's removal")
            drain(console)
            stats = console.command("dgm_pkg_rx stats")
            if not re.search(r"RxPackets\D+[1-9]", stats):
                raise AssertionError("dgm_pkg_rx stats:\n" + stats)
        finally:
            program.stop()


def downloads(board):
    tmp = board.path("tmp")
    return sorted(os.path.join(tmp, n) for n in os.listdir(tmp)
                  if n.startswith("sorvik_Pkg_Download_"))


def named_by_process(directory):
    """Whether a running process has the directory in its command line."""
    for name in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                if directory.encode() in f.read():
                    return True
        except OSError:
            continue
    return False


def case_leftovers(binary, tool, source_dir, board, work):
    record = board.path("var/log/package-args")
    release = board.path("var/log/package-release")
    script = ('#!/bin/sh\necho "$1" > %s\nwhile [ ! -e %s ]; do sleep 0.1; done\nexit 0\n'
              % (record, release))
    held = make_package(tool, source_dir, work,
                        [("payload.bin", "the payload\n"), ("package_install.sh", script)],
                        name="held.pkg")
    quick = make_package(tool, source_dir, work,
                         [("package_install.sh", "#!/bin/sh\nexit 0\n")], name="quick.pkg")
    with Lan(source_dir, binary, board):
        program, console = start(binary, board)
        sender = subprocess.Popen(["ip", "netns", "exec", LAN_NS, sys.executable,
                                   os.path.join(HERE, "package_sender.py"), held, UNIT, "9000",
                                   str(board.did())],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: os.path.exists(record), "the script's start")
            with open(record) as f:
                directory = f.read().strip()
            expect_equal([directory], downloads(board), "the download directory")
            program.stop()  # SIGKILL: the script runs on
            program, console = start(binary, board)
            expect_equal([directory], downloads(board), "kept while its script runs")
            with open(os.path.join(directory, "payload.bin")) as f:
                expect_equal("the payload\n", f.read(), "the payload its script reads")
            with open(release, "w"):
                pass
            # The script ends unseen: the program that started it is gone.
            wait_for(lambda: not named_by_process(directory), "the script's end")
            expect_equal([directory], downloads(board), "left after its script ended")
            expect_equal([COMPLETION], send(quick, UNIT, 9000, board.did()), "replies")
            program.wait_output("PKG: Flash Completed\n")
            wait_for(lambda: downloads(board) == [], "the directories' removal")
            program.stop()
            stale = board.path("tmp/sorvik_Pkg_Download_Ab3xYz")
            os.makedirs(os.path.join(stale, "inner"))
            with open(os.path.join(stale, "inner", "payload.bin"), "w") as f:
                f.write("old\n")
            program, console = start(binary, board)
            expect_equal([], downloads(board), "directories after a start")
        finally:
            if not os.path.exists(release):
                with open(release, "w"):
                    pass
            sender.kill()
            sender.wait()
            program.stop()


def case_limits(binary, tool, source_dir, board, work):
    did = board.did()
    with open(board.options, "rb") as f:
        before = f.read()
    package = make_package(tool, source_dir, work,
                           [("Options_%d" % did, "[SYSTEM]\n\tchanged = 1\n\n")])
    with Lan(source_dir, binary, board):
        program, console = start(binary, board)
        try:
            send("--raw", 16001, UNIT, 9000)
            send("--raw", 16000, UNIT, 9000)
            stats = wait_for(lambda: (lambda s: re.search(r"rx_buf_to_small\D+1\b", s) and s)(
                console.command("dgm_pkg_rx stats")), "rx_buf_to_small")
            if not re.search(r"RxPackets\D+1\b", stats):
                raise AssertionError("dgm_pkg_rx stats:\n" + stats)
            expect_equal([COMPLETION], send(package, UNIT, 9000, did), "replies")
            program.wait_output("PKG: Flash Completed (options only)\n")
            with open(board.options, "rb") as f:
                expect_equal(before, f.read(), "the options file")
            drain(console)
            expect_equal("Usage: stats|params\n", console.command("dgm_pkg_rx"), "usage")
        finally:
            program.stop()


def main():
    binary, tool, source_dir, case = sys.argv[1:5]
    if os.geteuid() != 0 or not shutil.which("socat"):
        skip("%s needs root and socat" % case)
    board = Board(source_dir, boot=True)
    work = tempfile.mkdtemp(prefix="sorvik-packages-")
    try:
        globals()["case_" + case](binary, tool, source_dir, board, work)
    finally:
        board.remove()
        shutil.rmtree(work, ignore_errors=True)
    print("%s: passed" % case)


if __name__ == "__main__":
    main()
