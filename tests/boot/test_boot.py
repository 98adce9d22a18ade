#!/usr/bin/env python3
"""The boot stack of the real sorvik routing on the simulated board's LAN.

The board runs in a network namespace on the end "ixp1" of a veth pair, with a LAN namespace
at the other end: 192.168.0.2/24 on the veth and, through the VLAN relay, a VLAN 5 tap at
10.5.0.2/24 (tools/board-net, as `make run` uses it). The console is reached through the
forwarder on the host's loopback. Each case runs one scenario folder: the options it adds to
the board (board.opt) and the expected console and start-up output (*.ref).

Runs as root with tshark, busybox and socat; skipped otherwise (exit 77, a failure under CI).

usage: test_boot.py SORVIK_BINARY SOURCE_DIR CASE
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the source tree clean

from sorvik_harness import (ADMIN, Board, Program, RawConsole,  # noqa: E402
                            expect_equal, read_ref, wait_for, skip)

PREFIX = "t18"
BOARD_NS = PREFIX + "b"
LAN_NS = PREFIX + "l"
LAN_PORT = PREFIX + "l0"
TAP_MAC = "020000-000502"
# Message 915, padded: without a management session the unit answers an address no more
# bytes than it sent it.
PACKAGE_QUERY = bytes([0x00, 0x00, 0x03, 0x93]) + bytes(1020)
PACKAGE_REPORT = 914


def lan(command, **kwargs):
    """A command in the LAN namespace; its completed process (text output)."""
    return subprocess.run(["ip", "netns", "exec", LAN_NS] + command, capture_output=True,
                          text=True, **kwargs)


def without_addresses(text):
    """A hook-up line without the layers' addresses."""
    return re.sub(r"\(0x[0-9a-f]+\)", "", text)


class Lan:
    """The namespaces, the relay, the capture and the console forwarder of one board."""

    def __init__(self, source_dir, binary, board):
        self.source_dir = source_dir
        self.net = os.path.join(source_dir, "tools", "board-net")
        self.relay = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(binary))),
                                  "sim", "vlanrelay", "sim_vlan_relay")
        self.board = board
        self.capture = os.path.join(board.dir, "tmp", "lan.pcap")
        self.tshark = None
        self.forwarder = None

    def __enter__(self):
        subprocess.run([self.net, "down", PREFIX], check=False)
        subprocess.run([self.net, "up", PREFIX, self.relay]
                       + (["switch"] if self.board.switch else []), check=True)
        self.tshark = subprocess.Popen(
            ["ip", "netns", "exec", LAN_NS, "tshark", "-q", "-i", LAN_PORT, "-w", self.capture],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(self.capture) and os.path.getsize(self.capture) > 0,
                 "the capture to start")
        self.forwarder = subprocess.Popen([self.net, "forward", PREFIX, str(self.board.port)],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def __exit__(self, *exc):
        for proc in (self.forwarder, self.tshark):
            if proc and proc.poll() is None:
                proc.terminate()
                proc.wait()
        subprocess.run([self.net, "down", PREFIX], check=False)

    def start(self, binary):
        """sorvik in the board namespace (the harness's program, run through ip netns)."""
        return Program("/usr/sbin/ip", self.board,
                       args=("netns", "exec", BOARD_NS, os.path.abspath(binary), "debug"))

    def decoded(self, display_filter, fields):
        out = subprocess.run(["tshark", "-r", self.capture, "-Y", display_filter, "-T",
                              "fields"] + sum((["-e", f] for f in fields), []),
                             capture_output=True, text=True)
        return out.stdout


def wait_console(board, program):
    """Logs in through the forwarder once the console listens in the board namespace."""
    deadline = time.monotonic() + 15
    while True:
        if program.proc.poll() is not None:
            raise AssertionError("sorvik ended early:\n" + program.output())
        try:
            console = RawConsole(board.port)
            console.login(ADMIN)
            return console
        except (OSError, EOFError, AssertionError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def case_lan(binary, board, scenario):
    """The done-when of the boot stack: start-up, routing over VLAN 5, the kernel's own
    address on VLAN 1, the console's tables, services and clock, IGMP and the package
    report."""
    with Lan(board.source_dir, binary, board) as net:
        program = net.start(binary)
        try:
            console = wait_console(board, program)
            # The prompt line, whatever event lines (this login's own) came after it.
            lines = console.text().splitlines()
            prompt = next((l for l in reversed(lines) if l.startswith("[")), lines[-2])
            if not re.match(r"\[DEV:0*41234\]", prompt):
                raise AssertionError("prompt without DEV: and the serial: %r" % prompt)
            log = program.output()
            for line in read_ref(scenario, "start.ref").splitlines():
                if line not in log:
                    raise AssertionError("no %r in the start-up log:\n%s" % (line, log))
            for bad in ("Recovery Mode", "Error State", "Unable to reload layers"):
                if bad in log:
                    raise AssertionError("%r in the start-up log:\n%s" % (bad, log))

            # VLAN 5: the unit's own stack answers, one hop below the router's TTL.
            ping = lan(["busybox", "ping", "-c", "3", "-W", "2", "-I", "10.5.0.2", "10.5.0.1"])
            replies = re.findall(r"from 10\.5\.0\.1: seq=\d+ ttl=254", ping.stdout)
            expect_equal(3, len(replies), "VLAN 5 replies:\n" + ping.stdout)
            # VLAN 1: the board namespace's kernel, whose ixp1 the stack configured.
            ping = lan(["busybox", "ping", "-c", "2", "-W", "2", "192.168.0.1"])
            if "2 packets received" not in ping.stdout:
                raise AssertionError("VLAN 1 ping:\n" + ping.stdout)
            addr = subprocess.run(["ip", "-n", BOARD_NS, "-o", "-4", "addr", "show", "ixp1"],
                                  capture_output=True, text=True).stdout
            if "192.168.0.1/24" not in addr:
                raise AssertionError("ixp1: " + addr)
            with open(board.path("etc/network/interfaces")) as f:
                interfaces = f.read()
            for line in ("iface ixp1 inet static", "address 192.168.0.1", "netmask 255.255.255.0"):
                if line not in interfaces:
                    raise AssertionError("no %r in /etc/network/interfaces:\n%s" %
                                         (line, interfaces))

            expect_equal(read_ref(scenario, "ip_table.ref"), console.command("ip table"),
                         "ip table")
            expect_equal(read_ref(scenario, "keyroll_mgr_key.ref"),
                         console.command("keyroll_mgr key"), "keyroll_mgr key")
            arp = console.command("arp table")
            if not re.search(r"\n +5 %s +10\.5\.0\.2 " % TAP_MAC, arp):
                raise AssertionError("no VLAN 5 entry of the tap in:\n" + arp)
            expect_equal("Ok.\n", console.command("service sshd start"), "service sshd")
            expect_equal("Service action failed: Unsupported service: ssh\n",
                         console.command("service ssh start"), "service ssh")
            console.command("start_debug_mode")
            expect_equal(read_ref(scenario, "hookstatus_eth0.ref"),
                         without_addresses(console.command("hookstatus eth0")), "hookstatus")
            date = console.command("date 1400000000")
            if not date.startswith("current date: "):
                raise AssertionError("date: " + date)
            calls = board.calls()
            for call in ("service sshd start", "settimeofday 1400000000"):
                if call not in calls:
                    raise AssertionError("no %r among the board's calls: %r" % (call, calls))

            # The package report answers the query on port 1492.
            query = lan([sys.executable, "-c",
                         "import socket,sys\n"
                         "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);s.settimeout(5)\n"
                         "s.sendto(bytes.fromhex(sys.argv[1]),('192.168.0.1',1492))\n"
                         "d,a=s.recvfrom(4096);print(a[0],int.from_bytes(d[:4],'big'))",
                         PACKAGE_QUERY.hex()])
            expect_equal("192.168.0.1 %d\n" % PACKAGE_REPORT, query.stdout,
                         "package report " + query.stderr)

            # IGMP: the unit's general queries (v2 and v3) and its own reports for
            # 239.192.0.0, all from its VLAN 1 address.
            def igmp():
                text = net.decoded("igmp && !vlan", ["ip.src", "igmp.type", "igmp.version",
                                                     "igmp.maddr"])
                seen = set(line for line in text.splitlines() if line)
                wanted = {"192.168.0.1\t0x11\t2\t0.0.0.0", "192.168.0.1\t0x11\t3\t0.0.0.0",
                          "192.168.0.1\t0x16\t2\t239.192.0.0"}
                v3_report = any(l.startswith("192.168.0.1\t0x22\t3") for l in seen)
                return wanted <= seen and v3_report and seen
            seen = wait_for(igmp, "the unit's IGMP queries and reports", timeout=30)
            others = [l for l in seen if not l.startswith("192.168.0.1\t")
                      and not l.startswith("192.168.0.2\t")]
            if others:
                raise AssertionError("IGMP from elsewhere: %r" % others)
        finally:
            program.stop()


def use_prefix(prefix):
    """Gives the namespaces and the LAN port names of their own to another test that runs
    the boot stack through this module."""
    global PREFIX, BOARD_NS, LAN_NS, LAN_PORT
    PREFIX, BOARD_NS, LAN_NS, LAN_PORT = prefix, prefix + "b", prefix + "l", prefix + "l0"


def run_boot_case(namespace, prepare=None):
    """Runs case_<CASE> of namespace (SORVIK_BINARY SOURCE_DIR CASE on the command line) on
    a fresh boot board, which is removed afterwards; skipped without root, tshark, busybox
    and socat. prepare(board, case) returns the case's further arguments."""
    binary, source_dir, case = sys.argv[1:4]
    if os.geteuid() != 0 or not all(shutil.which(p) for p in ("tshark", "busybox", "socat")):
        skip("%s needs root, tshark, busybox and socat" % case)
    board = Board(source_dir, boot=True)
    board.source_dir = source_dir
    try:
        extra = prepare(board, case) if prepare else ()
        namespace["case_" + case](binary, board, *extra)
    finally:
        board.remove()
    print("%s: passed" % case)


def add_scenario_options(board, case):
    scenario = os.path.join(HERE, case)
    with open(board.options, "a") as f:
        f.write(read_ref(scenario, "board.opt"))
    return (scenario,)


def main():
    run_boot_case(globals(), add_scenario_options)


if __name__ == "__main__":
    main()
