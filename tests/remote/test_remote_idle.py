#!/usr/bin/env python3
"""A TDMA remote in the network with no traffic does not spin: the board in its namespace with
hubsim as the TDMA hub and the hub's data end (the scenario of test_remote_data.py). Once the
remote is in the network and one ping has crossed the satellite (so the transmit path has had
something to write), the program idles for 10 s and may use at most 1 s of CPU (user +
system time from /proc/<pid>/stat). A quiet one costs 0.15 to 0.2 s here, most of it the
TDMA wake-ups' polls and the simulated chips' value files (read and written in the program's
own process, dozens of times a second), and up to 0.36 s was seen while other tests loaded
the machine (cold caches, more wake-ups' work); a spinning loop costs the whole 10 s on a
quiet machine and still 2 s at a load of five times the cores, a timer run away at a
thousand wake-ups a second about 2 s. A window over the limit is measured once more.

Runs as root with ping; skipped otherwise.
usage: test_remote_idle.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY
"""
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
from sorvik_harness import skip  # noqa: E402
from satnet import SatNetwork  # noqa: E402

IDLE_SECONDS = 10.0
CPU_LIMIT = 1.0
WINDOWS = 2


def cpu_seconds(pid):
    """utime + stime of a process, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def main(sorvik, source_dir, hubsim):
    if not shutil.which("ping"):
        skip("no ping")
    # The network is up once the remote is in it and one ping has crossed the satellite.
    with SatNetwork(sorvik, source_dir, hubsim, "t71i",
                    os.path.join(HERE, "tdma_data", "hub.scenario")) as net:
        pid = net.program.proc.pid
        with open("/proc/%d/comm" % pid) as f:
            expect(f.read().strip() == "sorvik", "the process is not sorvik's")
        # A second window only when the first is over the limit: a neighbour's burst of load
        # can cost one window a little, a spinning loop costs both the whole 10 s.
        for window in range(WINDOWS):
            before = cpu_seconds(pid)
            time.sleep(IDLE_SECONDS)  # the measurement itself: 10 s without traffic
            used = cpu_seconds(pid) - before
            expect(net.hub.poll() is None and net.program.proc.poll() is None,
                   "a process ended")
            print("idle in the network: %.2f s of CPU in %.0f s" % (used, IDLE_SECONDS))
            if used <= CPU_LIMIT:
                break
        if used > CPU_LIMIT:
            print(net.hub_tail())
        expect(used <= CPU_LIMIT, "idle remote used %.2f s of CPU in %.0f s (limit %.2f)"
               % (used, IDLE_SECONDS, CPU_LIMIT))
    print("remote idle: passed")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
