#!/usr/bin/env python3
"""The unit's DNS proxy under a flood from one LAN host, on the segment of test_dns.py
(dhcp_lan_host holds the real DNSMux; dnsmasq is the primary upstream server; names under
flood.t83.test go from dnsmasq to a server that does not exist, so the upstream never answers
them).

- One host (192.168.1.3) asks 1000 such names a second for 8 s; meanwhile another host's 100
  lookups (dig, 192.168.1.2) are all answered, and 20 of the flooding host's own from other
  sockets. The queries dropped from the full queue and those that timed out are counted in
  "dns stats".
- A host (192.168.1.4) sends 300 such names at once: its lookups right after are answered
  within 5 s.
- Twelve hosts ask 40 such names each at once, more than the unit's forward ports: a lookup
  asked then waits for a port and is answered once one frees.

usage: test_dns_flood.py DHCP_LAN_HOST_BINARY
       test_dns_flood.py --flood SOURCE RATE SECONDS PREFIX   (in the client namespace)
"""

import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean

from test_dns import (CLIENT, Host, dns_name, expect, in_ns, make_segment,  # noqa: E402
                      remove_segment, stat)

OPTIONS = """[DNS]
dns_enable = 1
dns_primary_server_addr = 192.168.1.53
dns_secondary_server_addr = 192.168.1.54
"""
FLOODERS = ["192.168.1.%d" % (10 + i) for i in range(12)]


def query(name, ident):
    return struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 0) + dns_name(name) + \
        struct.pack("!HH", 1, 1)


def flood(source, rate, seconds, prefix):
    """Sends rate queries a second for names nobody answers, for seconds (0: one burst of
    rate queries); prints how many went out."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((source, 0))
    sent = 0
    started = time.monotonic()
    total = rate if seconds == 0 else int(rate * seconds)
    while sent < total:
        name = "%s%d.flood.t83.test" % (prefix, sent)
        s.sendto(query(name, random.randrange(65536)), ("192.168.1.1", 53))
        sent += 1
        if seconds:
            ahead = started + sent / rate - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)
    print("sent %d in %.1f s" % (sent, time.monotonic() - started), flush=True)
    return 0


def start_flood(source, rate, seconds, prefix):
    return subprocess.Popen(["ip", "netns", "exec", CLIENT, sys.executable,
                             os.path.abspath(__file__), "--flood", source, str(rate),
                             str(seconds), prefix], stdout=subprocess.PIPE, text=True)


def lookup(name, timeout, source="192.168.1.2"):
    """dig from the good host (or source): (answered, seconds)."""
    started = time.monotonic()
    out = in_ns(CLIENT, "dig", "+noedns", "+tries=1", "+time=%d" % timeout, "-b",
                source, "@192.168.1.1", name, "A", check=False).stdout
    return "status: NOERROR" in out and "10.9.8.7" in out, time.monotonic() - started


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "--flood":
        return flood(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5])
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="t83-dns-")
    host = dnsmasq = None
    floods = []
    try:
        # The secondary (192.168.1.54) is a neighbour that serves no DNS.
        make_segment(["192.168.1.2/24", "192.168.1.3/24", "192.168.1.4/24", "192.168.1.53/24",
                      "192.168.1.54/24"] +
                     [a + "/24" for a in FLOODERS])

        dnsmasq = subprocess.Popen(
            ["ip", "netns", "exec", CLIENT, "dnsmasq", "--keep-in-foreground",
             "--conf-file=/dev/null", "--no-resolv", "--no-hosts", "--listen-address=192.168.1.53",
             "--bind-interfaces", "--address=/www.t83.test/10.9.8.7",
             "--server=/flood.t83.test/192.168.1.99", "--dns-forward-max=10000",
             "--local-ttl=600", "--log-facility=" + os.path.join(work, "dnsmasq.log"),
             "--pid-file=" + os.path.join(work, "dnsmasq.pid")])
        options = os.path.join(work, "dns.opt")
        with open(options, "w") as f:
            f.write(OPTIONS)
        host = Host(program, options)
        time.sleep(0.5)
        ok, _ = lookup("ready.www.t83.test", 5)
        expect(ok, "no answer before the flood")

        # One host floods; another's lookups are answered all the while.
        floods.append(start_flood("192.168.1.3", 1000, 8, "a"))
        time.sleep(1.0)  # the flood fills the queue first
        answered, times = 0, []
        for i in range(100):
            ok, took = lookup("h%d.www.t83.test" % i, 3)
            answered += ok
            times.append(took)
        # The flooding host's own lookups from another socket keep a share of its ports.
        own = [lookup("o%d.www.t83.test" % i, 3, "192.168.1.3") for i in range(20)]
        sent = floods[0].communicate(timeout=30)[0].strip()
        floods = []
        times.sort()
        print("flood of 1000/s from one host (%s): %d of 100 lookups answered, median %.0f ms, "
              "slowest %.0f ms; the flooding host's other socket: %d of 20, slowest %.0f ms"
              % (sent, answered, times[50] * 1000, times[-1] * 1000,
                 sum(ok for ok, _ in own), max(t for _, t in own) * 1000))
        expect(answered == 100, "%d of 100 lookups answered" % answered)
        expect(all(ok for ok, _ in own), "the flooding host's own lookups: %r" % own)
        dropped, timed_out = stat(host, "forward_dropped"), stat(host, "forward_timeout")
        queries = stat(host, "query")
        print("dns stats: query %d, forward_dropped %d, forward_timeout %d"
              % (queries, dropped, timed_out))
        expect(dropped > 0, "no dropped query counted")

        # A burst of 300 unanswered queries from one host, then its lookups are answered
        # again within seconds (from new sockets, as a resolver asks).
        time.sleep(4.5)  # the first flood's forwards time out
        burst = start_flood("192.168.1.4", 300, 0, "c")
        burst.communicate(timeout=30)
        ended = time.monotonic()
        after = [lookup("after%d.www.t83.test" % i, 3, "192.168.1.4") for i in range(5)]
        took = time.monotonic() - ended
        print("after a burst of 300 unanswered queries: %d of 5 lookups answered in %.2f s"
              % (sum(ok for ok, _ in after), took))
        expect(all(ok for ok, _ in after) and took <= 5, "after the burst: %r" % after)

        # Every forward port taken: a lookup waits for one and is answered.
        time.sleep(8.5)  # the forwards of the flood and the burst time out
        floods = [start_flood(source, 40, 0, "b%d-" % i) for i, source in enumerate(FLOODERS)]
        for f in floods:
            f.communicate(timeout=30)
        floods = []
        time.sleep(0.3)
        timed_out = stat(host, "forward_timeout")
        ok, took = lookup("past-the-limit.www.t83.test", 15)
        print("a lookup past the port limit answered after %.2f s" % took)
        print("dns stats: query %d, forward_dropped %d, forward_timeout %d"
              % (stat(host, "query"), stat(host, "forward_dropped"),
                 stat(host, "forward_timeout")))
        expect(ok, "the lookup past the limit was not answered")
        expect(stat(host, "forward_timeout") > timed_out,
               "no port freed before the answer: it did not wait")
        print("dns flood: passed")
        return 0
    finally:
        for proc in floods + [dnsmasq]:
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
        if host:
            host.stop()
        remove_segment()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
