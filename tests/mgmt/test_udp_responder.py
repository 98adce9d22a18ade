#!/usr/bin/env python3
"""The UDP query responder of the real sorvik under outside input, on the boot stack in
network namespaces (as tests/boot runs it); the senders are in the LAN namespace and query
the unit's VLAN 1 address on port 1492:

- timestamp_flood: 100,000 malformed time stamps (message 53 with a body that does not
  decode) cost at most a few dozen log lines, in the program's output and in a logged-in
  console alike, and the responder still answers a package query behind them;
- two_senders: two senders that query every 100 ms each get package reports all along;
- network_time: time stamps (message 53) set the board's clock (its recording stand-in), or
  slew it, as "date" chooses; the time is saved in the state file at most once a day; a time
  within the responder's tolerance or out of range changes nothing;
- forged_source: a source without a management session (a forged one, as far as the unit
  can tell) is sent no more bytes than it sent: 40 bare queries over 4 s get nothing back,
  while the management peer, logged in on the management port from its own address, gets
  its report for each bare query; once that session ends its bare query goes unanswered
  too, and a query padded to the report's size is answered once.

The management peer's queries come from the LAN address that holds a logged-in session on
the unit's management port (--session PORT on the LAN side), as the real peer's do.

Runs as root with tshark, busybox and socat; skipped otherwise (exit 77, a failure under CI).

usage: test_udp_responder.py SORVIK_BINARY SOURCE_DIR CASE
       test_udp_responder.py [--session PORT] --query | --flood | --senders | --forged |
                             --time SECONDS...               (the LAN side, in the LAN
                                                              namespace)
"""

import os
import re
import select
import socket
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "boot"))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean

import test_boot  # noqa: E402
from sorvik_harness import read_text, wait_for  # noqa: E402

test_boot.use_prefix("t5u")

UNIT = ("192.168.0.1", 1492)
STRANGER = "192.168.0.3"  # a LAN address that holds no management session
PACKAGE_QUERY = (915).to_bytes(4, "big")
PACKAGE_REPORT = 914
BAD_TIMESTAMP = (53).to_bytes(4, "big") + b"\x01\x02\x03"
FLOOD = 100000
MOST_LINES = 30


def reports(sock, timeout):
    """The package reports that reach sock within timeout seconds."""
    count = 0
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([sock], [], [], left)[0]:
            return count
        data = sock.recv(4096)
        if int.from_bytes(data[:4], "big") == PACKAGE_REPORT:
            count += 1


def flood(count):
    """count bad time stamps at about 20,000 a second (so that the unit's socket buffer
    holds what the unit has not read yet), then a query behind them, sent again every
    half second until a report comes (the report says everything before it was read);
    prints the reports that came back within 15 s."""
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    start = time.monotonic()
    for i in range(count):
        sender.sendto(BAD_TIMESTAMP, UNIT)
        if i % 100 == 99:
            pause = start + (i + 1) / 20000.0 - time.monotonic()
            if pause > 0:
                time.sleep(pause)
    for _ in range(30):
        sender.sendto(PACKAGE_QUERY, UNIT)
        got = reports(sender, 0.5)
        if got:
            print(got, flush=True)
            return
    print(0, flush=True)


def two_senders():
    """Two senders querying every 100 ms for 3 s; prints the reports each got."""
    senders = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(2)]
    received = [0, 0]
    next_at = time.monotonic()
    for _ in range(30):
        for sock in senders:
            sock.sendto(PACKAGE_QUERY, UNIT)
        next_at += 0.1
        while True:
            left = next_at - time.monotonic()
            if left <= 0:
                break
            for sock in select.select(senders, [], [], left)[0]:
                if int.from_bytes(sock.recv(4096)[:4], "big") == PACKAGE_REPORT:
                    received[senders.index(sock)] += 1
    for i, sock in enumerate(senders):
        received[i] += reports(sock, 1.0)
    print(received[0], received[1], flush=True)


def forged():
    """40 bare queries from STRANGER over 4 s, then a while longer; prints the bytes sent and
    the bytes that came back."""
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.bind((STRANGER, 0))
    sent = received = 0
    for _ in range(40):
        sender.sendto(PACKAGE_QUERY, UNIT)
        sent += len(PACKAGE_QUERY)
        end = time.monotonic() + 0.1
        while select.select([sender], [], [], max(0.0, end - time.monotonic()))[0]:
            received += len(sender.recv(4096))
    end = time.monotonic() + 1.0
    while select.select([sender], [], [], max(0.0, end - time.monotonic()))[0]:
        received += len(sender.recv(4096))
    print(sent, received, flush=True)


def report_size():
    """One report to the management peer (a bare query): its size; 0 when none came."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.settimeout(2.0)
    sock.sendto(PACKAGE_QUERY, UNIT)
    try:
        return len(sock.recv(4096))
    except OSError:
        return 0


def padded(size):
    """A query from STRANGER padded to size bytes: prints the reports that came back."""
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.bind((STRANGER, 0))
    sender.sendto(PACKAGE_QUERY + bytes(size - len(PACKAGE_QUERY)), UNIT)
    print(reports(sender, 1.5), flush=True)


def session(port):
    """A logged-in management session to the unit from this namespace's own address."""
    import nms_peer
    peer = nms_peer.Session(UNIT[0], port, user="admin", password="board-admin", timeout=20)
    return peer


def send_times(stamps):
    """Time stamps outside FIPS mode (header 53, the signed 64-bit seconds), in order."""
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for stamp in stamps:
        sender.sendto(struct.pack(">Iq", 53, stamp), UNIT)


def lan_side(mode, *args, session_port=None):
    """The LAN side's mode; with session_port, run while a management session of the LAN
    address is logged in."""
    first = ["--session", str(session_port)] if session_port else []
    out = subprocess.run(["ip", "netns", "exec", test_boot.LAN_NS, sys.executable,
                          os.path.abspath(__file__)] + first + [mode] + [str(a) for a in args],
                         capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        raise AssertionError("the LAN side failed:\n" + out.stderr)
    return [int(word) for word in out.stdout.split()]


def case_timestamp_flood(binary, board):
    with test_boot.Lan(board.source_dir, binary, board) as net:
        program = net.start(binary)
        try:
            console = test_boot.wait_console(board, program)
            # The stack answers before the flood starts.
            if lan_side("--query", session_port=board.mnc_port)[0] < 1:
                raise AssertionError("no package report before the flood")
            before = len(program.output().splitlines())
            seen = len(console.text())
            if lan_side("--flood", session_port=board.mnc_port)[0] < 1:
                raise AssertionError("no package report behind the flood")
            output = program.output().splitlines()[before:]
            # An empty line's prompt comes behind every line the flood sent to the console.
            console.send_line("")
            console.read_until(r"\n> ", start=seen)
            in_console = console.text()[seen:].splitlines()
            logged = [line for line in output if "TimestampMsg" in line]
            if not logged or len(output) > MOST_LINES:
                raise AssertionError("%d lines for %d bad time stamps:\n%s"
                                     % (len(output), FLOOD, "\n".join(output[:60])))
            if len(in_console) > MOST_LINES:
                raise AssertionError("%d console lines for %d bad time stamps:\n%s"
                                     % (len(in_console), FLOOD, "\n".join(in_console[:60])))
            print("bad time stamps: %d sent, %d output lines, %d console lines"
                  % (FLOOD, len(output), len(in_console)))
            console.close()
        finally:
            program.stop()


def case_two_senders(binary, board):
    with test_boot.Lan(board.source_dir, binary, board) as net:
        program = net.start(binary)
        try:
            test_boot.wait_console(board, program).close()
            received = lan_side("--senders", session_port=board.mnc_port)
            # 3 s of queries at a 250 ms response time: about 12 intervals, each answering
            # both senders.
            if min(received) < 8:
                raise AssertionError("reports per sender over 3 s: %r" % received)
            print("reports per sender over 3 s: %r" % received)
        finally:
            program.stop()


def case_forged_source(binary, board):
    with test_boot.Lan(board.source_dir, binary, board) as net:
        program = net.start(binary)
        try:
            test_boot.wait_console(board, program).close()
            test_boot.lan(["ip", "addr", "add", STRANGER + "/24", "dev", test_boot.LAN_PORT])
            sent, received = lan_side("--forged", session_port=board.mnc_port)
            size, = lan_side("--report-size", session_port=board.mnc_port)
            if size < 8:
                raise AssertionError("the management peer got no report")
            if received > sent:
                raise AssertionError("%d bytes sent to a source that sent %d" % (received, sent))
            # Without its session the peer's address is a source like any other.
            alone, = lan_side("--report-size")
            if alone:
                raise AssertionError("a report of %d bytes without a session" % alone)
            # A query that pays for the report (from a fresh window) gets it once.
            paid, = lan_side("--padded", size)
            if paid != 1:
                raise AssertionError("%d reports for a query of the report's size" % paid)
            print("a source without a session: %d bytes sent, %d answered; the management "
                  "peer's report %d bytes" % (sent, received, size))
        finally:
            program.stop()


def case_network_time(binary, board):
    state = board.path("etc/corvane/sorvik/sorvik_state.xml")

    def clock_calls(word):
        return [int(c.split()[1]) for c in board.calls() if c.startswith(word + " ")]

    def wait_calls(word, count):
        return wait_for(lambda: len(clock_calls(word)) >= count and clock_calls(word),
                                  "%d %s calls" % (count, word))

    def saved():
        m = re.search(r"<utc_time>([^<]*)</utc_time>", read_text(state))
        return m.group(1) if m else None

    def utc(seconds):
        return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds))

    def expect(condition, what):
        if not condition:
            raise AssertionError(what)

    with test_boot.Lan(board.source_dir, binary, board) as net:
        program = net.start(binary)
        try:
            console = test_boot.wait_console(board, program)
            out = console.command("date")
            expect("most recently received timestamp: 0, " in out
                   and "time service option: immediately\n" in out, out)
            # Five days ahead: the clock is set to it and the time saved.
            ahead = int(time.time()) + 5 * 86400
            lan_side("--time", ahead)
            expect(wait_calls("settimeofday", 1) == [ahead], board.calls())
            wait_for(lambda: saved() == utc(ahead), "the saved time")
            out = console.command("date")
            expect("most recently received timestamp: %d, " % ahead in out, out)
            # Within the tolerance nothing happens; out of range is refused; an hour later
            # is set but not saved again (within a day of the saved time); two days back is
            # set, said to move the clock backwards, and saved.
            later = ahead + 3600
            back = int(time.time()) - 2 * 86400
            lan_side("--time", int(time.time()) + 3, -5, 2 ** 31, later, back)
            expect(wait_calls("settimeofday", 3) == [ahead, later, back], board.calls())
            program.wait_output("timestamp msg is not valid: timestamp in msg is (-5)")
            program.wait_output("System Time Moves Backwards from ")
            wait_for(lambda: saved() == utc(back), "the time saved again")
            # Gradually: the clock is slewed by the difference instead.
            console.command("start_debug_mode")
            console.command("date gradually")
            expect("time service option: gradually\n" in console.command("date"), "gradually")
            lan_side("--time", int(time.time()) + 600)
            slews = wait_calls("adjtime", 1)
            expect(len(slews) == 1 and abs(slews[0] - 600) <= 30, "slews: %r" % slews)
            # Disabled: nothing is applied until the service is on again.
            console.command("date disable")
            lan_side("--time", int(time.time()) + 7200)
            console.command("date immediately")
            last = int(time.time()) + 3 * 86400
            lan_side("--time", last)
            expect(wait_calls("settimeofday", 4) == [ahead, later, back, last], board.calls())
            expect(len(clock_calls("adjtime")) == 1, board.calls())
            for fault in ("Failed to save time", "Failed to adjust system time"):
                expect(fault not in program.output(), program.output())
            console.close()
        finally:
            program.stop()


def main():
    peer = None
    if sys.argv[1] == "--session":
        peer = session(int(sys.argv[2]))
        del sys.argv[1:3]
    try:
        if sys.argv[1] == "--time":
            return send_times(int(a) for a in sys.argv[2:])
        if sys.argv[1:] == ["--flood"]:
            return flood(FLOOD)
        if sys.argv[1:] == ["--query"]:
            return flood(0)
        if sys.argv[1:] == ["--senders"]:
            return two_senders()
        if sys.argv[1:] == ["--forged"]:
            return forged()
        if sys.argv[1:] == ["--report-size"]:
            return print(report_size(), flush=True)
        if sys.argv[1] == "--padded":
            return padded(int(sys.argv[2]))
    finally:
        if peer:
            peer.close()
    test_boot.run_boot_case(globals())


if __name__ == "__main__":
    main()
