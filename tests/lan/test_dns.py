#!/usr/bin/env python3
"""The unit's DNS proxy on a real LAN segment (dhcp_lan_host holds the real DNSMux and its
servers) against dig as the LAN client and dnsmasq as the primary upstream server:

    t44c (dig 192.168.1.2, dnsmasq 192.168.1.53) t44c0 <-veth-> t44u0 t44u (dhcp_lan_host)

The unit (192.168.1.1) forwards dig's query under an id of its own and relays the answer
under dig's id; a second query is answered from the cache (dnsmasq logs one query); "dns
list" shows the VLAN; once dnsmasq is stopped a new query goes to the silent secondary
(192.168.1.54) 2 to 3 seconds after the primary was asked.

usage: test_dns.py DHCP_LAN_HOST_BINARY
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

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


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="t44-dns-")
    host = dnsmasq = capture = None
    try:
        for namespace in (CLIENT, UNIT):
            run("ip", "netns", "del", namespace, check=False)
            run("ip", "netns", "add", namespace)
            in_ns(namespace, "ip", "link", "set", "lo", "up")
        run("ip", "link", "add", "t44c0", "type", "veth", "peer", "name", "t44u0")
        run("ip", "link", "set", "t44c0", "netns", CLIENT)
        run("ip", "link", "set", "t44u0", "netns", UNIT)
        in_ns(UNIT, "ip", "link", "set", "t44u0", "up")
        for address in ("192.168.1.2/24", "192.168.1.53/24"):
            in_ns(CLIENT, "ip", "addr", "add", address, "dev", "t44c0")
        in_ns(CLIENT, "ip", "link", "set", "t44c0", "up")
        # The unit checks UDP checksums: the veth computes none on transmit otherwise.
        in_ns(CLIENT, "ethtool", "-K", "t44c0", "tx", "off", check=False)

        log = os.path.join(work, "dnsmasq.log")
        dnsmasq = subprocess.Popen(
            ["ip", "netns", "exec", CLIENT, "dnsmasq", "--keep-in-foreground",
             "--conf-file=/dev/null", "--no-resolv", "--no-hosts", "--listen-address=192.168.1.53",
             "--bind-interfaces", "--log-queries", "--log-facility=" + log,
             "--address=/www.t44.test/10.9.8.7", "--local-ttl=600",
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
                proc.kill()
                proc.wait()
        if host:
            host.stop()
        for namespace in (CLIENT, UNIT):
            run("ip", "netns", "del", namespace, check=False)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
