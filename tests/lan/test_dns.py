#!/usr/bin/env python3
"""The unit's DNS proxy on a real LAN segment (dhcp_lan_host holds the real DNSMux and its
servers) against dig as the LAN client and dnsmasq as the primary upstream server:

    t44c (dig 192.168.1.2, dnsmasq 192.168.1.53) t44c0 <-veth-> t44u0 t44u (dhcp_lan_host)

The unit (192.168.1.1) forwards dig's query under an id of its own and relays the answer
under dig's id; a second query is answered from the cache (dnsmasq logs one query); "dns
list" shows the VLAN; once dnsmasq is stopped a new query goes to the silent secondary
(192.168.1.54) 2 to 3 seconds after the primary was asked.

Forged answers: while dnsmasq is held (SIGSTOP), a forger on the upstream's link sees the
unit's forward and answers it from 192.168.1.53:53 with a false address, to port 53, to
another port, under another id and for another question. The forward leaves from a port
other than 53; none of the forgeries is taken; once dnsmasq goes on, dig and the cache hold
dnsmasq's true answer.

usage: test_dns.py DHCP_LAN_HOST_BINARY
       test_dns.py --forger IFACE NAME   (the forger, run in the upstream's namespace)
"""

import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

FORGED_ADDRESS = "10.6.6.6"

CLIENT, UNIT = "t44c", "t44u"
OPTIONS = """[DNS]
dns_enable = 1
dns_primary_server_addr = 192.168.1.53
dns_secondary_server_addr = 192.168.1.54
"""


def run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True)


def in_ns(namespace, *args, check=True):
    return run("ip", "netns", "exec", namespace, *args, check=check)


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


class Host:
    """dhcp_lan_host in the unit namespace; console lines on its standard input."""

    def __init__(self, program, options):
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", UNIT, program, options, "t44u0", "192.168.1.1",
             "255.255.255.0"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        expect(self.proc.stdout.readline().strip() == "ready", "the host did not start")

    def command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        out = []
        while True:
            text = self.proc.stdout.readline()
            if not text or text == "--end--\n":
                return "".join(out)
            out.append(text)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def dig(name, timeout=5):
    return in_ns(CLIENT, "dig", "+noedns", "+tries=1", "+time=%d" % timeout, "-b", "192.168.1.2",
                 "@192.168.1.1", name, "A", check=False).stdout


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def dns_name(name):
    out = b""
    for label in name.rstrip(".").split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def forged_answer(ident, name):
    header = struct.pack("!HHHHHH", ident, 0x8180, 1, 1, 0, 0)
    question = dns_name(name) + struct.pack("!HH", 1, 1)
    record = struct.pack("!HHHIH", 0xC00C, 1, 1, 600, 4) + socket.inet_aton(FORGED_ADDRESS)
    return header + question + record


def udp_frame(destination_mac, source_mac, source, destination, sport, dport, payload):
    udp_length = 8 + len(payload)
    pseudo = socket.inet_aton(source) + socket.inet_aton(destination) + struct.pack(
        "!BBH", 0, 17, udp_length)
    udp = struct.pack("!HHHH", sport, dport, udp_length, 0) + payload
    udp = udp[:6] + struct.pack("!H", checksum(pseudo + udp) or 0xFFFF) + udp[8:]
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + udp_length, 0x4444, 0, 64, 17, 0,
                     socket.inet_aton(source), socket.inet_aton(destination))
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
    return destination_mac + source_mac + b"\x08\x00" + ip + udp


def forger(interface, name):
    """Waits for the unit's forward of NAME to 192.168.1.53 and answers it falsely from there:
    to port 53, to another port, under another id, for another question. Prints the
    forward's source port and id, then "forged N" with the number of forgeries that reach
    a port the forward holds or port 53."""
    raw = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0800))
    raw.bind((interface, 0))
    own_mac = raw.getsockname()[4]
    print("listening", flush=True)
    wanted = dns_name(name)
    while True:
        frame = raw.recv(2048)
        ip = frame[14:]
        if len(ip) < 40 or ip[9] != 17 or ip[12:16] != socket.inet_aton("192.168.1.1") or \
                ip[16:20] != socket.inet_aton("192.168.1.53"):
            continue
        header = (ip[0] & 0x0F) * 4
        sport, dport = struct.unpack("!HH", ip[header:header + 4])
        dns = ip[header + 8:]
        if dport != 53 or dns[2] & 0x80 or wanted not in dns:
            continue
        ident = struct.unpack("!H", dns[:2])[0]
        unit_mac = frame[6:12]
        break
    print("forward %d %d" % (sport, ident), flush=True)
    forgeries = [
        (53, forged_answer(ident, name)),
        ((sport + 1) if sport < 65535 else 1024, forged_answer(ident, name)),
        (sport, forged_answer(ident ^ 0x5A5A, name)),
        (sport, forged_answer(ident, "evil." + name)),
    ]
    for dport, payload in forgeries:
        raw.send(udp_frame(unit_mac, own_mac, "192.168.1.53", "192.168.1.1", 53, dport,
                           payload))
    print("forged 3", flush=True)
    return 0


def make_segment(client_addresses):
    """The two namespaces and the veth between them; the client side holds the addresses."""
    for namespace in (CLIENT, UNIT):
        run("ip", "netns", "del", namespace, check=False)
        run("ip", "netns", "add", namespace)
        in_ns(namespace, "ip", "link", "set", "lo", "up")
    run("ip", "link", "add", "t44c0", "type", "veth", "peer", "name", "t44u0")
    run("ip", "link", "set", "t44c0", "netns", CLIENT)
    run("ip", "link", "set", "t44u0", "netns", UNIT)
    in_ns(UNIT, "ip", "link", "set", "t44u0", "up")
    for address in client_addresses:
        in_ns(CLIENT, "ip", "addr", "add", address, "dev", "t44c0")
    in_ns(CLIENT, "ip", "link", "set", "t44c0", "up")
    # The unit checks UDP checksums: the veth computes none on transmit otherwise.
    in_ns(CLIENT, "ethtool", "-K", "t44c0", "tx", "off", check=False)


def remove_segment():
    for namespace in (CLIENT, UNIT):
        run("ip", "netns", "del", namespace, check=False)


def stat(host, name):
    for line in host.command("dns vlan 1 stats").splitlines():
        words = line.split()
        if words[:1] == [name]:
            return int(words[-1])
    raise AssertionError("no statistic " + name)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--forger":
        return forger(sys.argv[2], sys.argv[3])
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="t44-dns-")
    host = dnsmasq = capture = None
    try:
        make_segment(["192.168.1.2/24", "192.168.1.53/24"])

        log = os.path.join(work, "dnsmasq.log")
        dnsmasq = subprocess.Popen(
            ["ip", "netns", "exec", CLIENT, "dnsmasq", "--keep-in-foreground",
             "--conf-file=/dev/null", "--no-resolv", "--no-hosts", "--listen-address=192.168.1.53",
             "--bind-interfaces", "--log-queries", "--log-facility=" + log,
             "--address=/www.t44.test/10.9.8.7", "--address=/forged.t44.test/10.9.8.8",
             "--local-ttl=600",
             "--pid-file=" + os.path.join(work, "dnsmasq.pid")])
        options = os.path.join(work, "dns.opt")
        with open(options, "w") as f:
            f.write(OPTIONS)
        host = Host(program, options)
        time.sleep(0.5)

        first = dig("www.t44.test")
        expect("status: NOERROR" in first and "10.9.8.7" in first, "first answer:\n" + first)
        expect("ID mismatch" not in first, first)
        second = dig("www.t44.test")
        expect("status: NOERROR" in second and "10.9.8.7" in second, "second answer:\n" + second)
        with open(log) as f:
            queries = [line for line in f if "query[A] www.t44.test" in line]
        expect(len(queries) == 1, "dnsmasq saw %d queries" % len(queries))
        stats = host.command("dns vlan 1 stats")
        expect(any(line.split()[:1] == ["cache_hit"] and line.split()[-1] == "1"
                   for line in stats.splitlines()), "stats:\n" + stats)
        listing = host.command("dns list")
        expect("Valid VLAN IDs are: 1 " in listing, listing)

        # Forgeries while dnsmasq is held: the query waits in its socket.
        forging = subprocess.Popen(["ip", "netns", "exec", CLIENT, sys.executable,
                                    os.path.abspath(__file__), "--forger", "t44c0",
                                    "forged.t44.test"], stdout=subprocess.PIPE, text=True)
        expect(forging.stdout.readline().strip() == "listening", "the forger did not start")
        responses = stat(host, "response")
        os.kill(dnsmasq.pid, signal.SIGSTOP)
        asking = subprocess.Popen(["ip", "netns", "exec", CLIENT, "dig", "+noedns", "+tries=1",
                                   "+time=5", "-b", "192.168.1.2", "@192.168.1.1",
                                   "forged.t44.test", "A"], stdout=subprocess.PIPE, text=True)
        forward = forging.stdout.readline().split()
        expect(forward[:1] == ["forward"] and int(forward[1]) != 53,
               "the forward left from %s" % forward)
        reached = int(forging.stdout.readline().split()[1])
        forging.wait(5)
        # Wait until the unit has seen every forgery that can reach it, then let dnsmasq go.
        deadline = time.monotonic() + 1.5
        while stat(host, "response") < responses + reached and time.monotonic() < deadline:
            time.sleep(0.02)
        expect(stat(host, "response") == responses + reached,
               "the unit saw %d of %d forgeries" % (stat(host, "response") - responses,
                                                   reached))
        os.kill(dnsmasq.pid, signal.SIGCONT)
        true_answer = asking.communicate(timeout=10)[0]
        expect("status: NOERROR" in true_answer and "10.9.8.8" in true_answer and
               FORGED_ADDRESS not in true_answer, "answer under forgery:\n" + true_answer)
        cached = dig("forged.t44.test")
        expect("10.9.8.8" in cached and FORGED_ADDRESS not in cached, "cached:\n" + cached)
        cache = host.command("dns vlan 1 cache")
        expect("10.9.8.8" in cache and FORGED_ADDRESS not in cache, "cache:\n" + cache)
        with open(log) as f:
            asked = [line for line in f if "query[A] forged.t44.test" in line]
        expect(len(asked) == 1, "dnsmasq saw %d queries for the forged name" % len(asked))

        dnsmasq.terminate()
        dnsmasq.wait()
        dnsmasq = None
        pcap = os.path.join(work, "t44c0.pcap")
        capture = subprocess.Popen(["ip", "netns", "exec", CLIENT, "tshark", "-q", "-i", "t44c0",
                                    "-f", "udp port 53", "-w", pcap],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # tshark says when it captures; only then is the unit asked.
        while "Capturing on" not in capture.stderr.readline():
            expect(capture.poll() is None, "tshark ended")
        time.sleep(0.5)
        dig("other.t44.test", timeout=5)
        time.sleep(0.5)
        capture.terminate()
        capture.wait()
        capture = None
        fields = in_ns(CLIENT, "tshark", "-r", pcap, "-T", "fields", "-e", "frame.time_relative",
                       "-e", "ip.dst", "-Y", "dns.flags.response == 0 && ip.src == 192.168.1.1")
        sent = {}
        for line in fields.stdout.splitlines():
            at, destination = line.split()
            sent.setdefault(destination, float(at))
        expect("192.168.1.53" in sent and "192.168.1.54" in sent, "forwards:\n" + fields.stdout)
        delay = sent["192.168.1.54"] - sent["192.168.1.53"]
        expect(2.0 <= delay <= 3.0, "the secondary was asked after %.2f s" % delay)
        print("dns proxy: passed")
        return 0
    finally:
        for proc in (capture, dnsmasq):
            if proc and proc.poll() is None:
                os.kill(proc.pid, signal.SIGCONT)
                proc.kill()
                proc.wait()
        if host:
            host.stop()
        remove_segment()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
