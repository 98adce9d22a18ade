#!/usr/bin/env python3
"""The remote's service-level statistics (125) reach the NMS in the hub's network, across the
satellite: the TDMA remote in hubsim's network (satnet.py, prefix t81) with the reports on and
short report intervals, a listener on the NRD port in the hub namespace.

- format: every report is decoded byte by byte (header 0x0000007D, time stamp, context 0,
  record count 1, the unit's DID, a one-byte entry count, six words per entry) and its size is
  16 + 5 + 24 per entry;
- counts: UDP to port 5320 is a service level of its own (NMS ids: service level 42, virtual
  remote 7); datagrams of several sizes sent from the LAN to the hub raise its transmit
  packets and bytes by exactly what was sent (IP lengths and the 4-byte VLAN header that
  the unit queues them with), datagrams from the hub to the LAN
  leave it alone (the remote counts what it sends up the satellite), nothing is rejected or
  dropped;
- reload: options downloaded by the NMS peer with the reports off, then on with longer
  intervals, each followed by the options-level reset (151): no report comes while they are
  off, and after the second reload the reports come again, further apart than before.

Runs as root; usage: test_remote_sl_stats.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY (and,
inside the hub namespace: test_remote_sl_stats.py client PORT)
"""
import json
import os
import socket
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "mgmt"))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
from satnet import HUB_ADDRESS, LAN_ADDRESS, SatNetwork, read  # noqa: E402
from sorvik_harness import ADMIN  # noqa: E402
import nms_peer  # noqa: E402
from test_remote_nms import Peer, unit_did  # noqa: E402

UNIT = "10.57.0.2"
PORT = 5320
SL_NMS_ID, VR_NMS_ID = 42, 7
SL_STATS_TYPE = 125
# Report cycle: fast timer, then the slow one (slowest less fastest), then the grace period,
# after which the report goes out as a datagram: no opportunistic sending, and no active
# sending from the out-of-band layer either (hubsim passes nothing of that channel on).
NMS = """
[NMS]
NRD_server_ip = %s
opportunistic_sending = 0
sl_stats_report_enabled = %d
fastest_sl_stats_report_interval_sec = %d
slowest_sl_stats_report_interval_sec = %d
slowest_grace_period_timeout = 200

[TIMEPLAN]
active_sending_enabled = 0
"""
FAST, SLOW = (1, 2), (6, 6)
# UDP to PORT is a service level of its own, under the NMS ids the reports carry.
QOS = """
[QOS]
default_allow = 1

[RULE_1]
PROTOCOL = EQUAL 17
DEST_PORT = EQUAL %d
service_level = 1

[SERVICE_LEVEL_2]
name = counted
virtual_remote_id = 0
service_level_id = 1
service_level_nms_id = %d
virtual_remote_nms_id = %d
max_depth_bytes = 300000
""" % (PORT, SL_NMS_ID, VR_NMS_ID)
# (payload bytes, datagrams)
UP = ((20, 5), (400, 3), (1200, 4), (1472, 2))
DOWN = ((300, 4), (1000, 2))


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def nms_options(enabled, intervals):
    return NMS % ((HUB_ADDRESS, enabled) + intervals)


# ---- the format ----

def decode(body):
    """125, byte by byte: {"time", "context", "records": [(did, [entry dict...])]}."""
    expect(len(body) >= 16, "a report of %d bytes" % len(body))
    header, stamp, context, count = struct.unpack_from(">IIII", body, 0)
    expect(header == SL_STATS_TYPE, "header word %08x" % header)
    at, records = 16, []
    for _ in range(count):
        expect(at + 5 <= len(body), "a record cut at byte %d of %d" % (at, len(body)))
        did, = struct.unpack_from(">I", body, at)
        entries_count = body[at + 4]
        at += 5
        entries = []
        for _ in range(entries_count):
            expect(at + 24 <= len(body), "an entry cut at byte %d of %d" % (at, len(body)))
            words = struct.unpack_from(">6I", body, at)
            entries.append(dict(zip(("sl", "vr", "bytes", "packets", "rejected", "dropped"),
                                    words)))
            at += 24
        records.append((did, entries))
    expect(at == len(body), "%d bytes after the last record" % (len(body) - at))
    return {"time": stamp, "context": context, "records": records}


# ---- the peer's side, in the hub namespace ----

def client(port):
    """Runs in the hub namespace: JSON requests on stdin, one JSON answer a line."""
    listener = nms_peer.Listener(nms_peer.NRD_PORT)
    sessions = {}

    def session():
        if "s" not in sessions:
            sessions["s"] = nms_peer.Session(UNIT, port, *ADMIN, timeout=60)
        return sessions["s"]

    for line in sys.stdin:
        request = json.loads(line)
        op = request["op"]
        try:
            if op == "reports":
                # The 125s from the index on, with their time of arrival; waits for the first.
                start = request["start"]

                def has(m, start=start):
                    return len([x for x in listener.messages if x[0] == SL_STATS_TYPE]) > start
                listener.wait(has, request.get("timeout", 0))
                with listener.cond:
                    got = [m for m in listener.messages if m[0] == SL_STATS_TYPE]
                out = [{"sender": m[2][0], "body": m[1].hex()} for m in got[start:]]
            elif op == "options_get":
                out = session().options_get()
            elif op == "options_put":
                out = session().options_put(request["text"])
            elif op == "variable_reset":
                session().variable_reset(request["did"], request["level"])
                out = True
            elif op == "send":
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                for size, count in request["datagrams"]:
                    for _ in range(count):
                        s.sendto(b"\xa5" * size, (request["address"], request["port"]))
                s.close()
                out = True
            else:
                out = {"error": "unknown op %s" % op}
        except Exception as e:  # reported to the driver, which fails the test
            out = {"error": "%s: %r" % (op, e)}
        print(json.dumps(out), flush=True)


class Reports:
    """The reports the peer received, decoded and checked, in order."""

    def __init__(self, peer, did):
        self.peer, self.did, self.seen = peer, did, []

    def wait(self, timeout):
        """The reports that came since the last call (at least one unless timeout passes)."""
        got = self.peer("reports", start=len(self.seen), timeout=timeout)
        new = []
        for r in got:
            body = bytes.fromhex(r["body"])
            report = decode(body)
            expect(r["sender"] == UNIT, "a report from %s" % r["sender"])
            expect(report["context"] == 0, "context %d" % report["context"])
            expect(len(report["records"]) == 1 and report["records"][0][0] == self.did,
                   "records %s, the unit's DID %d" % (report["records"], self.did))
            entries = report["records"][0][1]
            expect(len(body) == 16 + 5 + 24 * len(entries) and body[20] == len(entries),
                   "%d bytes for %d entries" % (len(body), len(entries)))
            before = (self.seen + new)[-1]["time"] if self.seen or new else 0
            expect(report["time"] >= before, "time stamp %d after %d" % (report["time"], before))
            report["entry"] = [e for e in entries if e["sl"] == SL_NMS_ID]
            new.append(report)
        self.seen += new
        return new

    def counted(self, timeout=30):
        """The test level's entry in the next report."""
        new = self.wait(timeout)
        expect(new, "no service-level statistics (125) for %d s" % timeout)
        for report in new:
            expect(len(report["entry"]) == 1, "the counted level in %s" % report["records"])
        return new[-1]["entry"][0]


def lan_send(net, datagrams):
    script = ("import socket,sys\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
              "for size,count in %r:\n"
              "    for _ in range(count): s.sendto(b'\\x5a'*size,(%r,%d))\n" %
              (datagrams, HUB_ADDRESS, PORT))
    r = net.in_ns(net.lan_ns, sys.executable, "-c", script)
    expect(r.returncode == 0, "LAN sender: %s" % r.stderr)


# Counts the datagrams to a port on the LAN until it has them all or 20 s pass.
LAN_SINK = """import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", %d))
s.settimeout(20)
print("ready", flush=True)
n = 0
try:
    while n < %d:
        s.recv(65536)
        n += 1
except socket.timeout:
    pass
print(n)
"""


def queued_bytes(datagrams):
    """What the service level counts of each datagram: its IP packet (UDP payload and 28
    header bytes) behind the 4-byte VLAN header that the layer above the distributor adds."""
    return sum((size + 28 + 4) * count for size, count in datagrams)


# ---- the cases ----

def check_counts(net, peer, reports):
    base = reports.counted()
    expect(base["vr"] == VR_NMS_ID, "virtual remote id %d" % base["vr"])
    expect(not any(base[k] for k in ("bytes", "packets", "rejected", "dropped")),
           "counts before anything was sent: %s" % base)
    sent = {"packets": 0, "bytes": 0}
    for datagrams in (UP[:2], UP[2:]):
        lan_send(net, list(datagrams))
        sent["packets"] += sum(c for _, c in datagrams)
        sent["bytes"] += queued_bytes(datagrams)
        # Wait until a report holds them all (some may still be on their way up).
        deadline = time.monotonic() + 40
        while True:
            entry = reports.counted()
            got = {k: entry[k] - base[k] for k in sent}
            if got == sent or time.monotonic() > deadline:
                break
        expect(got == sent, "sent %s up, counted %s" % (sent, got))
        expect(entry["rejected"] == base["rejected"] and entry["dropped"] == base["dropped"],
               "rejected or dropped: %s then %s" % (base, entry))
    # The other way: the hub to the LAN, the same port; the remote sends none of it up.
    total = sum(c for _, c in DOWN)
    sink = net.popen(net.lan_ns, sys.executable, "-c", LAN_SINK % (PORT, total),
                     stdout=subprocess.PIPE, text=True)
    try:
        expect(sink.stdout.readline().strip() == "ready", "the LAN sink did not start")
        peer("send", address=LAN_ADDRESS, port=PORT, datagrams=list(DOWN))
        arrived = int(sink.communicate(timeout=60)[0].strip() or 0)
    finally:
        if sink.poll() is None:
            sink.kill()
            sink.wait()
    expect(arrived == total, "%d of %d datagrams from the hub reached the LAN" % (arrived, total))
    for _ in range(2):
        entry = reports.counted()
    got = {k: entry[k] - base[k] for k in sent}
    expect(got == sent, "after %d datagrams from the hub: %s, sent up %s" %
           (sum(c for _, c in DOWN), got, sent))
    print("counted: %d datagrams of %s bytes up (%d bytes queued), none of %s from the hub" %
          (sent["packets"], "/".join(str(s) for s, _ in UP), sent["bytes"],
           "/".join(str(s) for s, _ in DOWN)))


def gaps(reports):
    return [b["time"] - a["time"] for a, b in zip(reports, reports[1:])]


def reload_with(net, peer, did, options, text):
    before = net.program.output().count("fp[")
    expect(peer("options_put", text=options + text) == 3, "options download")
    peer("variable_reset", did=did, level=0)
    deadline = time.monotonic() + 60
    while net.program.output().count("fp[") < before + 2:
        expect(time.monotonic() < deadline, "the stack did not reload")
        time.sleep(0.2)


def check_reload(net, peer, reports, did):
    for _ in range(4):
        reports.counted()
    fast = gaps(reports.seen[-4:])
    expect(min(fast) <= sum(FAST), "reports %s s apart with %s" % (fast, FAST))
    options = peer("options_get")
    reload_with(net, peer, did, options, nms_options(0, FAST))
    # What was on its way (a report every 2 s or so would never stop); then nothing for well
    # over three cycles of the old intervals.
    for _ in range(3):
        if not reports.wait(4):
            break
    quiet = reports.wait(12)
    expect(not quiet, "%d reports after the reload turned them off" % len(quiet))
    reload_with(net, peer, did, options, nms_options(1, SLOW))
    reports.counted(40)
    reports.counted(40)
    reports.counted(40)
    slow = gaps(reports.seen[-3:])
    expect(min(slow) >= SLOW[1] - 1, "reports %s s apart with %s" % (slow, SLOW))
    expect("failed to reload stack config" not in net.program.output(), "a reload failed")
    print("reload: reports %s s apart, none while off, then %s s apart" % (fast, slow))


def main(sorvik, source_dir, hubsim):
    extra = os.path.join(os.environ.get("TMPDIR", "/tmp"), "t81-remote-%d.opt" % os.getpid())
    traffic = os.path.join(HERE, "tdma_traffic")
    with open(extra, "w") as f:
        f.write(read(os.path.join(traffic, "remote.opt")) + QOS + nms_options(1, FAST))
    try:
        net = SatNetwork(sorvik, source_dir, hubsim, "t81", remote_options=extra,
                         scenario=os.path.join(traffic, "hub.scenario"),
                         hub_options=os.path.join(traffic, "hub.opt"))
        with net:
            peer = None
            try:
                did = unit_did(net)
                peer = Peer(net, __file__)
                reports = Reports(peer, did)
                check_counts(net, peer, reports)
                check_reload(net, peer, reports, did)
            except AssertionError:
                print(net.hub_tail())
                print(net.program.output()[-3000:])
                raise
            finally:
                if peer:
                    peer.close()
    finally:
        os.unlink(extra)
    print("service-level statistics in the hub's network: passed")
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "client":
        client(int(sys.argv[2]))
        sys.exit(0)
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
