#!/usr/bin/env python3
"""The external-device monitor of the TDMA remote on the simulated board's LAN: the board in
a network namespace on "ixp1", the LAN namespace at the other end (tools/board-net) holding
the two watched devices 192.168.0.10 and 192.168.0.15 and the NMS 192.168.0.2, where a socat
listener on UDP port 2860 receives the type-126 status reports. tshark on the LAN checks the
echo requests: from the [ETH0_1] address, TTL 255, don't fragment, identifier 0, sequence
numbers base + slot.

Runs as root with tshark and socat; skipped otherwise (exit 77, a failure under CI).
usage: test_external_devices.py SORVIK_BINARY SOURCE_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the source tree clean
from sorvik_harness import ADMIN, Board, Program, RawConsole, wait_for, skip  # noqa: E402

PREFIX = "t57"
BOARD_NS = PREFIX + "b"
LAN_NS = PREFIX + "l"
LAN_PORT = PREFIX + "l0"
HOSTS = ("192.168.0.10", "192.168.0.15")


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def lan(*command):
    return subprocess.run(["ip", "netns", "exec", LAN_NS] + list(command), capture_output=True,
                          text=True)


def reports(path):
    """The host status of each type-126 datagram socat wrote (16 bytes each: header word,
    message id, DID, status), consecutive repeats (the broadcast copy) folded."""
    with open(path, "rb") as f:
        data = f.read()
    statuses = []
    for at in range(0, len(data) - 15, 16):
        header, message_id, _, status = struct.unpack("!IIII", data[at:at + 16])
        if header & 0xFFFF == 126 and message_id == 126:
            if not statuses or statuses[-1] != status:
                statuses.append(status)
    return statuses


def run(sorvik, source_dir):
    for tool in ("tshark", "socat"):
        if not shutil.which(tool):
            skip("no %s" % tool)
    board = Board(source_dir, boot=True)
    net = os.path.join(source_dir, "tools", "board-net")
    relay = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(sorvik))), "sim",
                         "vlanrelay", "sim_vlan_relay")
    capture = board.path("tmp/lan.pcap")
    received = board.path("tmp/nms.bin")
    procs = []
    program = None
    try:
        with open(board.options) as f:
            text = f.read()
        text = text.replace("modem_type = Boot", "modem_type = Remote\nproduct_mode = dvbs2")
        text = text.replace("server_ip = 127.0.0.1", "server_ip = 192.168.0.2")
        with open(os.path.join(HERE, "external", "remote.opt")) as f:
            extra = f.read()
        extra = extra[extra.index("[ETH0_1]"):extra.index("[NMS]")]
        with open(board.options, "w") as f:
            f.write(text + "\n" + extra)

        subprocess.run([net, "down", PREFIX], check=False, capture_output=True)
        subprocess.run([net, "up", PREFIX, relay], check=True)
        for host in HOSTS:
            subprocess.run(["ip", "-n", LAN_NS, "addr", "add", host + "/24", "dev", LAN_PORT],
                           check=True)
        procs.append(subprocess.Popen(
            ["ip", "netns", "exec", LAN_NS, "tshark", "-q", "-i", LAN_PORT, "-w", capture],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: os.path.exists(capture) and os.path.getsize(capture) > 0,
                 "the capture to start")
        out = open(received, "wb")
        procs.append(subprocess.Popen(
            ["ip", "netns", "exec", LAN_NS, "socat", "-u", "UDP-RECV:2860,reuseaddr", "-"],
            stdout=out, stderr=subprocess.DEVNULL))
        program = Program("/usr/sbin/ip", board,
                          args=("netns", "exec", BOARD_NS, os.path.abspath(sorvik), "debug"))
        wait_for(lambda: 0x21 in reports(received), "a report with both devices",
                 timeout=40)
        expect(reports(received)[0] == 0, "the first report is not the forced 0: %r"
               % reports(received))
        subprocess.run(["ip", "-n", LAN_NS, "addr", "del", HOSTS[1] + "/24", "dev", LAN_PORT],
                       check=True)
        wait_for(lambda: reports(received)[-1] == 0x01, "the report without 192.168.0.15",
                 timeout=20)
        # Nothing but the three states of the two devices is ever reported.
        expect(set(reports(received)) <= {0, 0x01, 0x20, 0x21}, "reports %r" % reports(received))

        procs[0].terminate()
        procs[0].wait()
        fields = subprocess.run(
            ["tshark", "-r", capture, "-Y", "icmp.type == 8", "-T", "fields", "-e", "ip.src",
             "-e", "ip.dst", "-e", "ip.ttl", "-e", "ip.flags.df", "-e", "icmp.ident",
             "-e", "icmp.seq"], capture_output=True, text=True).stdout.split("\n")
        requests = [line.split("\t") for line in fields if line]
        expect(requests, "no echo requests on the LAN")
        seqs = {}
        for src, dst, ttl, df, ident, seq in requests:
            expect(src == "192.168.0.1" and ttl == "255" and df in ("1", "True") and
                   ident in ("0", "0,0") and dst in HOSTS, "request %r" % [src, dst, ttl, df,
                                                                           ident, seq])
            seqs.setdefault(dst, []).append(int(seq.split(",")[0]))
        expect(seqs[HOSTS[0]][0] == 100 and seqs[HOSTS[1]][0] == 105,
               "first sequence numbers %r" % seqs)
        print("external devices: passed")
    except AssertionError:
        if program:
            print(program.output()[-3000:])
        print("reports:", reports(received))
        print(subprocess.run(["tshark", "-r", capture], capture_output=True,
                             text=True).stdout[-3000:])
        raise
    finally:
        if program:
            program.stop()
        for proc in procs:
            if proc.poll() is None:
                proc.terminate()
                proc.wait()
        subprocess.run([net, "down", PREFIX], check=False, capture_output=True)
        board.remove()


if __name__ == "__main__":
    run(sys.argv[1], sys.argv[2])
