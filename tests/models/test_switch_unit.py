#!/usr/bin/env python3
"""The Ethernet switch of a unit whose LAN port is behind it (model 105): the TDMA remote
stack (no hub) in network namespaces of its own (tools/board-net ... switch, prefix t78s),
the LAN's host on the chip's first user port and the unit's ixp1 on its CPU port, the
simulated chip carrying the frames by the registers the program's switch control set.

- "switch status" lists the eight ports: port 1 (cabled, its partner up) negotiated at
  100 Mbps full duplex, the others without a link (port 3 forced, without auto-negotiation);
  the VLANs, PVIDs and forced port of the board's SWITCH_PORT_ options show on "switch
  vlans", "switch pvid" and "switch params"; pings of every size from the LAN to the
  unit pass the switch byte for byte (ping compares its pattern);
- "switch power 1 off" powers port 1's PHY down: the status shows it without a link and the
  LAN no longer reaches the unit; "switch power 1 on" brings both back;
- the LAN's end of the cable set down shows as port 1 without a link; set up, the link and
  the traffic come back.

CASE ports: the above. CASE vlan: port 1 configured as an untagged member of VLAN 5 only
(SWITCH_PORT_1 vid = 5): a LAN host's untagged frames reach the unit's VLAN 5 address
(10.5.0.1), every ping size byte for byte, since the chip tags them towards its CPU port and
takes the tag off the replies, and they no longer reach its VLAN 1 address.

usage: test_switch_unit.py SORVIK_BINARY SOURCE_DIR CASE
"""
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "boot"))
sys.dont_write_bytecode = True  # keep the source tree clean

from remote_board import remote_board  # noqa: E402
from sorvik_harness import ping_replies, skip  # noqa: E402

UNIT = "192.168.0.1"
LINE = re.compile(r"^ +(\d+) +(ON|OFF) +(100Mbps|10Mbps) +(Full|Half)\r?$", re.M)
UP = ("ON", "100Mbps", "Full")
DOWN = ("ON", "10Mbps", "Half")
PING_SIZES = (56, 1000, 1472)
# Ports 2 and 3 (uncabled) with VLANs of their own, port 3 forced to 10 Mbps half duplex;
# the other ports, without VLANs, are tagged members of those and untagged ones of VLAN 1.
PORT_OPTIONS = """
[SWITCH_PORT_2]
vid = 20,10
[SWITCH_PORT_3]
vid = 30
autoneg_off = 1
speed = 1
duplex = 1
"""
VLAN_OPTIONS = """
[SWITCH_PORT_1]
vid = 5
"""
VLAN5_UNIT = "10.5.0.1"
CONFIGURED = (
    ("switch vlans", "VLAN id : 0001 Port Map : UNNUUUUU\n\r"
                     "VLAN id : 0010 Port Map : TTNTTTTT\n\r"
                     "VLAN id : 0020 Port Map : TTNTTTTT\n\r"
                     "VLAN id : 0030 Port Map : TNUTTTTT\n\r"
                     "Total VLANs retrieved 4\n\r"),
    ("switch pvid", "Port : 1   PVID : 1\n\rPort : 2   PVID : 10\n\rPort : 3   PVID : 30\n\r"
                    "Port : 4   PVID : 1\n\r"),
    ("switch params", "  3      Off         10Mbps       Half         On\n"),
)


def lan(*command):
    import test_boot
    return subprocess.run(["ip", "netns", "exec", test_boot.LAN_NS] + list(command),
                          capture_output=True, text=True)


def ports(console):
    text = console.command("switch status")
    found = {int(m.group(1)): m.groups()[1:] for m in LINE.finditer(text)}
    if sorted(found) != list(range(1, 9)):
        raise AssertionError("switch status:\n" + text)
    return found


def wait_port1(console, wanted, what):
    deadline = time.monotonic() + 15
    while True:
        found = ports(console)
        if found[1] == wanted:
            return found
        if time.monotonic() > deadline:
            raise AssertionError("%s: port 1 shows %s" % (what, found[1]))
        time.sleep(0.2)


def reaches_unit(tries):
    for _ in range(tries):
        if lan("ping", "-n", "-c", "1", "-W", "1", UNIT).returncode == 0:
            return True
    return False


def case_vlan(console):
    """Port 1 an untagged member of VLAN 5 only: the LAN's untagged frames reach the unit
    in VLAN 5 (the chip tags them on its CPU port) and no longer in VLAN 1."""
    import test_boot
    wait_port1(console, UP, "at the start")
    lan("ip", "addr", "flush", "dev", test_boot.PREFIX + "tap")
    lan("ip", "addr", "add", "10.5.0.3/24", "dev", test_boot.LAN_PORT)
    result = None
    for _ in range(20):
        result = lan("ping", "-n", "-c", "1", "-W", "1", "-I", "10.5.0.3", VLAN5_UNIT)
        if result.returncode == 0:
            break
    else:
        raise AssertionError("the unit's VLAN 5 address from port 1:\n%s" % result.stdout)
    for size in PING_SIZES:
        result = lan("ping", "-n", "-c", "3", "-i", "0.2", "-w", "10", "-s", str(size), "-p",
                     "%02x5a" % (size & 0xFF), "-I", "10.5.0.3", VLAN5_UNIT)
        if ping_replies(result.stdout) < 3 or "wrong data" in result.stdout:
            raise AssertionError("VLAN 5 ping -s %d:\n%s" % (size, result.stdout))
    lan("ip", "neigh", "flush", "all")
    if reaches_unit(3):
        raise AssertionError("port 1's untagged frames still reach the unit in VLAN 1")


def main(binary, source_dir, case):
    if os.geteuid() != 0:
        skip("needs root for the network namespaces")
    import test_boot
    test_boot.PREFIX, test_boot.BOARD_NS = "t78s", "t78sb"
    test_boot.LAN_NS, test_boot.LAN_PORT = "t78sl", "t78sl0"
    board = remote_board(source_dir, 105)
    try:
        with open(board.options, "a") as f:
            f.write(PORT_OPTIONS if case == "ports" else VLAN_OPTIONS)
        with test_boot.Lan(source_dir, binary, board) as net:
            program = net.start(binary)
            try:
                console = test_boot.wait_console(board, program)
                program.wait_output("Interface: ixp1, PhyCount: 8\n", timeout=30)
                if case == "vlan":
                    case_vlan(console)
                else:
                    found = wait_port1(console, UP, "at the start")
                    others = {n: v for n, v in found.items() if n not in (1, 3) and v != DOWN}
                    if others or found[3] != ("OFF", "10Mbps", "Half"):
                        raise AssertionError("uncabled ports: %s" % found)
                    for command, wanted in CONFIGURED:
                        text = console.command(command)
                        if wanted not in text:
                            raise AssertionError("%s:\n%s\nwanted:\n%s" % (command, text, wanted))
                    if not reaches_unit(20):
                        raise AssertionError("no echo reply from the unit through the switch")
                    for size in PING_SIZES:
                        result = lan("ping", "-n", "-c", "3", "-i", "0.2", "-w", "10", "-s",
                                     str(size), "-p", "%02x5a" % (size & 0xFF), UNIT)
                        if ping_replies(result.stdout) < 3 or "wrong data" in result.stdout:
                            raise AssertionError("ping -s %d:\n%s" % (size, result.stdout))

                    # The program's port control decides what the chip forwards.
                    console.command("switch power 1 off")
                    wait_port1(console, DOWN, "powered down")
                    if reaches_unit(3):
                        raise AssertionError("the LAN reaches the unit through a powered-down port")
                    console.command("switch power 1 on")
                    wait_port1(console, UP, "powered up")
                    if not reaches_unit(20):
                        raise AssertionError("no echo reply once port 1 is up again")

                    # A cable pulled at the LAN's end.
                    lan("ip", "link", "set", test_boot.LAN_PORT, "down")
                    wait_port1(console, DOWN, "cable pulled")
                    lan("ip", "link", "set", test_boot.LAN_PORT, "up")
                    wait_port1(console, UP, "cable back")
                    if not reaches_unit(20):
                        raise AssertionError("no echo reply once the cable is back")
            except AssertionError:
                print(program.output()[-3000:])
                raise
            finally:
                program.stop()
    finally:
        board.remove()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
