#!/usr/bin/env python3
"""A TDMA remote in the network with no traffic does not spin: the board in its namespace with
hubsim as the TDMA hub and the hub's data end (the scenario of test_remote_data.py). Once the
remote is in the network and one ping has crossed the satellite (so the transmit path has had
something to write), the program idles for 10 s and may use at most 0.3 s of CPU (user +
system time from /proc/<pid>/stat).

Runs as root with ping; skipped (exit 0 with a note) otherwise.
usage: test_remote_idle.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
from sorvik_harness import Board, Program, read_text as read, skip, wait_for  # noqa: E402
from test_remote_data import (BOARD_NS, CASE, HUB_ADDRESS, HUB_NS, PREFIX, TUN,  # noqa: E402
                              UNIT_ADDRESS, expect, in_ns, ping_answered, run)

IDLE_SECONDS = 10.0
CPU_LIMIT = 0.3


def cpu_seconds(pid):
    """utime + stime of a process, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main(sorvik, source_dir, hubsim):
    if not shutil.which("ping"):
        skip("no ping")
    board = Board(source_dir, boot=True)
    net = os.path.join(source_dir, "tools", "board-net")
    relay = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(sorvik))), "sim",
                         "vlanrelay", "sim_vlan_relay")
    hub_log = board.path("tmp/hubsim.out")
    program = hub = None
    try:
        with open(board.options) as f:
            text = f.read()
        text = text.replace("modem_type = Boot", "modem_type = Remote\nproduct_mode = dvbs2")
        with open(os.path.join(CASE, "remote.opt")) as f:
            text += "\n" + f.read()
        with open(board.options, "w") as f:
            f.write(text)

        subprocess.run([net, "down", PREFIX], check=False, capture_output=True)
        run("ip", "netns", "del", HUB_NS, check=False)
        run(net, "up", PREFIX, relay)
        run("ip", "netns", "add", HUB_NS)
        run("ip", "-n", HUB_NS, "link", "set", "lo", "up")
        run("ip", "-n", PREFIX + "l", "route", "add", "default", "via", UNIT_ADDRESS)

        # ip netns exec replaces itself with the program: the process is sorvik's.
        program = Program("/usr/sbin/ip", board,
                          args=("netns", "exec", BOARD_NS, os.path.abspath(sorvik), "debug"))
        out = open(hub_log, "w")
        hub = subprocess.Popen(
            ["ip", "netns", "exec", HUB_NS, os.path.abspath(hubsim), "--root", board.dir,
             "--wait", "30", "--tdma", os.path.join(CASE, "hub.scenario"),
             "--dfoe", os.path.join(CASE, "hub.opt"), "--tun", TUN],
            stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT, text=True)
        wait_for(lambda: "\ntun %s\n" % TUN in read(hub_log) or hub.poll() is not None,
                 "hubsim's tun", timeout=40)
        expect(hub.poll() is None, "hubsim ended:\n" + read(hub_log))
        run("ip", "-n", HUB_NS, "addr", "add", HUB_ADDRESS + "/24", "dev", TUN)
        run("ip", "-n", HUB_NS, "link", "set", TUN, "up")
        run("ip", "-n", HUB_NS, "route", "add", "default", "dev", TUN)

        wait_for(lambda: "tdma phase in_network" in read(hub_log), "the remote in the network",
                 timeout=60)
        expect(ping_answered(60), "no echo reply from the hub")
        pid = program.proc.pid
        with open("/proc/%d/comm" % pid) as f:
            expect(f.read().strip() == "sorvik", "the process is not sorvik's")

        before = cpu_seconds(pid)
        time.sleep(IDLE_SECONDS)  # the measurement itself: 10 s without traffic
        used = cpu_seconds(pid) - before
        expect(hub.poll() is None and program.proc.poll() is None, "a process ended")
        print("idle in the network: %.2f s of CPU in %.0f s" % (used, IDLE_SECONDS))
        expect(used <= CPU_LIMIT, "idle remote used %.2f s of CPU in %.0f s (limit %.2f)"
               % (used, IDLE_SECONDS, CPU_LIMIT))
        print("remote idle: passed")
        return 0
    except AssertionError:
        print("\n".join(read(hub_log).splitlines()[-40:]))
        if program:
            print(program.output()[-4000:])
        raise
    finally:
        if hub and hub.poll() is None:
            hub.stdin.close()
            hub.terminate()
            try:
                hub.wait(5)
            except subprocess.TimeoutExpired:
                hub.kill()
                hub.wait()
        if program:
            program.stop()
        run("ip", "netns", "del", HUB_NS, check=False)
        subprocess.run([net, "down", PREFIX], check=False, capture_output=True)
        board.remove()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
