#!/usr/bin/env python3
"""The customer's traffic across the TDMA remote's satellite path, both ways, byte for byte:
the remote in hubsim's network (satnet.py, prefix t64, an inroute of 200 slots a frame, the
queues of tdma_traffic's options).
One case a run, each in a network of its own:

- ping: pings of 56 to 1472 bytes with a payload pattern, from the LAN to the hub and from
  the hub to the LAN: every reply received, none with a wrong data byte (ping compares the
  pattern), and every request checked at the far end (a capture on hub0, on the LAN port);
  pings from the LAN to the unit's own LAN address answered once each, never twice;
  and every broadcast the hub sent the remote meanwhile (hubsim --capture) decoded whole by
  an independent reader (downstream.py), with the values of the hub's scenario
  (hub_broadcasts.py), and every frame both ways read whole by the frame reader
  (linkframes.py) with the unit's address, the hub's pushed options, the demand, the
  corrections and the remote's DID where they belong (satellite_line.py);
- udp: datagrams of every size from 1 to 1472 bytes, LAN to hub and hub to LAN, each
  compared at the receiver; the ones going up also decoded from the remote's bursts on the
  air by an independent segment decoder (segments.py) and compared there;
- tcp: 2 MB over TCP each way, its SHA-256 compared at both ends; then iperf3 for 10 s each
  way, its throughput reported;
- delay: the same 2 MB each way with hubsim adding the geostationary delay (270 ms each way).

CASE scpc_ping, scpc_udp, scpc_tcp, scpc_delay: the same on make run's SCPC return remote
(sim/run/scpc) against hubsim's SCPC hub. CASE switch_ping, switch_udp, switch_tcp: the TDMA
cases on a unit of model 105, whose LAN reaches it through its Ethernet switch.

Runs as root with ping, ethtool and iperf3; skipped otherwise (exit 77, a failure under CI).
usage: test_remote_traffic.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY CASE
"""
import json
import os
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
import hub_broadcasts  # noqa: E402
import satellite_line  # noqa: E402
import segments  # noqa: E402
from satnet import HUB_ADDRESS, LAN_ADDRESS, TUN, UNIT_ADDRESS, SatNetwork, read  # noqa: E402
from sorvik_harness import ping_replies, skip  # noqa: E402
from traffic_peer import pattern  # noqa: E402

PEER = os.path.join(HERE, "traffic_peer.py")
PING_SIZES = (56, 57, 64, 100, 200, 500, 1000, 1400, 1472)
UDP_PORT = 5301
TCP_PORT = 5302
TCP_BYTES = 2 * 1024 * 1024


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


class Lines:
    """A process's output lines, read as they come."""

    def __init__(self, proc):
        self.proc, self.lines, self.cond = proc, [], threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.strip())
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def wait(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while not predicate(self.lines):
                left = deadline - time.monotonic()
                if left <= 0 or (self.lines and self.lines[-1] is None):
                    return predicate(self.lines)
                self.cond.wait(left)
            return True


def pings(net, namespace, target, far_ns, far_port):
    """Pings from namespace to target at every size; the far end's capture on far_port sees
    each request whole."""
    capture = net.popen(far_ns, sys.executable, PEER, "echo-capture", far_port,
                        stdout=subprocess.PIPE, text=True)
    try:
        lines = Lines(capture)
        expect(lines.wait(lambda l: "ready" in l, 10), "the capture did not start")
        for size in PING_SIZES:
            fill = "%02x" % (size & 0xFF)
            # -w: wait for every reply (with -W alone ping gives up on the last one after
            # twice the round trip so far, and a frame's wait makes the round trip vary).
            result = net.in_ns(namespace, "ping", "-n", "-c", "3", "-i", "0.3", "-w", "15", "-s",
                               str(size), "-p", fill + "5a", target)
            expect(ping_replies(result.stdout) >= 3 and "wrong data" not in result.stdout,
                   "ping %s -s %d:\n%s%s" % (target, size, result.stdout, result.stderr))
            want = "echo %d ok" % size
            expect(lines.wait(lambda l: l.count(want) >= 3, 5),
                   "requests of %d seen at the far end: %s" % (size, lines.lines[-6:]))
        bad = [x for x in lines.lines if x and x.endswith(" bad")]
        expect(not bad, "requests with wrong bytes at the far end: %s" % bad[:10])
    finally:
        capture.kill()
        capture.wait()


def udp_every_size(net, sender_ns, receiver_ns, target, rate):
    """Every size 1..1472 from sender_ns reaches receiver_ns intact; lost ones are sent again
    (at most three rounds), a datagram with wrong bytes fails at once."""
    sink = net.popen(receiver_ns, sys.executable, PEER, "udp-sink", str(UDP_PORT),
                     stdout=subprocess.PIPE, text=True)
    try:
        lines = Lines(sink)
        expect(lines.wait(lambda l: "ready" in l, 10), "the UDP sink did not start")
        wanted = set(range(1, 1473))

        def got(l):
            return {int(x.split()[1]) for x in l if x and x.startswith("got")}

        for _ in range(3):
            missing = sorted(wanted - got(lines.lines))
            if not missing:
                break
            net.in_ns(sender_ns, sys.executable, PEER, "udp-send", target, str(UDP_PORT),
                      str(rate), *map(str, missing), check=True)
            lines.wait(lambda l: got(l) >= wanted, 15)
        bad = [l for l in lines.lines if l and l.startswith("bad")]
        expect(not bad, "datagrams with wrong bytes: %s" % bad[:10])
        expect(got(lines.lines) == wanted,
               "datagrams never received: %s" % sorted(wanted - got(lines.lines))[:20])
    finally:
        sink.kill()
        sink.wait()


def tcp_both_ends(net, sender_ns, receiver_ns, target, gaps=None, rate=None):
    """The transfer's goodput in bit/s; gaps (a list) gets the receiver's longest wait, ms;
    rate: the sender paced at that many bytes a second."""
    sink = net.popen(receiver_ns, sys.executable, PEER, "tcp-sink", str(TCP_PORT),
                     stdout=subprocess.PIPE, text=True)
    try:
        lines = Lines(sink)
        expect(lines.wait(lambda l: "ready" in l, 10), "the TCP sink did not start")
        start = time.monotonic()
        source = net.in_ns(sender_ns, sys.executable, PEER, "tcp-source", target, str(TCP_PORT),
                           str(TCP_BYTES), *([str(int(rate))] if rate else []))
        expect(lines.wait(lambda l: any(x and x.startswith("tcp ") for x in l), 120),
               "the TCP sink saw no end: %s" % source.stderr)
        seconds = time.monotonic() - start
        received = [x for x in lines.lines if x and x.startswith("tcp ")][0]
        expect(source.stdout.strip() == received,
               "sent %r, received %r" % (source.stdout.strip(), received))
        if gaps is not None:
            gaps.append(int([x for x in lines.lines if x and x.startswith("gap ")][0].split()[1]))
        return TCP_BYTES * 8 / seconds
    finally:
        sink.kill()
        sink.wait()


def iperf3(net, reverse, seconds=10):
    """iperf3 TCP for seconds from the LAN to the hub (reverse: from the hub to the LAN);
    the receiver's goodput in bit/s."""
    server = net.popen(net.hub_ns, "iperf3", "-s", "-1", "-p", "5201", "--forceflush",
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        lines = Lines(server)
        expect(lines.wait(lambda l: any(x and "listening" in x for x in l), 10),
               "iperf3's server did not start: %s" % lines.lines)
        result = net.in_ns(net.lan_ns, "iperf3", "-c", HUB_ADDRESS, "-p", "5201", "-t",
                           str(seconds), "-J", *(["-R"] if reverse else []))
        report = json.loads(result.stdout)
        expect("error" not in report, "iperf3: %s" % report.get("error"))
        return report["end"]["sum_received"]["bits_per_second"]
    finally:
        server.kill()
        server.wait()


def unit_pings(net):
    """Pings from the LAN to the unit's own address: every request answered, and answered
    once (the unit's host takes a LAN host's packet from its LAN port, not a second copy
    through the program's tunnel)."""
    for size in (56, 1472):
        result = net.in_ns(net.lan_ns, "ping", "-n", "-c", "10", "-i", "0.2", "-w", "15", "-s",
                           str(size), UNIT_ADDRESS)
        expect(ping_replies(result.stdout) == 10 and "duplicates" not in result.stdout and
               "DUP!" not in result.stdout,
               "ping %s -s %d:\n%s%s" % (UNIT_ADDRESS, size, result.stdout, result.stderr))


def run_case(net, case):
    cap = net.capacity
    # hubsim gives the SCPC return carrier no rate: UDP goes up as fast as down.
    up_rate = cap["inroute"] or cap["outroute"]
    if case == "ping":
        pings(net, net.lan_ns, HUB_ADDRESS, net.hub_ns, TUN)
        pings(net, net.hub_ns, LAN_ADDRESS, net.lan_ns, net.lan_port)
        unit_pings(net)
    elif case == "udp":
        # Up at half the inroute's capacity, down at half the outroute's (bytes/s).
        udp_every_size(net, net.lan_ns, net.hub_ns, HUB_ADDRESS, up_rate / 16)
        if net.stack != "tdma":
            return
        decoded = segments.decode_log(read(net.hub_log), 98)
        ups = {len(p) for p in segments.udp_payloads(decoded, UDP_PORT) if p == pattern(len(p))}
        bad_air = [len(p) for p in segments.udp_payloads(decoded, UDP_PORT)
                   if p != pattern(len(p))]
        expect(not bad_air, "bursts on the air with wrong datagrams: %s" % bad_air[:10])
        expect(ups >= set(range(1, 1473)),
               "sizes not found on the air: %s" % sorted(set(range(1, 1473)) - ups)[:20])
        udp_every_size(net, net.hub_ns, net.lan_ns, LAN_ADDRESS, cap["outroute"] / 16)
    elif case in ("tcp", "delay"):
        up = tcp_both_ends(net, net.lan_ns, net.hub_ns, HUB_ADDRESS)
        down = tcp_both_ends(net, net.hub_ns, net.lan_ns, LAN_ADDRESS)
        print("tcp 2 MB up %.0f bit/s, down %.0f bit/s" % (up, down))
        if case == "tcp":
            up, down = iperf3(net, False), iperf3(net, True)
            print("iperf3 10 s up %.0f bit/s%s, down %.0f bit/s (%.2f of the outroute)" %
                  (up, " (%.2f of the inroute)" % (up / cap["inroute"]) if cap["inroute"] else "",
                   down, down / cap["outroute"]))
    else:
        raise AssertionError("no case %s" % case)


def main(sorvik, source_dir, hubsim, case):
    for tool in ("ping", "ethtool", "iperf3"):
        if not shutil.which(tool):
            skip("no %s" % tool)
    stack, _, case = case.rpartition("_")
    hub_args = ("--delay", "270") if case == "delay" else ()
    if stack == "scpc":
        net = SatNetwork(sorvik, source_dir, hubsim, "t64",
                         os.path.join(source_dir, "sim", "run", "scpc", "hub.scenario"), hub_args,
                         stack="scpc")
    else:
        # switch_*: the same on a unit whose LAN port is behind its Ethernet switch (model
        # 105: the simulated chip carries the LAN's frames).
        case_dir = os.path.join(HERE, "tdma_traffic")
        net = SatNetwork(sorvik, source_dir, hubsim, "t64", os.path.join(case_dir, "hub.scenario"),
                         hub_args, os.path.join(case_dir, "hub.opt"),
                         os.path.join(case_dir, "remote.opt"),
                         model=105 if stack == "switch" else None)
    net.capture = case == "ping"
    with net:
        try:
            cap = net.capacity
            print("capacity inroute %d bit/s outroute %d bit/s delay %d ms" %
                  (cap["inroute"], cap["outroute"], cap["delay"]))
            run_case(net, case)
            if net.capture:
                check = hub_broadcasts.check_scpc if stack == "scpc" else hub_broadcasts.check_tdma
                _, others = check(read(net.capture_path), net.scenario)
                expect(others.get("link"), "no data frames in the capture: %s" % others)
                satellite_line.check(read(net.capture_path), net.stack, net.scenario,
                                     net.hub_options)
        except AssertionError:
            net.diagnose("qos sl * stats", "ll stats")
            raise
    print("remote traffic %s: passed" % case)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
