"""Event and LAN tray datagrams on a real segment: report_host (the unit's senders on the real
event loop) in one network namespace, tshark on the other end of a veth pair.

    t28a-u (unit: report_host, 10.28.0.1/24) t28a-u0 <-veth-> t28a-p0 (10.28.0.2/24) t28a-p

Cases:
  events       an event print and a ReportEvent reach [NMS] server_ip:2860 and the [ETH0]
               broadcast 10.28.0.255:2860, each a datagram beginning 00 00 00 1E with the
               level, code and text given; "nmsr dump" lists both destinations
  not_managed  with is_nms_managed 0 the events reach only the broadcast address
  tray         interval 200 sends a tray status (00 01 00 4B) to 239.255.255.1:9001 every
               1000 ms; "systray dump" lists the group
  console_cut  a 300-character ReportEvent shows 255 characters on the console and all 300
               in the event

    test_report_datagrams.py REPORT_HOST CASE
"""

import os
import select
import struct
import subprocess
import sys
import tempfile
import time

UNIT, PEER = "t28a-u", "t28a-p"
UNIT_IF, PEER_IF = "t28a-u0", "t28a-p0"


def run(*args, check=True):
    return subprocess.run(list(args), check=check, capture_output=True, text=True)


def in_ns(namespace, *args, check=True):
    return run("ip", "netns", "exec", namespace, *args, check=check)


class Network:
    """The two namespaces and their veth pair; removed again however the case ends."""

    def __init__(self):
        self.remove()
        for namespace in (UNIT, PEER):
            run("ip", "netns", "add", namespace)
            in_ns(namespace, "ip", "link", "set", "lo", "up")
        run("ip", "link", "add", UNIT_IF, "type", "veth", "peer", "name", PEER_IF)
        run("ip", "link", "set", UNIT_IF, "netns", UNIT)
        run("ip", "link", "set", PEER_IF, "netns", PEER)
        in_ns(UNIT, "ip", "addr", "add", "10.28.0.1/24", "dev", UNIT_IF)
        in_ns(PEER, "ip", "addr", "add", "10.28.0.2/24", "dev", PEER_IF)
        in_ns(UNIT, "ip", "link", "set", UNIT_IF, "up")
        in_ns(PEER, "ip", "link", "set", PEER_IF, "up")

    @staticmethod
    def remove():
        for namespace in (UNIT, PEER):
            run("ip", "netns", "del", namespace, check=False)


class Capture:
    """tshark on the peer's end: every UDP datagram as (time, destination, port, payload)."""

    def __init__(self, work):
        self.path = os.path.join(work, "capture.pcap")
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", PEER, "tshark", "-q", "-i", PEER_IF, "-f", "udp", "-w",
             self.path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 15
        while time.time() < deadline:
            if os.path.exists(self.path) and os.path.getsize(self.path) > 0:
                time.sleep(0.5)
                return
            time.sleep(0.1)
        raise AssertionError("tshark did not start")

    def datagrams(self):
        time.sleep(1)
        self.process.terminate()
        self.process.wait(10)
        out = run("tshark", "-r", self.path, "-T", "fields", "-e", "frame.time_relative",
                  "-e", "ip.dst", "-e", "udp.dstport", "-e", "udp.payload",
                  "-Y", "udp && !icmp").stdout
        found = []
        for line in out.splitlines():
            fields = line.split("\t")
            if len(fields) == 4 and fields[3]:
                found.append((float(fields[0]), fields[1], int(fields[2]),
                              bytes.fromhex(fields[3].replace(":", ""))))
        return found

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Host:
    """report_host in the unit's namespace; cmd() runs one console line."""

    def __init__(self, program, options):
        self.process = subprocess.Popen(["ip", "netns", "exec", UNIT, program, options],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.buffer = b""
        self.until(b"ready\n")

    def until(self, marker, timeout=10):
        deadline = time.time() + timeout
        while marker not in self.buffer:
            left = deadline - time.time()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise AssertionError("no %r in %r" % (marker, self.buffer))
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError("report_host ended: %r" % self.buffer)
            self.buffer += chunk
        text, self.buffer = self.buffer.split(marker, 1)
        return text

    def cmd(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()
        return self.until(b"--end--\n").decode()

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def event_fields(payload):
    """header, level, code, device id, time and text of an EventMsg datagram."""
    header, level, code, did, when, length = struct.unpack(">IiiIII", payload[:24])
    text = payload[24:24 + length].decode()
    assert len(payload) == 24 + (length + 3) // 4 * 4, payload.hex()
    return header, level, code, did, when, text


OPTIONS = """[NMS]
server_ip = 10.28.0.2
NRD_server_ip = 10.28.0.2
%s
[ETH0]
interface = t28a-u0
address = 10.28.0.1
netmask = 255.255.255.0

[SYSTEM_TRAY]
interval = 200
"""


def check_events(host, capture, managed):
    host.cmd("eventprint 0 link-up")
    host.cmd("event 3 99 20")
    time.sleep(0.5)
    events = [d for d in capture.datagrams() if d[2] == 2860]
    expected = ["10.28.0.255", "10.28.0.2"] if managed else ["10.28.0.255"]
    destinations = [d[1] for d in events]
    assert destinations == [a for a in expected] * 2, destinations
    for _, _, _, payload in events:
        assert payload[:4] == b"\x00\x00\x00\x1e", payload.hex()
    texts = [(event_fields(p)[1:3], event_fields(p)[5]) for _, _, _, p in events]
    per_event = len(expected)
    assert texts[0] == ((2, 0), "link-up"), texts          # trace level 0 gives level 2
    assert texts[per_event] == ((3, 99), "01234567890123456789"), texts
    assert all(t == texts[0] for t in texts[:per_event]), texts


def events_case(managed):
    """The events case with the unit NMS-managed or not."""

    def case(program, work):
        with open(os.path.join(work, "unit.opt"), "w") as f:
            f.write(OPTIONS % ("" if managed else "is_nms_managed = 0"))
        capture = Capture(work)
        host = Host(program, os.path.join(work, "unit.opt"))
        try:
            dump = host.cmd("nmsr dump")
            assert dump == ("INET;10.28.0.255;2860\n" +
                            ("INET;10.28.0.2;2860\n" if managed else "")), repr(dump)
            check_events(host, capture, managed)
        finally:
            host.stop()
            capture.stop()

    return case


def case_tray(program, work):
    with open(os.path.join(work, "unit.opt"), "w") as f:
        f.write(OPTIONS % "")
    capture = Capture(work)
    host = Host(program, os.path.join(work, "unit.opt"))
    try:
        assert host.cmd("systray dump") == "INET;239.255.255.1;9001\n"
        time.sleep(5.5)
    finally:
        host.stop()
    tray = [d for d in capture.datagrams() if d[2] == 9001]
    capture.stop()
    assert len(tray) >= 4, tray
    for _, destination, _, payload in tray:
        assert destination == "239.255.255.1", destination
        assert payload[:4] == b"\x00\x01\x00\x4b", payload.hex()
    gaps = [b[0] - a[0] for a, b in zip(tray, tray[1:])]
    assert all(0.85 < gap < 1.15 for gap in gaps), gaps


def case_console_cut(program, work):
    with open(os.path.join(work, "unit.opt"), "w") as f:
        f.write(OPTIONS % "is_nms_managed = 0")
    capture = Capture(work)
    host = Host(program, os.path.join(work, "unit.opt"))
    try:
        console = host.cmd("event 1 5 300")
    finally:
        host.stop()
    whole = "".join(str(i % 10) for i in range(300))
    assert console == whole[:255] + "\r\n", repr(console)
    events = [d for d in capture.datagrams() if d[2] == 2860]
    capture.stop()
    assert len(events) == 1, events
    assert event_fields(events[0][3])[5] == whole


CASES = {"events": events_case(True), "not_managed": events_case(False), "tray": case_tray,
         "console_cut": case_console_cut}


def main():
    program, case = sys.argv[1], sys.argv[2]
    if os.geteuid() != 0:
        print("needs root for network namespaces")
        return 1
    network = Network()
    try:
        with tempfile.TemporaryDirectory() as work:
            os.chmod(work, 0o755)
            CASES[case](program, work)
    finally:
        network.remove()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
