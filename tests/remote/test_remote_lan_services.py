#!/usr/bin/env python3
"""The remote's services to its LAN, on the TDMA remote in hubsim's network (satnet.py, the
options of tdma_traffic, then those of the case in lan_services/: CASE.opt for the remote,
CASE_hub.opt for the hub). One case a run, each in a network of its own:

- dhcp: the unit's DHCP server of VLAN 1 with a real dhclient in the LAN namespace (on a
  macvlan of its own, so that its hardware address differs from the LAN port's): the lowest
  address of the lease ranges is in use by the LAN port (found by the server's ARP probe and
  recorded as AUTO_DETECTED, never offered), the client is bound to the next one with the
  server's options (netmask, router, both DNS servers, the NTP extension's addresses from its
  range, a site-specific option given in hexadecimal, the lease time; the extensions listed
  on the console), renews the 20 s lease unicast before it ends (the server's lease is
  extended), and its release ends the lease on the unit.
- relay: the unit relays a real dhclient's messages across the satellite to a DHCP server
  (dnsmasq) in the hub's network: the client is bound to an address of the server's range
  with the server's options, renews unicast across the satellite, and the server's lease
  file holds it; the unit leases nothing itself.
- l2tp: L2TP packets (IP protocol 115) with their payload compressed across the satellite
  ([L2TP] passthru 0): from the LAN, a compressible payload, one zlib cannot shrink and a
  small one of several sizes each leave the unit, as a capture on the hub's tun shows, with
  the first 16 bytes of the L2TP header in clear, the compression header (length, algorithm
  1 or 0) and a payload that inflates to the one sent; compressed packets the hub sends
  arrive on the LAN whole; "l2tp_compress stats" and "ipv4 stats" count them.
- chopped: the hub cuts what it sends down into segments of at most 500 bytes, which the
  unit puts together: datagrams of sizes around and above the segment size and 300 KB of
  TCP reach the LAN whole, the unit's assembler of the hub's link counts the
  packets it put together, and no irregularity; nothing is left half put together.
- qos: the classification of what goes up the satellite: datagrams of
  three sizes to the ports of the "marked" service level reach the hub with the level's TOS
  mark, datagrams of the best-effort level and of DSCP 46 ("voice") with their own TOS, the
  ones a filter rule denies never; the rules' match counts and the levels' hits on
  "classifier rules" grow by exactly what was sent; TCP from the LAN is classified by its
  rule and arrives whole; what the hub sends down is not classified by the unit and arrives
  unmarked; a rule with an inverted source port range and a masked DSCP marks DSCP 8 and 15
  but not 7 and 16; under a best-effort load of twice the inroute, the "marked" level (a
  higher priority group) keeps its datagrams while the load loses its excess; the console's
  reset zeroes the counts.
- fastpath: the multicast fast path on the LAN interface: the unit gives the fast-path
  device the LAN interface's index and hardware address (as the board's kernel has them),
  takes the window of its options, and answers "mcastfp" (params, stats and their reset,
  enable and disable taken, the usage) and "mcastfp-encrypt" (no encryption control without
  [FASTPATH] encryption); the LAN's traffic to the hub goes on meanwhile. (The simulated
  FPGA keeps no receive-chain window and forwards nothing by the fast path.)

Runs as root (dhcp and relay with dhclient, relay with dnsmasq); usage: test_remote_lan_services.py SORVIK_BINARY SOURCE_DIR
HUBSIM_BINARY CASE
"""
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
from satnet import HUB_ADDRESS, LAN_ADDRESS, TUN, SatNetwork, read, wait_for  # noqa: E402
from sorvik_harness import skip  # noqa: E402

CLIENT_MAC = "02:00:5e:10:00:42"
OCCUPIED = "192.168.0.100"
OFFERED = "192.168.0.101"
# dhclient's hook: records each event with what the server gave, and puts the address on the
# interface so that the renewal goes unicast from it (nothing else of the namespace changes).
HOOK = """#!/bin/sh
echo "$reason ip=$new_ip_address mask=$new_subnet_mask routers=$new_routers \
dns=$(echo $new_domain_name_servers | tr ' ' ,) ntp=$(echo $new_ntp_servers | tr ' ' ,) \
lease=$new_dhcp_lease_time server=$new_dhcp_server_identifier site=$new_site_224" >> %(log)s
case $reason in
BOUND|RENEW|REBIND|REBOOT) ip addr replace $new_ip_address/24 dev $interface ;;
RELEASE|EXPIRE|STOP) [ -n "$old_ip_address" ] && ip addr del $old_ip_address/24 dev $interface ;;
esac
exit 0
"""


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def events(log):
    return [line.split() for line in read(log).splitlines() if line.strip()]


def fields(event):
    return dict(word.split("=", 1) for word in event[1:])


def leases(net):
    text = net.console("dhcp 1 leases")
    return re.findall(r"(\w+) Loan to HW address \(([0-9A-F:]+)\)\s*\n\s*IpAdress (\S+),\s+"
                      r"expires in ~(-?\d+) seconds", text), text


def lay_lan(net):
    """Before the unit starts (its server probes the ranges at once): the LAN port holds the
    lowest address of the ranges, and it alone answers ARP for it; the client's macvlan."""
    lan, port = net.lan_ns, net.lan_port
    for command in (
            ("sysctl", "-qw", "net.ipv4.conf.all.arp_ignore=1"),
            ("ip", "addr", "add", OCCUPIED + "/24", "dev", port),
            ("ip", "link", "add", "dh0", "link", port, "address", CLIENT_MAC, "type", "macvlan",
             "mode", "bridge"),
            ("ip", "link", "set", "dh0", "up")):
        out = net.in_ns(lan, *command)
        expect(out.returncode == 0, "%s: %s" % (" ".join(command), out.stderr))


def start_client(net, work):
    """dhclient on the LAN namespace's macvlan, recording its events; (process, events file,
    dhclient's arguments)."""
    log, hook = os.path.join(work, "events"), os.path.join(work, "hook")
    with open(hook, "w") as f:
        f.write(HOOK % {"log": log})
    os.chmod(hook, 0o755)
    open(log, "w").close()
    config = os.path.join(work, "dhclient.conf")
    with open(config, "w") as f:
        f.write("option site-224 code 224 = text;\n"
                "request subnet-mask, routers, domain-name-servers, ntp-servers, "
                "dhcp-renewal-time, dhcp-rebinding-time, site-224;\n")
    base = ["dhclient", "-4", "-cf", config, "-sf", hook, "-lf", os.path.join(work, "leases"),
            "-pf", os.path.join(work, "pid")]
    lan = net.lan_ns
    client = net.popen(lan, *(base + ["-d", "-v", "dh0"]), stdout=subprocess.DEVNULL,
                       stderr=open(os.path.join(work, "dhclient.out"), "w"))
    return client, log, base


def check_dhcp(net, work):
    client, log, base = start_client(net, work)
    lan = net.lan_ns
    try:
        wait_for(lambda: any(e[0] == "BOUND" for e in events(log)), "the client bound",
                 timeout=60)
        bound = fields([e for e in events(log) if e[0] == "BOUND"][0])
        expect(bound == {"ip": OFFERED, "mask": "255.255.255.0", "routers": "192.168.0.1",
                         "dns": "192.168.0.1,10.58.0.53", "ntp": "10.58.0.7,10.58.0.8",
                         "lease": "20", "server": "192.168.0.1", "site": "satellite"},
               "what the client was given: %s" % bound)
        rows, text = leases(net)
        mine = [r for r in rows if r[1] == CLIENT_MAC.upper()]
        expect(len(mine) == 1 and mine[0][0] == "ALLOCATED" and mine[0][2] == OFFERED,
               "the unit's lease of the client:\n%s" % text)
        occupant = [r for r in rows if r[2] == OCCUPIED]
        expect(len(occupant) == 1 and occupant[0][0] == "AUTO_DETECTED",
               "the address in use on the LAN:\n%s" % text)
        print("bound to %s with %s; %s found in use" % (OFFERED, bound, OCCUPIED))
        extensions = net.console("dhcp 1 extensions")
        expect(re.search(r"Ext Code:\s+42\b", extensions) and
               re.search(r"Ext Code:\s+224\b", extensions), "the extensions:\n%s" % extensions)
        ranges = net.console("dhcp 1 scans")
        expect("192.168.0.120" in ranges, "the ranges of the unit's server:\n%s" % ranges)

        # The renewal at half the lease, unicast to the server, extends the unit's lease.
        wait_for(lambda: any(e[0] == "RENEW" for e in events(log)), "the renewal", timeout=30)
        renewed = fields([e for e in events(log) if e[0] == "RENEW"][0])
        expect(renewed["ip"] == OFFERED and renewed["lease"] == "20", "renewed %s" % renewed)
        rows, text = leases(net)
        mine = [r for r in rows if r[1] == CLIENT_MAC.upper()]
        expect(mine and int(mine[0][3]) >= 15, "the renewed lease on the unit:\n%s" % text)
        # Past the first lease's end the client still holds its address.
        wait_for(lambda: sum(e[0] == "RENEW" for e in events(log)) >= 2, "a second renewal",
                 timeout=30)
        expect(all(e[0] in ("PREINIT", "BOUND", "RENEW") for e in events(log)),
               "the client's events: %s" % events(log))
        print("renewed twice, each time for 20 s")
    finally:
        client.terminate()
        client.wait(10)
    out = net.in_ns(lan, *(base + ["-r", "dh0"]))
    expect(out.returncode == 0, "dhclient -r: %s" % out.stderr)
    wait_for(lambda: not [r for r in leases(net)[0] if r[1] == CLIENT_MAC.upper()],
             "the lease ended by the release", timeout=20)
    print("released: the unit's lease ended")


RECEIVER = r"""
import select, socket, sys
socks = []
for port in sys.argv[1:]:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_RECVTOS, 1)
    s.bind(("0.0.0.0", int(port)))
    socks.append(s)
print("ready", flush=True)
while True:
    r, _, _ = select.select(socks + [sys.stdin], [], [])
    if sys.stdin in r:
        break
    for s in r:
        data, anc, _, _ = s.recvmsg(2048, 64)
        tos = anc[0][2][0] if anc else -1
        print(s.getsockname()[1], data.split(b" ")[0].decode(), len(data), tos, flush=True)
"""

SENDER = r"""
import socket, sys, time
address, port, tag, count, size, tos, rate = sys.argv[1:8]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_TOS, int(tos))
gap = 1.0 / float(rate)
start = time.monotonic()
for i in range(int(count)):
    head = ("%s-%d " % (tag, i)).encode()
    s.sendto(head + b"x" * (int(size) - len(head)), (address, int(port)))
    delay = start + (i + 1) * gap - time.monotonic()
    if delay > 0:
        time.sleep(delay)
"""


class Datagrams:
    """A receiver of datagrams on ports in a namespace: (port, tag, length, TOS) of each."""

    def __init__(self, net, namespace, ports):
        self.proc = net.popen(namespace, sys.executable, "-u", "-c", RECEIVER,
                              *[str(p) for p in ports], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
        expect(self.proc.stdout.readline().strip() == "ready", "the receiver did not start")
        self.got = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            port, tag, length, tos = line.split()
            self.got.append((int(port), tag, int(length), int(tos)))

    def of(self, prefix):
        return [g for g in list(self.got) if g[1].startswith(prefix + "-")]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(5)


def settled(count, quiet=2.0, timeout=40):
    """Waits until count() has not grown for quiet seconds."""
    deadline = time.monotonic() + timeout
    last, since = count(), time.monotonic()
    while time.monotonic() < deadline and time.monotonic() - since < quiet:
        time.sleep(0.2)
        now = count()
        if now != last:
            last, since = now, time.monotonic()


def send(net, namespace, address, port, tag, count, size, tos=0, rate=50):
    out = net.in_ns(namespace, sys.executable, "-c", SENDER, address, str(port), tag,
                    str(count), str(size), str(tos), str(rate))
    expect(out.returncode == 0, "the sender failed: %s" % out.stderr)


def classifier(net):
    """Rule id -> matches, service level name -> hits, and the filtered packets."""
    text = net.console("classifier rules")
    rules = {int(m.group(1)): int(m.group(2)) for m in re.finditer(
        r"rule\((?:filter|service)\) id: (\d+)\s+number of matches: (\d+)", text)}
    levels = {m.group(1): int(m.group(2)) for m in re.finditer(
        r"Service Level: (\S+)\s+overall number of hits: (\d+)", text)}
    filtered = re.search(r"Filtered packets: (\d+)", text)
    expect(filtered and rules and levels, "no classifier report:\n%s" % text)
    return rules, levels, int(filtered.group(1)), text


def delta(after, before):
    return {k: after[k] - before.get(k, 0) for k in after}


DNSMASQ_RANGE = ("192.168.0.150", "192.168.0.159")


def check_relay(net, work):
    if not shutil.which("dnsmasq"):
        skip("no dnsmasq")
    leasefile = os.path.join(work, "dnsmasq.leases")
    server = net.popen(net.hub_ns, "dnsmasq", "--no-daemon", "--port=0", "--no-resolv",
                       "--no-hosts", "--user=root", "--bind-interfaces",
                       "--listen-address=" + HUB_ADDRESS, "--pid-file=" + os.path.join(
                           work, "dnsmasq.pid"), "--dhcp-leasefile=" + leasefile,
                       "--dhcp-range=%s,%s,255.255.255.0,2m" % DNSMASQ_RANGE,
                       "--dhcp-option=3,192.168.0.1", "--dhcp-option=6,10.58.0.53",
                       # The renewal 20 s after the binding (dnsmasq's leases last 2 min at
                       # least).
                       "--dhcp-option=58,20", "--dhcp-option=59,100",
                       "--log-dhcp", stdout=subprocess.DEVNULL,
                       stderr=open(os.path.join(work, "dnsmasq.out"), "w"))
    try:
        status = net.console("dhcp 1")
        expect("DHCPServer Operating as Relay" in status, "the relay's status:\n%s" % status)
        client, log, base = start_client(net, work)
        try:
            wait_for(lambda: any(e[0] == "BOUND" for e in events(log)), "the client bound",
                     timeout=60)
            bound = fields([e for e in events(log) if e[0] == "BOUND"][0])
            address = bound["ip"]
            low, high = (int(a.split(".")[3]) for a in DNSMASQ_RANGE)
            expect(address.startswith("192.168.0.") and
                   low <= int(address.split(".")[3]) <= high and
                   bound["routers"] == "192.168.0.1" and bound["dns"] == "10.58.0.53" and
                   bound["server"] == HUB_ADDRESS and bound["lease"] == "120",
                   "what the client was given through the relay: %s" % bound)
            wait_for(lambda: CLIENT_MAC in read(leasefile), "the hub server's lease")
            expect(address in read(leasefile), "the hub server's lease file:\n%s" %
                   read(leasefile))
            print("bound through the relay to %s: %s" % (address, bound))
            wait_for(lambda: any(e[0] == "RENEW" for e in events(log)), "the renewal",
                     timeout=40)
            renewed = fields([e for e in events(log) if e[0] == "RENEW"][0])
            expect(renewed["ip"] == address, "renewed %s" % renewed)
        finally:
            client.terminate()
            client.wait(10)
        leases_text = net.console("dhcp 1 leases")
        expect("Loan to HW" not in leases_text, "the relay leased:\n%s" % leases_text)
        print("renewed; the unit leased nothing itself")
    except AssertionError:
        print(read(os.path.join(work, "dnsmasq.out"))[-3000:])
        raise
    finally:
        server.terminate()
        server.wait(10)


CAPTURE = r"""
import socket, sys
s = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(0x0800))
s.bind((sys.argv[1], 0x0800))
print("ready", flush=True)
while True:
    data = s.recv(4096)
    if len(data) > 20 and data[9] == 115:
        print(data.hex(), flush=True)
"""

RAW = r"""
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_RAW, 115)
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
print("ready", flush=True)
while True:
    print(s.recv(4096).hex(), flush=True)
"""


class Hexlines:
    """What a process prints, a line of hexadecimal a packet."""

    def __init__(self, net, namespace, script, *args):
        self.proc = net.popen(namespace, sys.executable, "-u", "-c", script, *args,
                              stdout=subprocess.PIPE, text=True)
        expect(self.proc.stdout.readline().strip() == "ready", "the capture did not start")
        self.packets = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.packets.append(bytes.fromhex(line.strip()))

    def close(self):
        self.proc.kill()
        self.proc.wait(5)


def l2tp_header(tag):
    """16 bytes of an L2TP data header that name the packet."""
    return struct.pack(">HHHH", 0x4002, 0, 1, 1) + ("%-8s" % tag).encode()[:8]


def ip_sum(header):
    total = sum(struct.unpack(">10H", header))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def compressed_packet(source, destination, header, payload):
    """An IPv4 packet of protocol 115 as it crosses the satellite compressed: the total
    length and checksum of the uncompressed packet, 16 bytes of L2TP header, the compression
    header and the zlib payload."""
    packed = zlib.compress(payload)
    body = header + struct.pack(">H", len(payload) << 2 | 1) + packed
    ip = bytearray(struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + 16 + len(payload), 7, 0, 64,
                               115, 0, socket.inet_aton(source), socket.inet_aton(destination)))
    ip[10:12] = struct.pack(">H", ip_sum(bytes(ip)))
    return bytes(ip) + body


def stat(text, name):
    found = re.search(r"(?m)^\s*%s\s*=\s*(-?\d+)" % name, text)
    expect(found, "no %s in:\n%s" % (name, text))
    return int(found.group(1))


def check_l2tp(net, work):
    hub, lan = net.hub_ns, net.lan_ns
    capture = Hexlines(net, hub, CAPTURE, TUN)
    raw = Hexlines(net, lan, RAW)
    words = b"a satellite path carries what compresses well; " * 40
    payloads = {"text%d" % n: words[:n] for n in (200, 700, 1400)}
    payloads.update({"rand%d" % n: os.urandom(n) for n in (300, 1400)})
    payloads["small"] = b"x" * 50
    try:
        before = net.console("l2tp_compress stats")
        sender = ("import socket,sys\ns=socket.socket(socket.AF_INET,socket.SOCK_RAW,115)\n"
                  "for h in sys.argv[1:]:\n s.sendto(bytes.fromhex(h),(%r,0))\n" % HUB_ADDRESS)
        out = net.in_ns(lan, sys.executable, "-c", sender,
                        *[(l2tp_header(t) + p).hex() for t, p in payloads.items()])
        expect(out.returncode == 0, "the LAN's sender: %s" % out.stderr)

        def seen(tag):
            return [p for p in capture.packets if p[20 + 8:20 + 16] == ("%-8s" % tag).encode()]
        wait_for(lambda: all(seen(t) for t in payloads), "the L2TP packets on the hub's tun",
                 timeout=20)
        for tag, payload in payloads.items():
            packet = seen(tag)[0]
            total = struct.unpack(">H", packet[2:4])[0]
            word = struct.unpack(">H", packet[36:38])[0]
            body = packet[38:]
            algorithm = word & 3
            restored = zlib.decompress(body) if algorithm == 1 else body
            expect(total == 20 + 16 + len(payload) and word >> 2 == len(payload) and
                   restored == payload and packet[20:36] == l2tp_header(tag),
                   "%s: total %d, header %#x, %d bytes on the air" % (tag, total, word,
                                                                      len(packet)))
            expect(algorithm == (1 if tag.startswith("text") else 0),
                   "%s: algorithm %d" % (tag, algorithm))
        after = net.console("l2tp_compress stats")
        for name, grown in (("Compressed", 3), ("Uncompressible", 2), ("SmallPackets", 1)):
            expect(stat(after, name) - stat(before, name) == grown,
                   "%s counted %d:\n%s" % (name, stat(after, name) - stat(before, name), after))
        print("upward: %s compressed as they should be" % ", ".join(
            "%s %d->%d" % (t, len(p) + 36, len(seen(t)[0])) for t, p in payloads.items()))

        # The hub's compressed packets, to the LAN host.
        down = {"down%d" % n: words[:n] for n in (120, 900, 1400)}
        injector = ("import socket,sys\ns=socket.socket(socket.AF_PACKET,socket.SOCK_DGRAM)\n"
                    "for h in sys.argv[1:]:\n s.sendto(bytes.fromhex(h),(%r,0x0800))\n" % TUN)
        out = net.in_ns(hub, sys.executable, "-c", injector, *[
            compressed_packet(HUB_ADDRESS, LAN_ADDRESS, l2tp_header(t), p).hex()
            for t, p in down.items()])
        expect(out.returncode == 0, "the hub's sender: %s" % out.stderr)

        def arrived(tag):
            return [p for p in raw.packets if p[20:36] == l2tp_header(tag)]
        wait_for(lambda: all(arrived(t) for t in down), "the hub's L2TP packets on the LAN",
                 timeout=20)
        for tag, payload in down.items():
            expect(arrived(tag)[0][36:] == payload, "%s arrived changed" % tag)
        ipv4 = net.console("ipv4 stats")
        expect(stat(ipv4, "num_tx_l2tp_pkts") >= len(payloads) and
               stat(ipv4, "num_rx_l2tp_pkts") >= len(down), "ipv4 stats:\n%s" % ipv4)
        final = net.console("l2tp_compress stats")
        expect(stat(final, "Decompressed") - stat(after, "Decompressed") == len(down),
               "decompressed:\n%s" % final)
        print("downward: %d compressed packets of the hub restored on the LAN" % len(down))
    finally:
        capture.close()
        raw.close()


def assembler_stats(net):
    listing = net.console("qos assembler list")
    ids = re.findall(r"\[(\d+)\]", listing)
    expect(ids, "no assembler:\n%s" % listing)
    text = "".join(net.console("qos assembler %s stats" % i) for i in ids)
    return {name: sum(int(v) for v in re.findall(r"(?m)^\s*%s\s*=\s*(\d+)" % name, text))
            for name in ("num_no_chop", "num_assemble_succeed", "num_fail_key_match",
                         "num_segment_id_conflict", "num_segment_id_invalid",
                         "num_segment_missing", "num_segment_length_invalid",
                         "num_packet_id_invalid", "num_assemble_fail_other")}, text


def check_chopped(net, work):
    hub, lan = net.hub_ns, net.lan_ns
    before, text = assembler_stats(net)
    down = Datagrams(net, lan, (5310,))
    sizes = (16, 100, 450, 495, 496, 497, 500, 501, 900, 992, 993, 1000, 1400, 1472)
    try:
        for size in sizes:
            send(net, hub, LAN_ADDRESS, 5310, "c%d" % size, 5, size)
        wait_for(lambda: all(len(down.of("c%d" % n)) >= 4 for n in sizes),
                 "the hub's datagrams on the LAN", timeout=30)
        for size in sizes:
            got = down.of("c%d" % size)
            expect(all(g[2] == size for g in got), "c%d arrived with lengths %s" %
                   (size, [g[2] for g in got]))
    finally:
        down.close()
    data = os.urandom(300000)
    source = os.path.join(work, "tcp.bin")
    with open(source, "wb") as f:
        f.write(data)
    sink = net.popen(lan, "timeout", "60", sys.executable, "-c",
                     "import socket,sys\ns=socket.socket();s.setsockopt(socket.SOL_SOCKET,"
                     "socket.SO_REUSEADDR,1);s.bind(('0.0.0.0',5330));s.listen(1)\n"
                     "print('ready',flush=True)\nc,_=s.accept();n=b''\nwhile True:\n"
                     " b=c.recv(65536)\n if not b: break\n n+=b\n"
                     "sys.stdout.buffer.write(n)", stdout=subprocess.PIPE)
    expect(sink.stdout.readline().strip() == b"ready", "the TCP sink did not start")
    out = net.in_ns(hub, "timeout", "60", sys.executable, "-c",
                    "import socket,sys\ns=socket.create_connection((%r,5330))\n"
                    "s.sendall(open(%r,'rb').read());s.close()" % (LAN_ADDRESS, source))
    received = sink.communicate(timeout=70)[0]
    expect(out.returncode == 0 and received == data,
           "TCP: %d of %d bytes whole" % (len(received), len(data)))
    after, text = assembler_stats(net)
    grown = delta(after, before)
    # Every datagram above the segment size, and most TCP segments, were cut.
    expect(grown["num_assemble_succeed"] >= 5 * sum(1 for n in sizes if n + 28 > 496) + 150,
           "packets put together: %s\n%s" % (grown, text))
    expect(all(v == 0 for k, v in grown.items() if k not in ("num_no_chop",
                                                              "num_assemble_succeed")),
           "irregularities: %s\n%s" % (grown, text))
    print("chopped by the hub, put together by the unit: %s" % grown)
    # Nothing is left half put together, and the reset drops nothing.
    ids = re.findall(r"\[(\d+)\]", net.console("qos assembler list"))
    for i in ids:
        status = net.console("qos assembler %s status" % i)
        expect("No Packet ID in re-assemble process" in status, "assembler %s: %s" % (i, status))
        net.console("qos assembler %s reset" % i)
    after_reset, text = assembler_stats(net)
    expect(after_reset == after, "the reset changed the counts: %s" % delta(after_reset, after))


def check_qos(net, work):
    hub, lan = net.hub_ns, net.lan_ns
    log = net.program.output()
    expect("Rule [RULE_4] is not reachable" in log, "no word of the unreachable rule")
    rules, levels, filtered, text = classifier(net)
    expect(sorted(rules) == [1, 2, 3, 4, 6] and {"marked", "voice"} <= set(levels),
           "the rules and levels loaded:\n%s" % text)
    up = Datagrams(net, hub, (5310, 5311, 5320, 5345, 5399))
    down = Datagrams(net, lan, (5310,))
    try:
        # Upward, each class in three sizes.
        for size in (64, 600, 1400):
            send(net, lan, HUB_ADDRESS, 5310, "m%d" % size, 20, size)
            send(net, lan, HUB_ADDRESS, 5320, "b%d" % size, 20, size)
            send(net, lan, HUB_ADDRESS, 5320, "v%d" % size, 20, size, tos=0xB8)
            send(net, lan, HUB_ADDRESS, 5399, "d%d" % size, 20, size)
        wait_for(lambda: all(len(up.of(t + "1400")) >= 19 for t in "mbv"),
                 "the datagrams at the hub", timeout=30)
        time.sleep(1)  # any late one
        for tag, tos in (("m", 0x28), ("b", 0), ("v", 0xB8)):
            for size in (64, 600, 1400):
                got = up.of("%s%d" % (tag, size))
                expect(len(got) >= 19 and all(g[2] == size and g[3] == tos for g in got),
                       "%s%d: %d at the hub, TOS %s" % (tag, size, len(got),
                                                        sorted(set(g[3] for g in got))))
        expect(not [g for g in up.got if g[1].startswith("d")], "denied datagrams arrived")
        # The inverted source port range and the masked DSCP: DSCP 8 and 15 are marked, 16
        # and 7 are not (the sender's port is above 1023).
        for dscp, tos in ((8, 0x28), (15, 0x28), (16, 16 << 2), (7, 7 << 2)):
            send(net, lan, HUB_ADDRESS, 5345, "k%d" % dscp, 10, 300, tos=dscp << 2)
            wait_for(lambda: len(up.of("k%d" % dscp)) >= 9, "DSCP %d at the hub" % dscp)
            got = set(g[3] for g in up.of("k%d" % dscp))
            expect(got == {tos}, "DSCP %d arrived with TOS %s" % (dscp, sorted(got)))
        rules2, levels2, filtered2, text = classifier(net)
        matched = delta(rules2, rules)
        expect(matched[1] == 60 and matched[2] == 60 and matched[3] == 60,
               "rule matches %s:\n%s" % (matched, text))
        expect(filtered2 - filtered == 60, "filtered %d" % (filtered2 - filtered))
        hits = delta(levels2, levels)
        expect(matched[6] == 20, "the masked rule's matches %s:\n%s" % (matched, text))
        expect(hits["marked"] == 80 and hits["voice"] == 60, "hits %s:\n%s" % (hits, text))
        print("upward: marked, best-effort and voice datagrams of 3 sizes classified (%s), "
              "denied ones filtered" % hits)

        # TCP from the LAN: its rule, and the data whole.
        data = os.urandom(300000)
        source = os.path.join(work, "tcp.bin")
        with open(source, "wb") as f:
            f.write(data)
        sink = net.popen(hub, "timeout", "60", sys.executable, "-c",
                         "import socket,sys\ns=socket.socket();s.setsockopt(socket.SOL_SOCKET,"
                         "socket.SO_REUSEADDR,1);s.bind(('0.0.0.0',5330));s.listen(1)\n"
                         "print('ready',flush=True)\nc,_=s.accept();n=b''\nwhile True:\n"
                         " b=c.recv(65536)\n if not b: break\n n+=b\n"
                         "sys.stdout.buffer.write(n)", stdout=subprocess.PIPE)
        expect(sink.stdout.readline().strip() == b"ready", "the TCP sink did not start")
        out = net.in_ns(lan, "timeout", "60", sys.executable, "-c",
                        "import socket,sys\ns=socket.create_connection((%r,5330))\n"
                        "s.sendall(open(%r,'rb').read());s.close()" % (HUB_ADDRESS, source))
        received = sink.communicate(timeout=70)[0]
        expect(out.returncode == 0 and received == data,
               "TCP: %d of %d bytes whole" % (len(received), len(data)))
        rules3, levels3, _, text = classifier(net)
        expect(rules3[4] - rules2[4] >= 200, "TCP rule matches %d" % (rules3[4] - rules2[4]))
        print("TCP of %d bytes classified by its rule (%d packets) and received whole" %
              (len(data), rules3[4] - rules2[4]))

        # Downward: not classified by the unit, not marked.
        send(net, hub, LAN_ADDRESS, 5310, "h600", 30, 600)
        wait_for(lambda: len(down.of("h600")) >= 29, "the hub's datagrams on the LAN")
        expect(all(g[3] == 0 for g in down.of("h600")), "the hub's datagrams were marked")
        rules4, _, _, _ = classifier(net)
        expect(rules4[2] == rules3[2], "the unit classified what came down")
        print("downward: unclassified and unmarked")

        # Under a best-effort load of twice the inroute, the marked level is served first.
        # The load is of 1400-byte datagrams (about 200 a second, which the unit reads from
        # its LAN with room to spare even in a slow build).
        per_second = 2 * net.capacity.get("inroute", 1150000) / (8 * 1400)
        sent = int(per_second * 8)
        flood = threading.Thread(target=send, args=(net, lan, HUB_ADDRESS, 5320, "f", sent,
                                                    1400, 0, per_second))
        flood.start()
        send(net, lan, HUB_ADDRESS, 5311, "p", 200, 200, 0, 25)
        flood.join()
        settled(lambda: len(up.of("p")) + len(up.of("f")))
        marked, load = len(up.of("p")), len(up.of("f"))
        report = "%d of 200 marked datagrams and %d of %d best-effort ones arrived" % (
            marked, load, sent)
        expect(marked >= 190 and load < sent * 0.75, report + "\n" + net.console(
            "pasoc stats", "qos 0 sl 0 stats", "qos 0 sl 1 stats"))
        print("under load: " + report)

        # The console's reset zeroes the rules' matches and the levels' hits.
        net.console("classifier reset")
        rules5, levels5, _, text = classifier(net)
        expect(not any(rules5.values()) and not any(levels5.values()),
               "after the reset:\n%s" % text)
        tree = net.console("classifier dtree")
        expect("classifier at @0X" in tree, "classifier dtree:\n%s" % tree)
    finally:
        up.close()
        down.close()


def check_fastpath(net, work):
    # The interface record: the LAN interface's index and hardware address in the board's
    # namespace, as the unit logged them when it opened the fast-path device.
    link = json.loads(net.in_ns(net.board_ns, "ip", "-j", "link", "show", "ixp1",
                                check=True).stdout)[0]
    line = re.search(r"Ifname in driver: (\S+) Ifindex: (\d+) MAC: (\S+)", net.program.output())
    expect(line, "the fast path was not opened:\n%s" % net.program.output()[-2000:])
    expect(line.groups() == ("ixp1", str(link["ifindex"]), link["address"]),
           "the fast path's interface %s, the kernel's %s %s" %
           (line.groups(), link["ifindex"], link["address"]))
    expect("Could not open device" not in net.program.output(), "the device did not open")
    print("the fast path's interface: %s, index %s, MAC %s" % line.groups())

    params = net.console("mcastfp params")
    values = dict(re.findall(r"(?m)^\s*(\w+)\s*=\s*(\S+)", params))
    expect(values.get("base") == "65504" and values.get("bitmap") == "5" and
           values.get("encryption") == "0" and values.get("rx2_port_enable") == "false",
           "mcastfp params:\n%s" % params)
    names = ("num_tx_fp_pkts", "num_tx_fp_bytes", "num_drop_fp_pkts",
             "num_drop_pkts_ttl_exceeded", "fastpath_total_count", "fastpath_match_count")
    for command in ("mcastfp stats", "mcastfp stats reset"):
        stats = net.console(command)
        found = re.findall(r"(?m)^(\w+) = (\d+)\r?$", stats)
        expect(tuple(n for n, _ in found) == names, "%s:\n%s" % (command, stats))
        print("%s: %s" % (command, " ".join("%s=%s" % f for f in found)))
    for command in ("mcastfp enable", "mcastfp disable"):
        answer = net.console(command)
        expect("Usage" not in answer, "%s:\n%s" % (command, answer))
    for command in ("mcastfp", "mcastfp bogus"):
        expect("Usage: params|stats|enable|disable" in net.console(command),
               "%s gives no usage" % command)
    expect("Multicast fastpath encryption control not created" in net.console("mcastfp-encrypt"),
           "mcastfp-encrypt:\n%s" % net.console("mcastfp-encrypt"))

    # The LAN's traffic goes on: pings of three sizes to the hub, all answered.
    for size in (56, 1000, 1472):
        out = net.in_ns(net.lan_ns, "ping", "-n", "-q", "-c", "5", "-i", "0.2", "-s", str(size),
                        "-W", "3", HUB_ADDRESS)
        expect(" 0% packet loss" in out.stdout, "pings of %d bytes:\n%s" % (size, out.stdout))


CHECKS = {"dhcp": check_dhcp, "relay": check_relay, "qos": check_qos, "l2tp": check_l2tp,
          "chopped": check_chopped, "fastpath": check_fastpath}
DIAGNOSIS = {"dhcp": ("dhcp 1 leases", "dhcp 1 scans", "dhcp 1 params"),
             "relay": ("dhcp 1", "dhcp 1 params"),
             "qos": ("classifier rules", "classifier dtree", "qos"),
             "l2tp": ("l2tp_compress stats", "ipv4 stats"),
             "chopped": ("qos assembler list",),
             "fastpath": ("mcastfp params", "mcastfp stats")}


def merged(work, name, *paths):
    """One options file of the files that exist, in order."""
    out = os.path.join(work, name)
    with open(out, "w") as f:
        f.write("\n".join(read(p) for p in paths if os.path.exists(p)))
    return out


def main(sorvik, source_dir, hubsim, case):
    if case in ("dhcp", "relay") and not shutil.which("dhclient"):
        skip("no dhclient")
    here = os.path.join(HERE, "lan_services")
    traffic = os.path.join(HERE, "tdma_traffic")
    work = tempfile.mkdtemp(prefix="sorvik-lan-")
    try:
        net = SatNetwork(sorvik, source_dir, hubsim, "t8" + case[0],
                         scenario=os.path.join(traffic, "hub.scenario"),
                         hub_options=merged(work, "hub.opt", os.path.join(traffic, "hub.opt"),
                                            os.path.join(here, "%s_hub.opt" % case)),
                         remote_options=merged(work, "remote.opt",
                                               os.path.join(traffic, "remote.opt"),
                                               os.path.join(here, "%s.opt" % case)))
        net.prepare = lay_lan
        with net:
            try:
                CHECKS[case](net, work)
            except AssertionError:
                net.diagnose(*DIAGNOSIS[case])
                if os.path.exists(os.path.join(work, "dhclient.out")):
                    print(read(os.path.join(work, "dhclient.out"))[-2000:])
                raise
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("the remote's LAN services (%s): passed" % case)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
