#!/usr/bin/env python3
"""The recovery stack of a remote on the simulated board, in a network namespace of its own
(t44rec) because it sets up the own-host tunnel: the recovery console, the FPGA load script,
the tunnel with the [SAT0_1] address, a hub control frame on rx1 reaching a UDP listener on
the own host through the recovery receive chain, a broadcast frame dropped and counted, the
heartbeat, the hub's over-the-air reset orders (one for another unit, ignored; one for this
unit, which reboots it through the board's reboot stand-in), and the exit status after
SIGTERM.

usage: test_recovery.py SORVIK_BINARY HUBSIM_BINARY SOURCE_DIR
"""

import os
import re
import signal
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the source tree clean

from sorvik_harness import ADMIN, Board, Program, RawConsole  # noqa: E402

NAMESPACE = "t44rec"
OPTIONS = """
[OPTIONS_FILE]
modem_type = Remote
product_mode = dvbs2

[cause_problems]
allow_invalid_config = 1

[SAT0_1]
address = 10.20.0.1
netmask = 255.255.255.0
"""
PORT = 5555
HEARTBEAT = "var/run/corvane/sorvik.heartbeat"


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def udp_datagram(source, destination, port, payload):
    """An IPv4/UDP datagram with both checksums."""
    src = bytes(int(x) for x in source.split("."))
    dst = bytes(int(x) for x in destination.split("."))
    udp = struct.pack("!HHHH", 40000, port, 8 + len(payload), 0) + payload
    pseudo = src + dst + struct.pack("!BBH", 0, 17, len(udp))
    udp = udp[:6] + struct.pack("!H", checksum(pseudo + udp) or 0xFFFF) + udp[8:]
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 1, 0, 64, 17, 0, src, dst)
    header = header[:10] + struct.pack("!H", checksum(header)) + header[12:]
    return header + udp


def wait_for(predicate, what, timeout=10.0):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def inner(sorvik, hubsim, source_dir):
    board = Board(source_dir)
    program = listener = hub = None
    try:
        with open(board.options, "a") as f:
            f.write(OPTIONS)
        program = Program(sorvik, board, ("debug", "recovery"))
        program.wait_listening()
        console = RawConsole(board.port)
        console.login(ADMIN)
        expect("\n[RecoveryStack] admin@telnet:" in console.text(),
               "not the recovery stack's console:\n" + console.text())
        log = program.output()
        expect("Recovery Mode Enterred\n" in log and "InTransecMode = No\n" in log, log)
        calls = "\n".join(board.calls())
        expect("load_fpgas_remote.sh nomesh 0 0 0 0 ss_disable tx_ss_disable dvbs2 1 x "
               "corvane_tdma" in calls, "no FPGA load script call in:\n" + calls)
        state = console.command("remotestate")
        expect(state.startswith("Current RecoveryOOB State:-\n"), state)

        addresses = subprocess.run(["ip", "-o", "addr", "show", "tun0"], capture_output=True,
                                   text=True).stdout
        expect("inet 10.20.0.1/24" in addresses, addresses)
        link = subprocess.run(["ip", "link", "show", "tun0"], capture_output=True, text=True)
        expect(",UP" in link.stdout, link.stdout)

        listener = subprocess.Popen(["socat", "-u", "UDP4-RECV:%d,bind=10.20.0.1" % PORT,
                                     "STDOUT"], stdout=subprocess.PIPE)
        time.sleep(0.3)
        hub = subprocess.Popen([hubsim, "--root", board.dir, "--wait", "10"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        expect(hub.stdout.readline().strip() == "connected", "hubsim did not connect")
        payload = b"t44 recovery datagram"
        frame = bytes([0x7F, 0xFD, 0xC1, 0, 0, 0, 0, 1]) + udp_datagram("10.20.0.2", "10.20.0.1",
                                                                          PORT, payload)
        broadcast = bytes([0x7F, 0xFF]) + frame[2:]
        hub.stdin.write("deliver /dev/fpga-rx1 %s\n" % frame.hex())
        hub.stdin.write("deliver /dev/fpga-rx1 %s\n" % broadcast.hex())
        hub.stdin.flush()
        received = listener.stdout.read(len(payload))
        expect(received == payload, "the listener got %r" % received)
        stats = console.command("oob stats")
        expect("rx_packets" in stats and "rx_dropped" in stats, stats)

        def counters():
            return {line.split()[0]: line.split()[-1] for line in console.command("oob stats")
                    .splitlines() if line.strip() and len(line.split()) > 1}
        # The broadcast copy comes after the datagram the listener got: its drop is counted
        # once the program has read it.
        wait_for(lambda: counters().get("rx_dropped") != "0", "the broadcast frame counted")
        lines = counters()
        expect(lines.get("rx_packets") == "1" and lines.get("rx_dropped") == "1",
               "oob stats:\n%s" % lines)

        with open(board.path(HEARTBEAT)) as f:
            heartbeat = f.read()
        expect(heartbeat == "1", "heartbeat %r" % heartbeat)

        # The hub's reset orders (309) in broadcast frames: counted as dropped; only the one
        # naming this unit's DID reports itself and reboots the unit.
        did = int(re.search(r"\b(\d{5,})\b", console.command("DID")).group(1))
        for target, dropped in ((did + 1, "2"), (did, "3")):
            order = struct.pack(">HI", 0x7FFF, 0) + struct.pack(">Ii", 309, target)
            hub.stdin.write("deliver /dev/fpga-rx1 %s\n" % order.hex())
            hub.stdin.flush()
            wait_for(lambda: re.search(r"(?m)^\s*rx_dropped\D+%s$" % dropped,
                                       console.command("oob stats")), "the reset order")
            acted = "Resetting Modem (OTA Command)" in program.output()
            expect(acted == (target == did), "the reset order for DID %d: acted %s, DID %d" %
                   (target, acted, did))
        wait_for(lambda: "reboot" in board.calls(), "the reboot", timeout=15)
        console.close()
        os.kill(program.proc.pid, signal.SIGTERM)
        status = program.wait()
        expect(status == 1, "exit status %d" % status)
        print("recovery stack: passed")
    finally:
        for proc in (hub, listener):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
        if program:
            program.stop()
        board.remove()


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--inner":
        inner(*sys.argv[2:])
        return 0
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    subprocess.run(["ip", "netns", "del", NAMESPACE], stderr=subprocess.DEVNULL)
    subprocess.run(["ip", "netns", "add", NAMESPACE], check=True)
    try:
        subprocess.run(["ip", "-n", NAMESPACE, "link", "set", "lo", "up"], check=True)
        return subprocess.run(["ip", "netns", "exec", NAMESPACE, sys.executable,
                               os.path.abspath(__file__), "--inner"] + sys.argv[1:]).returncode
    finally:
        subprocess.run(["ip", "netns", "del", NAMESPACE])


if __name__ == "__main__":
    sys.exit(main())
