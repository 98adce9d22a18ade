#!/usr/bin/env python3
"""Real traffic through the NAT layer: nat_tun_host between two tun devices moved into the
namespaces t36lan (192.168.0.10) and t36far (10.1.1.2). TCP and UDP from 192.168.0.10 port
5000 reach servers in t36far from 10.1.1.1 (TCP on the hashed port 32946), ping is answered
and its session ends with the reply, the forwarding rule lets t36far reach a listener on
192.168.0.10:8080, ESP and GRE (protocols without ports) leave from 10.1.1.1 and their
answers come back to 192.168.0.10 byte for byte, and tshark in t36far finds no bad checksum.

usage: test_nat.py NAT-TUN-HOST OPTIONS-FILE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

LAN, FAR = "t36lan", "t36far"


def sh(*args, check=True, **kw):
    return subprocess.run(list(args), check=check, capture_output=True, text=True, **kw)


def ns(name, *args, **kw):
    return sh("ip", "netns", "exec", name, *args, **kw)


# Echoes every datagram of one IP protocol back to its sender, once per line of "count".
RAW_ECHO = r"""
import socket, sys
proto, count = int(sys.argv[1]), int(sys.argv[2])
s = socket.socket(socket.AF_INET, socket.SOCK_RAW, proto)
s.settimeout(10)
print("ready", flush=True)
for _ in range(count):
    data, (src, _) = s.recvfrom(65535)
    body = data[(data[0] & 15) * 4:]
    print(src, len(body), flush=True)
    s.sendto(body, (src, 0))
"""

# Sends one datagram of each size and prints whether each answer came back unchanged. A GRE
# datagram starts with a plain GRE header (no checksum, an experimental protocol type).
RAW_SEND = r"""
import socket, sys
proto, dst = int(sys.argv[1]), sys.argv[2]
s = socket.socket(socket.AF_INET, socket.SOCK_RAW, proto)
s.settimeout(5)
for size in map(int, sys.argv[3:]):
    head = bytes([0, 0, 0x88, 0xB5]) if proto == 47 else b""
    body = head + bytes((i * 7 + size) & 255 for i in range(size - len(head)))
    s.sendto(body, (dst, 0))
    data, (src, _) = s.recvfrom(65535)
    back = data[(data[0] & 15) * 4:]
    print(src, size, "same" if back == body else "changed", flush=True)
"""


def portless(proto, sizes):
    """Raw datagrams of the protocol from the LAN host to the far host and back."""
    echo = subprocess.Popen(["ip", "netns", "exec", FAR, sys.executable, "-c", RAW_ECHO,
                             str(proto), str(len(sizes))], stdout=subprocess.PIPE, text=True)
    try:
        assert echo.stdout.readline() == "ready\n", "echo for %d did not start" % proto
        sent = ns(LAN, sys.executable, "-c", RAW_SEND, str(proto), "10.1.1.2",
                  *map(str, sizes), timeout=30).stdout.splitlines()
        seen = [echo.stdout.readline().strip() for _ in sizes]
    finally:
        echo.kill()
    assert seen == ["10.1.1.1 %d" % n for n in sizes], "far side saw %d as %r" % (proto, seen)
    assert sent == ["10.1.1.2 %d same" % n for n in sizes], "answers to %d: %r" % (proto, sent)


def cleanup():
    for n in (LAN, FAR):
        sh("ip", "netns", "del", n, check=False)


class Host:
    def __init__(self, exe, options):
        self.p = subprocess.Popen([exe, options, LAN, FAR], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        assert self.read() == "ready\n", "host did not start"

    def read(self):
        out = ""
        for line in self.p.stdout:
            if line == "--end--\n":
                return out
            out += line
        raise AssertionError("host ended")

    def command(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        return self.read()


def main():
    exe, options = sys.argv[1], sys.argv[2]
    cleanup()
    host = None
    servers = []
    # The capture in a folder of this run's own (another checkout may run the test too).
    work = tempfile.mkdtemp(prefix="t36-nat-")
    pcap = os.path.join(work, "nat.pcap")
    try:
        for n in (LAN, FAR):
            sh("ip", "netns", "add", n)
            ns(n, "ip", "link", "set", "lo", "up")
        host = Host(exe, options)
        for n, addr in ((LAN, "192.168.0.10/24"), (FAR, "10.1.1.2/24")):
            sh("ip", "link", "set", n, "netns", n)
            ns(n, "ip", "addr", "add", addr, "dev", n)
            ns(n, "ip", "link", "set", n, "up")
            ns(n, "ip", "route", "add", "default", "dev", n)
        capture = subprocess.Popen(["ip", "netns", "exec", FAR, "tshark", "-n", "-i", FAR, "-w",
                                    pcap], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(2)
        peer = "SYSTEM:echo $SOCAT_PEERADDR $SOCAT_PEERPORT"
        servers.append(subprocess.Popen(["ip", "netns", "exec", FAR, "socat",
                                         "TCP-LISTEN:7000,reuseaddr,fork", peer]))
        servers.append(subprocess.Popen(["ip", "netns", "exec", FAR, "socat",
                                         "UDP-RECVFROM:7000,fork", peer]))
        servers.append(subprocess.Popen(["ip", "netns", "exec", LAN, "socat",
                                         "TCP-LISTEN:8080,reuseaddr,fork", "SYSTEM:echo forwarded"]))
        time.sleep(1)
        tcp = ns(LAN, "socat", "-T", "5", "-", "TCP:10.1.1.2:7000,bind=192.168.0.10:5000",
                 input="", timeout=20).stdout.strip()
        assert tcp == "10.1.1.1 32946", "TCP seen as %r" % tcp
        udp = ns(LAN, "socat", "-T", "3", "-", "UDP:10.1.1.2:7000,bind=192.168.0.10:5000",
                 input="x\n", timeout=20).stdout.strip()
        addr, port = udp.split()
        assert addr == "10.1.1.1" and 32768 <= int(port) <= 34815, "UDP seen as %r" % udp
        before = host.command("table").count("\n")
        ping = ["ping"] if shutil.which("ping") else ["busybox", "ping"]
        r = ns(LAN, *ping, "-c", "1", "-W", "3", "10.1.1.2", timeout=20, check=False)
        assert r.returncode == 0, "ping: %s %s %s" % (r.stdout, r.stderr, host.command("table"))
        after = host.command("table")
        assert after.count("\n") == before, "ping session left: %s" % after
        fwd = ns(FAR, "socat", "-T", "5", "-", "TCP:10.1.1.1:8080", input="",
                 timeout=20).stdout.strip()
        assert fwd == "forwarded", "forwarding gave %r" % fwd
        for proto in (50, 47):  # ESP, GRE
            portless(proto, [4, 64, 1000, 1400])
        time.sleep(1)
        capture.terminate()
        capture.wait(timeout=10)
        decoded = sh("tshark", "-n", "-r", pcap, "-o", "tcp.check_checksum:TRUE",
                     "-o", "udp.check_checksum:TRUE", "-o", "ip.check_checksum:TRUE", "-V").stdout
        assert "10.1.1.1" in decoded, "nothing captured"
        bad = [l for l in decoded.splitlines() if "[Bad" in l or "incorrect" in l.lower()]
        assert not bad, "bad checksums: %s" % bad[:5]
        print("nat: all passed")
        return 0
    finally:
        for s in servers:
            s.kill()
        if host:
            host.p.kill()
        cleanup()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
