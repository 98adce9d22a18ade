#!/usr/bin/env python3
"""The router of the real sorvik cuts what it forwards to an interface's MTU, on the boot
stack in network namespaces (as tests/boot runs it, scenario lan): the LAN host at
192.168.0.2 sends 1428-byte UDP datagrams to 10.77.0.5, which the scenario's static route
sends back out of eth0 to 192.168.0.2, after "ip eth0 params set mtu 576":

- without the don't-fragment flag the datagram leaves in three fragments of one
  identification (offsets 0, 69 and 138 eight-byte units, the first two with more fragments
  following, 572, 572 and 324 bytes), each one hop older, which put together give the bytes
  sent;
- with the flag it is dropped and the sender gets "fragmentation needed" with the MTU 576;
- the interface's counters show one datagram fragmented and one dropped.

Runs as root with tshark, busybox and socat; skipped otherwise (exit 77, a failure under CI).

usage: test_router_mtu.py SORVIK_BINARY SOURCE_DIR fragments
       test_router_mtu.py --send DF PORT   (the LAN side, in the LAN namespace)
"""

import os
import re
import socket
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean

import test_boot  # noqa: E402
from sorvik_harness import expect_equal, wait_for  # noqa: E402

test_boot.use_prefix("t5f")

PAYLOAD = bytes(range(256)) * 5 + bytes(120)  # 1400 bytes: a 1428-byte datagram
FAR = "10.77.0.5"
IP_MTU_DISCOVER = 10
PMTU_DONT, PMTU_DO = 0, 2


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def send(df, port):
    """One datagram from the LAN host's VLAN 1 address, with or without don't-fragment."""
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.IPPROTO_IP, IP_MTU_DISCOVER, PMTU_DO if df else PMTU_DONT)
    sender.bind(("192.168.0.2", 0))
    sender.sendto(PAYLOAD, (FAR, port))


def lan_send(df, port):
    out = test_boot.lan([sys.executable, os.path.abspath(__file__), "--send", str(int(df)),
                         str(port)])
    if out.returncode != 0:
        raise AssertionError("the LAN side failed:\n" + out.stderr)


def counters(console):
    return dict((k, int(v)) for k, v in
                re.findall(r"(?m)^(\w+) = (\d+)$", console.command("ip eth0 stats")))


def case_fragments(binary, board, scenario):
    with test_boot.Lan(board.source_dir, binary, board) as net:
        program = net.start(binary)
        try:
            console = test_boot.wait_console(board, program)
            expect_equal("mtu = 576\n", console.command("ip eth0 params set mtu 576"), "mtu")
            route = test_boot.lan(["ip", "route", "add", "10.77.0.0/16", "via", "192.168.0.1"])
            if route.returncode != 0:
                raise AssertionError("LAN route: " + route.stderr)
            before = counters(console)

            lan_send(False, 9999)
            # The forwarded copies are one hop older than the datagram sent (TTL 64).
            fields = ["ip.id", "ip.flags.mf", "ip.frag_offset", "ip.len", "ip.ttl"]

            def fragments():
                rows = [line.split("\t") for line in
                        net.decoded("ip.dst == %s && ip.ttl == 63" % FAR, fields).splitlines()]
                return rows if len(rows) >= 3 else None
            rows = wait_for(fragments, "three fragments")
            expect_equal(1, len({row[0] for row in rows}), "one identification: %r" % rows)
            expect_equal([["1", "0", "572"], ["1", "69", "572"], ["0", "138", "324"]],
                         [row[1:4] for row in rows], "the fragments")
            whole = net.decoded("udp.dstport == 9999 && ip.ttl == 63", ["data.data"]).split()
            expect_equal([PAYLOAD.hex()], whole, "the bytes put together")

            lan_send(True, 9998)
            fields = ["icmp.type", "icmp.code", "icmp.mtu", "ip.src"]
            error = wait_for(lambda: net.decoded("icmp.type == 3", fields).strip(),
                             "fragmentation needed").split("\t")
            expect_equal(["3", "4", "576"], [f.split(",")[0] for f in error[:3]],
                         "the ICMP error")
            expect(error[3].split(",")[0] == "192.168.0.1", "from %r" % error)
            # (The error quotes the datagram's header; only a copy outside it counts.)
            forwarded = net.decoded("udp.dstport == 9998 && ip.ttl == 63 && !icmp", ["ip.id"])
            expect_equal("", forwarded.strip(), "a don't-fragment datagram forwarded")

            after = counters(console)
            expect_equal((1, 1), (after["mtu_frag"] - before["mtu_frag"],
                                  after["mtu_drop"] - before["mtu_drop"]), "counters")
            console.close()
        finally:
            program.stop()


def main():
    if sys.argv[1] == "--send":
        return send(sys.argv[2] == "1", int(sys.argv[3]))
    test_boot.run_boot_case(globals(), lambda board, case: test_boot.add_scenario_options(
        board, "lan"))


if __name__ == "__main__":
    main()
