#!/usr/bin/env python3
"""The Ethernet switch of a unit whose LAN port is behind it (model 105): the TDMA remote in
hubsim's network (satnet.py, prefix t78s), the LAN's host on the chip's first user port and
the unit's ixp1 on its CPU port, the simulated chip carrying the frames by the registers the
program's switch control set.

- "switch status" lists the eight ports: port 1 (cabled, its partner up) with its link
  negotiated at 100 Mbps full duplex, the others without a link;
- "switch power 1 off" powers port 1's PHY down: the status shows it without a link and the
  LAN no longer reaches the hub; "switch power 1 on" brings both back;
- the LAN's end of the cable set down shows as port 1 without a link; set up, the link and
  the traffic come back.

usage: test_remote_switch.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY
"""
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean

from satnet import HUB_ADDRESS, SatNetwork  # noqa: E402
from sorvik_harness import skip  # noqa: E402

LINE = re.compile(r"^ +(\d+) +(ON|OFF) +(100Mbps|10Mbps) +(Full|Half)$", re.M)
UP = ("ON", "100Mbps", "Full")
DOWN = ("ON", "10Mbps", "Half")


def ports(net):
    text = net.console("switch status")
    found = {int(m.group(1)): m.groups()[1:] for m in LINE.finditer(text)}
    if sorted(found) != list(range(1, 9)):
        raise AssertionError("switch status:\n" + text)
    return found


def wait_port1(net, wanted, what):
    deadline = time.monotonic() + 15
    while True:
        found = ports(net)
        if found[1] == wanted:
            return found
        if time.monotonic() > deadline:
            raise AssertionError("%s: port 1 shows %s" % (what, found[1]))
        time.sleep(0.2)


def reaches_hub(net, tries):
    for _ in range(tries):
        if net.in_ns(net.lan_ns, "ping", "-n", "-c", "1", "-W", "1", HUB_ADDRESS).returncode == 0:
            return True
    return False


def main(sorvik, source_dir, hubsim):
    if os.geteuid() != 0:
        skip("needs root for the network namespaces")
    case = os.path.join(HERE, "tdma_data")
    with SatNetwork(sorvik, source_dir, hubsim, "t78s", os.path.join(case, "hub.scenario"),
                    model=105) as net:
        try:
            found = wait_port1(net, UP, "at the start")
            others = {n: v for n, v in found.items() if n != 1 and v != DOWN}
            if others:
                raise AssertionError("uncabled ports with a link: %s" % others)

            # The program's port control decides what the chip forwards.
            net.console("switch power 1 off")
            wait_port1(net, DOWN, "powered down")
            if reaches_hub(net, 3):
                raise AssertionError("the LAN reaches the hub through a powered-down port")
            net.console("switch power 1 on")
            wait_port1(net, UP, "powered up")
            if not reaches_hub(net, 20):
                raise AssertionError("no echo reply from the hub once port 1 is up again")

            # A cable pulled at the LAN's end.
            net.in_ns(net.lan_ns, "ip", "link", "set", net.lan_port, "down", check=True)
            wait_port1(net, DOWN, "cable pulled")
            net.in_ns(net.lan_ns, "ip", "link", "set", net.lan_port, "up", check=True)
            wait_port1(net, UP, "cable back")
            net.in_ns(net.lan_ns, "ip", "route", "replace", "default", "via", "192.168.0.1")
            if not reaches_hub(net, 20):
                raise AssertionError("no echo reply from the hub once the cable is back")
        except AssertionError:
            print(net.hub_tail())
            print(net.program.output()[-3000:])
            raise
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
