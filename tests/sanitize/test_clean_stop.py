#!/usr/bin/env python3
"""The program of the sanitizer build (ASan and UBSan) through a start, traffic and the stop
as the board does it: a TDMA remote in hubsim's network (the scenario of the remote's data
tests), pings of 56 and 1400 bytes from the LAN across the satellite to the hub and back, a
SIGPIPE (which the program must outlive), a console session; then SIGTERM. The stop must be
clean: the program ends by itself in time (not killed, not by a signal), its shutdown runs to
its end ("Exiting main"), no sanitizer reports an error or a leak, and no thread but the main
one is left running at the end of the exit (a small library preloaded into the program counts
them then: "threads at exit: 0").

Runs as root with ping; skipped otherwise.
usage: test_clean_stop.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY EXIT_THREADS_LIBRARY
"""
import os
import re
import shutil
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, TESTS)
sys.path.insert(0, os.path.join(TESTS, "remote"))
sys.dont_write_bytecode = True  # keep the source tree clean
from sorvik_harness import Program, ping_replies, skip  # noqa: E402
from satnet import HUB_ADDRESS, SatNetwork  # noqa: E402

# What a sanitizer prints when it finds a fault (ASan, LSan, UBSan).
REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
           "SUMMARY: AddressSanitizer", "SUMMARY: UndefinedBehaviorSanitizer")


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def preload_list(sorvik, library):
    """LD_PRELOAD for the program: the sanitizer's runtime first (it must come first), then
    the thread count library."""
    linked = subprocess.run(["ldd", sorvik], capture_output=True, text=True).stdout
    asan = re.search(r"libasan\.so\S*\s+=>\s+(\S+)", linked)
    return ":".join(([asan.group(1)] if asan else []) + [os.path.abspath(library)])


class Network(SatNetwork):
    """hubsim's network whose program runs with the thread count library preloaded."""
    preload = ""

    def restart_program(self):
        self.program = Program("/usr/sbin/ip", self.board,
                               args=("netns", "exec", self.board_ns, "env",
                                     "LD_PRELOAD=" + self.preload,
                                     os.path.abspath(self.sorvik), "debug"))


def main(sorvik, source_dir, hubsim, library):
    if os.geteuid() != 0 or not shutil.which("ping"):
        skip("not root or no ping")
    net = Network(sorvik, source_dir, hubsim, "t91s",
                  os.path.join(TESTS, "remote", "tdma_data", "hub.scenario"))
    net.preload = preload_list(sorvik, library)
    with net:
        for size in (56, 1400):
            out = net.in_ns(net.lan_ns, "ping", "-n", "-c", "5", "-i", "0.2", "-w", "30",
                            "-s", str(size), HUB_ADDRESS).stdout
            expect(ping_replies(out) >= 5, "pings of %d bytes:\n%s" % (size, out))
        # A broken pipe (a peer gone while the program writes to it) ends no process: the
        # program runs on and still stops cleanly.
        os.kill(net.program.proc.pid, signal.SIGPIPE)
        answers = net.console("remotestate", "ll stats", "ip table")
        expect("In Network" in answers, "the console:\n" + answers)
        status = net.program.stop()
        out = net.program.output()
        found = [r for r in REPORTS if r in out]
        expect(not found, "sanitizer reports %r:\n%s" % (found, out[-12000:]))
        expect("Exiting main" in out, "the shutdown did not run to its end:\n" + out[-4000:])
        threads = re.findall(r"threads at exit: (\S+)", out)
        expect(threads == ["0"], "threads at exit: %r\n%s" % (threads, out[-4000:]))
        print("stopped with status %d, no sanitizer report, no thread left" % status)
    print("clean stop: passed")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
