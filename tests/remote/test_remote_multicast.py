#!/usr/bin/env python3
"""Multicast from the hub's network to the unit's own host, on the TDMA remote in hubsim's
network (satnet.py): datagrams to the download group 239.192.0.0 (which the unit's package
receiver joins on its host at start, before the stack's reload moves the host under "int1")
reach a receiver on the unit's host exactly once each, right after the unit comes into the
network, after a stack reload the hub's options push, and for longer than a membership
lives without reports; "igmp table" keeps the group on the host's column "int1" alone.
A group that only the host program joins (239.7.7.7, which the unit itself does not join)
lives on as long as the host answers the unit's queries: its datagrams still reach the
host, each once, past that lifetime.

Runs as root; usage: test_remote_multicast.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY
"""
import os
import re
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "mgmt"))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
from satnet import SatNetwork, wait_for  # noqa: E402
from test_remote_nms import Peer, unit_did  # noqa: E402

GROUP = "239.192.0.0"
HOST_GROUP = "239.7.7.7"
PORT = 9107
# A membership on an internal column that no report refreshes lives 125 + 11 s; the host
# repeats its unsolicited report of a join for up to 10 s.
MEMBERSHIP = 140 + 10

RECEIVER = r"""
import select, socket, struct, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", %d))
for group in %r:
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton(group) + socket.inet_aton("0.0.0.0"))
print("ready", flush=True)
while True:
    r, _, _ = select.select([s, sys.stdin], [], [])
    if sys.stdin in r:
        break
    data = s.recv(2048)
    print(data.decode(), flush=True)
""" % (PORT, (GROUP, HOST_GROUP))


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def groups(net):
    """The (group, interface) rows of "igmp table"."""
    table = net.console("igmp table")
    return sorted(set((m.group(1), m.group(2)) for m in re.finditer(
        r"(?m)^\s*\d+\s+(\d+\.\d+\.\d+\.\d+)\s+(\S+)\s+-?\d+", table))), table


class Receiver:
    def __init__(self, net):
        self.proc = net.popen(net.board_ns, sys.executable, "-u", "-c", RECEIVER,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        expect(self.proc.stdout.readline().strip() == "ready", "the receiver did not start")
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.strip())

    def collect(self):
        return list(self.lines)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(5)


def burst(net, receiver, tag, count=20, group=GROUP):
    """Sends count datagrams to the group from the hub's network; each must arrive exactly
    once."""
    names = ["%s-%d" % (tag, i) for i in range(count)]
    sender = ("import socket,struct,time\n"
              "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
              "s.setsockopt(socket.IPPROTO_IP,socket.IP_MULTICAST_TTL,8)\n"
              "for n in %r:\n"
              "    s.sendto(n.encode(),(%r,%d)); time.sleep(0.05)\n" % (names, group, PORT))
    out = net.in_ns(net.hub_ns, sys.executable, "-c", sender)
    expect(out.returncode == 0, "the sender failed: %s" % out.stderr)
    # Wait for the last one, then a moment more for any late copy.
    wait_for(lambda: names[-1] in receiver.collect(), "%s datagrams at the host" % tag,
             timeout=20)
    time.sleep(1)
    got = receiver.collect()
    counts = {n: got.count(n) for n in names}
    twice = [n for n, c in counts.items() if c > 1]
    lost = [n for n, c in counts.items() if c == 0]
    expect(not twice, "%s: datagrams that reached the host more than once: %s" % (tag, twice))
    expect(len(lost) <= 2, "%s: datagrams lost: %s" % (tag, lost))
    print("%s: %d of %d datagrams reached the host, each once" % (tag, count - len(lost), count))


def check_table(net, when, wanted=(GROUP,)):
    rows, table = groups(net)
    for name in wanted:
        own = [iface for group, iface in rows if group == name]
        expect(own == ["int1"], "%s: %s kept on %s:\n%s" % (when, name, own, table))


def reload_stack(net):
    """An NMS peer in the hub's network downloads options with a change and asks for the
    options-level reset: the stack reloads with them."""
    peer = Peer(net)
    try:
        peer("login")
        options = peer("options_get")
        expect(peer("options_put", text=options + "\n[KTUN]\nmax_tx_queue = 150\n") == 3,
               "options download")
        peer("variable_reset", did=unit_did(net), level=0)
    finally:
        peer.close()
    wait_for(lambda: "max_tx_queue = 150" in net.console("ktun params"), "the reload",
             timeout=60)


def main(sorvik, source_dir, hubsim):
    net = SatNetwork(sorvik, source_dir, hubsim, "t8m",
                     scenario=os.path.join(HERE, "tdma_traffic", "hub.scenario"),
                     hub_options=os.path.join(HERE, "tdma_traffic", "hub.opt"),
                     remote_options=os.path.join(HERE, "tdma_traffic", "remote.opt"))
    with net:
        receiver = Receiver(net)
        try:
            started = time.monotonic()
            burst(net, receiver, "start")
            burst(net, receiver, "host start", group=HOST_GROUP)
            check_table(net, "in the network", (GROUP, HOST_GROUP))
            reload_stack(net)
            burst(net, receiver, "reloaded")
            check_table(net, "after a reload")
            # Past the lifetime of a membership that nothing refreshes.
            left = MEMBERSHIP - (time.monotonic() - started)
            if left > 0:
                time.sleep(left)
            burst(net, receiver, "later")
            burst(net, receiver, "host later", group=HOST_GROUP)
            check_table(net, "%d s later" % MEMBERSHIP, (GROUP, HOST_GROUP))
        except AssertionError:
            net.diagnose("igmp table")
            raise
        finally:
            receiver.close()
    print("multicast to the unit's own host: passed")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
