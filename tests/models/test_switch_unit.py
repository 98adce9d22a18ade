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

CASE ports: the above, and the chip's registers as the program left them (read from the
simulated chip's state socket): the ports' default VLANs, 802.1Q modes and forwarding maps,
the VLAN table's members, the port that options power down, the forced port's PHY, the
address table's ageing, and the addresses the chip learnt from the pings; "switch fwmap"
and the power command's refusals. CASE vlan: port 1 configured as an untagged member of
VLAN 5 only (SWITCH_PORT_1 vid = 5): a LAN host's untagged frames reach the unit's VLAN 5
address (10.5.0.1), every ping size byte for byte, since the chip tags them towards its CPU
port and takes the tag off the replies, and they no longer reach its VLAN 1 address.

CASE rebuild: the options of CASE ports; an NMS peer on the unit's own host asks for the
options-level reset (151), and the program rebuilds its stack in the same process (a new switch control
loads the chip's driver again): the "switch" commands answer again with the same VLANs,
PVIDs and forced port, port 1's link and the pings come back, and the chip still holds
port 5 powered down and port 3 forced.

CASE chip_065, chip_048, chip_048r0, chip_04a: the board carrying each other chip the
program drives (0x048 at revision 1, whose PHYs the driver reaches through the chip while
it polls them, and at revision 0, for which it pauses the polling; on 0x048 port 5 is
hardware port 9): the chip's set-up (port states, maps, default VLANs, the VLAN 1 entry,
ageing, its rate table and CPU port settings), a port of two VLANs and a forced one on
"switch vlans", "switch pvid" and "switch params" and in the chip, its ports on "switch
status" (auto-negotiation read from each port's own PHY), pings through it, port 1 powered
down and up.

usage: test_switch_unit.py SORVIK_BINARY SOURCE_DIR CASE
"""
import os
import re
import socket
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
[SWITCH_PORT_5]
power_off = 1
"""
VLAN_OPTIONS = """
[SWITCH_PORT_1]
vid = 5
"""
VLAN5_UNIT = "10.5.0.1"
# On the other chips: port 2 with two VLANs, port 3 forced to 10 Mbps half duplex.
CHIP_OPTIONS = """
[SWITCH_PORT_2]
vid = 20,10
[SWITCH_PORT_3]
autoneg_off = 1
speed = 1
duplex = 1
"""
CONFIGURED = (
    ("switch vlans", "VLAN id : 0001 Port Map : UNNUUUUU\n\r"
                     "VLAN id : 0010 Port Map : TTNTTTTT\n\r"
                     "VLAN id : 0020 Port Map : TTNTTTTT\n\r"
                     "VLAN id : 0030 Port Map : TNUTTTTT\n\r"
                     "Total VLANs retrieved 4\n\r"),
    ("switch pvid", "Port : 1   PVID : 1\n\rPort : 2   PVID : 10\n\rPort : 3   PVID : 30\n\r"
                    "Port : 4   PVID : 1\n\r"),
    ("switch params", "  3      Off         10Mbps       Half         On\n"
                      "  4       On        100Mbps       Full         On\n"
                      "  5       On        100Mbps       Full        Off\n"),
    ("switch fwmap", "Port : 1   ForwardingMap : DAAAAAAA\n\r"
                     "Port : 2   ForwardingMap : ADAAAAAA\n\r"),
    ("switch fwmap", "Port : 8   ForwardingMap : AAAAAAAD\n\r"),
    ("switch power 9 on", "Invalid port\n"),
    ("switch power 1", "Usage: power PORT ON|OFF\n       PORT:  1-8\n"),
)

# The chips of the board file (var/sim/mii.opt): the product number, the hardware ports
# with a port block, the hardware port of the CPU port (the program's CPU port 8 or 5, a
# hardware port where the chip has one, else a logical port), the hardware ports of user
# ports 1..N, the register blocks' SMI addresses (port p at PORT + p, global, global 2),
# the address table's ageing unit in seconds and the board's phy_count (0: the model's 8).
CHIPS = {
    "083": dict(chip="0x083", vec=0x3FF, cpu=8, users=range(8), port=16, g=27, g2=28, unit=16,
                count=0),
    "065": dict(chip="0x065", vec=0x3F, cpu=5, users=range(5), port=8, g=15, g2=14, unit=15,
                count=5),
    "048": dict(chip="0x048", vec=0x60F, cpu=10, users=(0, 1, 2, 3, 9), port=16, g=27, g2=28,
                unit=15, count=5),
    "04a": dict(chip="0x04A", vec=0x6FF, cpu=9, users=range(8), port=16, g=27, g2=28, unit=15,
                count=8),
}
AGING_SECONDS = 300


class ChipState:
    """The simulated chip's state, as its socket answers (SmiChip::Dump)."""

    def __init__(self, text, chip):
        self.chip = chip
        self.regs, self.phys, self.links, self.vlans = {}, {}, {}, {}
        self.atu, self.rate, self.sent = {}, {}, {}
        for line in text.splitlines():
            word = line.split()
            if word[0] == "reg":
                self.regs[int(word[1]), int(word[2])] = int(word[3], 16)
            elif word[0] == "phy":
                self.phys[int(word[1]), int(word[2])] = int(word[3], 16)
            elif word[0] == "link":
                self.links[int(word[1])] = word[2] == "1"
            elif word[0] == "vlan":
                self.vlans[int(word[1])] = [int(w, 16) for w in word[2:5]]
            elif word[0] == "atu":
                self.atu[word[2]] = (int(word[1]), int(word[3], 16))
            elif word[0] == "rate":
                self.rate[int(word[1], 16)] = int(word[2], 16)
            elif word[0] == "sent":
                self.sent[int(word[1])] = int(word[2])

    def port(self, hw, reg):
        return self.regs[self.chip["port"] + hw, reg]

    def glob(self, reg):
        return self.regs[self.chip["g"], reg]

    def glob2(self, reg):
        return self.regs[self.chip["g2"], reg]

    def learnt(self, mac):
        """The hardware ports the address table holds mac on (database 0), or None."""
        found = self.atu.get(mac.replace(":", "").lower())
        if not found or found[0] != 0 or not found[1] & 0xF:
            return None
        return {p for p in range(16) if found[1] >> 4 >> p & 1}


def chip_state(board, chip):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect(board.path("var/sim/smi-ixp1.sock"))
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return ChipState(data.decode(), chip)
            data += chunk


def mac_of(namespace, interface):
    out = subprocess.run(["ip", "-n", namespace, "-o", "link", "show", interface],
                         capture_output=True, text=True, check=True).stdout
    return re.search(r"link/ether ([0-9a-f:]{17})", out).group(1)


def check(failures, what, got, wanted):
    if got != wanted:
        failures.append("%s: %r, wanted %r" % (what, got, wanted))


def check_setup(state, chip, ports):
    """What the program's switch set-up leaves in any chip: every port Forwarding, user
    ports reaching each other and the CPU port, the CPU port reaching them all, default
    VLAN 1 everywhere but on the ports options give VLANs of their own, VLAN 1 in the
    table, the address table's ageing at 300 s."""
    failures = []
    users = list(chip["users"])
    everyone = users + [chip["cpu"]]
    for n, hw in enumerate(users, 1):
        check(failures, "port %d state" % n, state.port(hw, 4) & 3, 3)
        others = sum(1 << p for p in everyone if p != hw)
        check(failures, "port %d map" % n, state.port(hw, 6) & chip["vec"], others)
        check(failures, "port %d default VLAN" % n, state.port(hw, 7) & 0xFFF, ports.get(n, 1))
    check(failures, "CPU port state", state.port(chip["cpu"], 4) & 3, 3)
    check(failures, "CPU port map", state.port(chip["cpu"], 6) & chip["vec"],
          sum(1 << p for p in users))
    check(failures, "CPU port default VLAN", state.port(chip["cpu"], 7) & 0xFFF, 1)
    check(failures, "VLAN 1 in the table", 1 in state.vlans, True)
    check(failures, "ageing", state.glob(10) >> 4 & 0xFF, AGING_SECONDS // chip["unit"])
    return failures


def check_learnt(state, chip):
    """The chip learnt the LAN host's address on port 1 and the unit's on its CPU port
    from the frames that passed."""
    import test_boot
    failures = []
    check(failures, "the LAN host's address",
          state.learnt(mac_of(test_boot.LAN_NS, test_boot.LAN_PORT)), {chip["users"][0]})
    check(failures, "the unit's address", state.learnt(mac_of(test_boot.BOARD_NS, "ixp1")),
          {chip["cpu"]})
    return failures


def lan(*command):
    import test_boot
    return subprocess.run(["ip", "netns", "exec", test_boot.LAN_NS] + list(command),
                          capture_output=True, text=True)


def ports(console, count=8):
    text = console.command("switch status")
    found = {int(m.group(1)): m.groups()[1:] for m in LINE.finditer(text)}
    if sorted(found) != list(range(1, count + 1)):
        raise AssertionError("switch status:\n" + text)
    return found


def wait_port1(console, wanted, what, count=8):
    deadline = time.monotonic() + 15
    while True:
        found = ports(console, count)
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


def vlan_codes(state, vid):
    """The VLAN table's membership code of hardware ports 0..9 in vid (0x083's layout: a
    nibble a port, its low two bits 1 not a member, 2 untagged, 3 tagged)."""
    words = state.vlans[vid]
    return [words[p // 4] >> (p % 4 * 4) & 3 for p in range(10)]


def power_cycle_port1(console, board, chip, count=8):
    """"switch power 1 off" powers port 1's PHY down (control bit 11): no link, and the LAN
    no longer reaches the unit; "on" powers it up again with auto-negotiation."""
    console.command("switch power 1 off")
    wait_port1(console, DOWN, "powered down", count)
    control = chip_state(board, chip).phys[chip["users"][0], 0]
    if not control & 0x0800:
        raise AssertionError("port 1 powered down: PHY control 0x%04x" % control)
    if reaches_unit(3):
        raise AssertionError("the LAN reaches the unit through a powered-down port")
    console.command("switch power 1 on")
    wait_port1(console, UP, "powered up", count)
    control = chip_state(board, chip).phys[chip["users"][0], 0]
    if control & 0x0800 or not control & 0x1000:
        raise AssertionError("port 1 powered up: PHY control 0x%04x" % control)
    if not reaches_unit(20):
        raise AssertionError("no echo reply once port 1 is up again")


def pings(what):
    if not reaches_unit(20):
        raise AssertionError("no echo reply from the unit through the switch" + what)
    for size in PING_SIZES:
        result = lan("ping", "-n", "-c", "3", "-i", "0.2", "-w", "10", "-s", str(size), "-p",
                     "%02x5a" % (size & 0xFF), UNIT)
        if ping_replies(result.stdout) < 3 or "wrong data" in result.stdout:
            raise AssertionError("ping -s %d%s:\n%s" % (size, what, result.stdout))


def case_ports(console, board):
    found = wait_port1(console, UP, "at the start")
    others = {n: v for n, v in found.items() if n not in (1, 3) and v != DOWN}
    if others or found[3] != ("OFF", "10Mbps", "Half"):
        raise AssertionError("uncabled ports: %s" % found)
    for command, wanted in CONFIGURED:
        text = console.command(command)
        if wanted not in text:
            raise AssertionError("%s:\n%s\nwanted:\n%s" % (command, text, wanted))
    pings("")

    chip = CHIPS["083"]
    state = chip_state(board, chip)
    failures = check_setup(state, chip, {2: 10, 3: 30}) + check_learnt(state, chip)
    # Ports with VLANs of their own check their frames against the table (mode 3); the
    # others and the CPU port follow their maps (1).
    modes = [state.port(hw, 6) >> 10 & 3 for hw in range(9)]
    check(failures, "802.1Q modes", modes, [1, 3, 3, 1, 1, 1, 1, 1, 1])
    # Ports 2 and 3 tagged and untagged members of theirs, the others (and the chip's CPU
    # port and port 9) tagged members of every VLAN and untagged ones of VLAN 1.
    check(failures, "VLAN 1", vlan_codes(state, 1), [2, 1, 1, 2, 2, 2, 2, 2, 2, 2])
    check(failures, "VLAN 10", vlan_codes(state, 10), [3, 3, 1, 3, 3, 3, 3, 3, 3, 3])
    check(failures, "VLAN 20", vlan_codes(state, 20), [3, 3, 1, 3, 3, 3, 3, 3, 3, 3])
    check(failures, "VLAN 30", vlan_codes(state, 30), [3, 1, 2, 3, 3, 3, 3, 3, 3, 3])
    # Port 3 forced to 10 Mbps half duplex, port 5 powered down by the options.
    check(failures, "port 3 PHY control", state.phys[2, 0] & 0x3900, 0)
    check(failures, "port 5 powered down", state.phys[4, 0] & 0x0800, 0x0800)
    if failures:
        raise AssertionError("the chip:\n" + "\n".join(failures))

    # The program's port control decides what the chip forwards.
    power_cycle_port1(console, board, chip)

    # A cable pulled at the LAN's end.
    import test_boot
    lan("ip", "link", "set", test_boot.LAN_PORT, "down")
    wait_port1(console, DOWN, "cable pulled")
    lan("ip", "link", "set", test_boot.LAN_PORT, "up")
    wait_port1(console, UP, "cable back")
    if not reaches_unit(20):
        raise AssertionError("no echo reply once the cable is back")


def case_chip(console, board, chip):
    count = len(chip["users"])
    found = wait_port1(console, UP, "at the start", count)
    others = {n: v for n, v in found.items() if n not in (1, 3) and v != DOWN}
    if others or found[3] != ("OFF", "10Mbps", "Half"):
        raise AssertionError("uncabled ports: %s" % found)
    rest = count - 2
    for command, wanted in (
            ("switch vlans", "VLAN id : 0001 Port Map : UN%s\n\r"
                             "VLAN id : 0010 Port Map : %s\n\r"
                             "VLAN id : 0020 Port Map : %s\n\r"
                             "Total VLANs retrieved 3\n\r"
                             % ("U" * rest, "T" * count, "T" * count)),
            ("switch pvid", "Port : 1   PVID : 1\n\rPort : 2   PVID : 10\n\r"
                            "Port : 3   PVID : 1\n\r"),
            ("switch params", "  3      Off         10Mbps       Half         On\n")):
        text = console.command(command)
        if wanted not in text:
            raise AssertionError("%s:\n%s\nwanted:\n%s" % (command, text, wanted))
    pings(" on chip " + chip["chip"])

    state = chip_state(board, chip)
    failures = check_setup(state, chip, {2: 10}) + check_learnt(state, chip)
    check(failures, "VLANs", sorted(state.vlans), [1, 10, 20])
    check(failures, "port 3 PHY control", state.phys[chip["users"][2], 0] & 0x3900, 0)
    if chip["chip"] == "0x065":
        # The rate resources' second generation: no port uses one, their mode word 7; the
        # CPU port in global 26 bits 0-2, its bit 3 setting clear.
        for hw in range(6):
            check(failures, "port %d rate map" % hw, state.port(hw, 9) & 0xFFF, 0)
        check(failures, "rate mode", state.rate.get(15 << 4 | 1, 0) & 7, 7)
        check(failures, "global 26", state.glob(26) & 0xFF, 5)
        check(failures, "global 2 register 3", state.glob2(3), 0)
    else:
        # The first generation's mode word 4; the CPU port in global 26 bits 4-7; the
        # chip polls its PHYs as it did.
        check(failures, "rate mode", state.rate.get(15 << 8 | 1, 0) & 7, 4)
        check(failures, "global 26 CPU port", state.glob(26) >> 4 & 0xF, chip["cpu"])
        check(failures, "global 2 register 3", state.glob2(3), 0)
        check(failures, "PHY polling", state.glob(4) & 0x4000, 0x4000)
    if failures:
        raise AssertionError("chip %s:\n%s" % (chip["chip"], "\n".join(failures)))
    power_cycle_port1(console, board, chip, count)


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


RESET = r"""
import sys
sys.path.insert(0, %r)
import nms_peer
session = nms_peer.Session(%r, %d, %r, %r, timeout=60)
session.variable_reset(%d, 0)
session.close()
"""
INTERFACE = "Interface: ixp1, PhyCount: 8\n"


def check_configured(console, what):
    for command, wanted in CONFIGURED:
        text = console.command(command)
        if wanted not in text:
            raise AssertionError("%s%s:\n%s\nwanted:\n%s" % (command, what, text, wanted))


def case_rebuild(console, board, program, source_dir):
    """The options-level reset rebuilds the stack in the process: the new switch control
    loads the driver again and applies the port options anew."""
    from sorvik_harness import ADMIN
    wait_port1(console, UP, "at the start")
    check_configured(console, "")
    m = re.search(r"\b(\d{5,})\b", console.command("DID"))
    if not m:
        raise AssertionError("no DID on the console")
    import test_boot
    script = RESET % (os.path.join(source_dir, "tests", "mgmt"), "127.0.0.1", board.mnc_port,
                      ADMIN[0], ADMIN[1], int(m.group(1)))
    result = subprocess.run(["ip", "netns", "exec", test_boot.BOARD_NS, sys.executable, "-c",
                             script], capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("the NMS reset request:\n%s%s" % (result.stdout, result.stderr))
    deadline = time.monotonic() + 60
    while program.output().count(INTERFACE) < 2:
        if time.monotonic() > deadline:
            raise AssertionError("the stack was not rebuilt")
        time.sleep(0.2)
    wait_port1(console, UP, " after the rebuild")
    check_configured(console, " after the rebuild")
    pings(" after the rebuild")
    chip = CHIPS["083"]
    state = chip_state(board, chip)
    failures = check_setup(state, chip, {2: 10, 3: 30})
    check(failures, "port 3 PHY control", state.phys[2, 0] & 0x3900, 0)
    check(failures, "port 5 powered down", state.phys[4, 0] & 0x0800, 0x0800)
    if failures:
        raise AssertionError("the chip after the rebuild:\n" + "\n".join(failures))
    print("stack rebuilt in the process (%d LAN control loads), the port options applied "
          "again" % program.output().count("Interface: ixp1"))


def lay_chip(board, chip, revision):
    """The board's switch chip and, for a chip of fewer ports, its phy_count."""
    text = "[ixp1]\nchip = %s\n" % chip["chip"]
    if revision is not None:
        text += "revision = %d\n" % revision
    text += "cable_%d = swcpu\ncable_0 = swp1\n[ixp0]\nphy = 1\n" % chip["cpu"]
    with open(board.path("var/sim/mii.opt"), "w") as f:
        f.write(text)
    if chip["count"]:
        with open(board.options) as f:
            options = f.read()
        options, n = re.subn(r"(?m)^\[ETH0\]\n", "[ETH0]\nphy_count = %d\n" % chip["count"],
                             options)
        assert n == 1, "the board's options have no [ETH0]"
        with open(board.options, "w") as f:
            f.write(options)


def main(binary, source_dir, case):
    if os.geteuid() != 0:
        skip("needs root for the network namespaces")
    import test_boot
    test_boot.PREFIX, test_boot.BOARD_NS = "t78s", "t78sb"
    test_boot.LAN_NS, test_boot.LAN_PORT = "t78sl", "t78sl0"
    board = remote_board(source_dir, 105)
    chip = CHIPS["083"]
    try:
        if case.startswith("chip_"):
            name = case[len("chip_"):]
            chip = CHIPS[name[:3]]
            lay_chip(board, chip, 0 if name.endswith("r0") else None)
            count = len(chip["users"])
            with open(board.options, "a") as f:
                f.write(CHIP_OPTIONS)
        else:
            count = 8
            with open(board.options, "a") as f:
                f.write(VLAN_OPTIONS if case == "vlan" else PORT_OPTIONS)
        with test_boot.Lan(source_dir, binary, board) as net:
            program = net.start(binary)
            try:
                console = test_boot.wait_console(board, program)
                program.wait_output("Interface: ixp1, PhyCount: %d\n" % count, timeout=30)
                if case == "vlan":
                    case_vlan(console)
                elif case == "ports":
                    case_ports(console, board)
                elif case == "rebuild":
                    case_rebuild(console, board, program, source_dir)
                else:
                    case_chip(console, board, chip)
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
