#!/usr/bin/env python3
"""One end of a traffic check, run inside a network namespace by test_remote_traffic.py:

  udp-sink PORT            prints "got SIZE" for each datagram whose bytes are pattern(SIZE),
                           "bad SIZE" for any other; runs until killed
  udp-send HOST PORT RATE SIZE..   sends one datagram of pattern(SIZE) for each SIZE, at
                           most RATE bytes a second (IP and UDP headers counted)
  tcp-sink PORT            takes one connection, prints "gap MS" (the longest wait between
                           two reads after the first) and "tcp BYTES SHA256" at its end
  tcp-source HOST PORT BYTES [RATE]   sends BYTES bytes of a fixed pseudo-random stream
                           (paced at RATE bytes a second when given), prints "tcp BYTES SHA256"
  echo-capture IFACE       prints "echo SIZE ok" for each ICMP echo request arriving on
                           IFACE with a right checksum and the data ping -p fills in (the
                           two-byte pattern "SIZE&255, 5a" after the 16-byte time stamp),
                           "echo SIZE bad" for any other; runs until killed
"""
import hashlib
import random
import socket
import struct
import sys
import time


def pattern(size):
    return bytes((size * 7 + i * 13) & 0xFF for i in range(size))


def udp_sink(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    s.bind(("0.0.0.0", port))
    print("ready", flush=True)
    while True:
        data = s.recv(65536)
        print("%s %d" % ("got" if data == pattern(len(data)) else "bad", len(data)), flush=True)


def udp_send(host, port, rate, sizes):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    start = time.monotonic()
    sent = 0
    for size in sizes:
        s.sendto(pattern(size), (host, port))
        sent += size + 28
        ahead = sent / rate - (time.monotonic() - start)
        if ahead > 0:
            time.sleep(ahead)  # pacing at the given rate, not a wait for an event


def tcp_sink(port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", port))
    s.listen(1)
    print("ready", flush=True)
    conn, _ = s.accept()
    digest = hashlib.sha256()
    total = 0
    last = gap = None
    while True:
        data = conn.recv(65536)
        now = time.monotonic()
        if not data:
            break
        if last is not None:
            gap = max(gap or 0, now - last)
        last = now
        digest.update(data)
        total += len(data)
    print("gap %d" % ((gap or 0) * 1000), flush=True)
    print("tcp %d %s" % (total, digest.hexdigest()), flush=True)


def tcp_source(host, port, count, rate=None):
    data = random.Random(count).randbytes(count)
    s = socket.create_connection((host, port), timeout=120)
    if rate:
        # The kernel's TCP pacing (SO_MAX_PACING_RATE, 47 on Linux) keeps the flow below it.
        s.setsockopt(socket.SOL_SOCKET, getattr(socket, "SO_MAX_PACING_RATE", 47), rate)
    s.sendall(data)
    s.shutdown(socket.SHUT_WR)
    s.recv(1)  # the far end closes once it has read everything
    print("tcp %d %s" % (count, hashlib.sha256(data).hexdigest()), flush=True)


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total


def echo_capture(iface):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(0x0800))
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    s.bind((iface, 0x0800))
    print("ready", flush=True)
    while True:
        ip, address = s.recvfrom(65536)
        if address[2] == socket.PACKET_OUTGOING or len(ip) < 28 or ip[9] != 1:
            continue
        icmp = ip[(ip[0] & 0xF) * 4:struct.unpack("!H", ip[2:4])[0]]
        if icmp[0] != 8:
            continue
        data = icmp[8:]
        fill = bytes((len(data) & 0xFF, 0x5A)) * (len(data) // 2 + 1)
        good = checksum(icmp) == 0xFFFF and data[16:] == fill[16:len(data)]
        print("echo %d %s" % (len(data), "ok" if good else "bad"), flush=True)


def main(argv):
    what = argv[0]
    if what == "udp-sink":
        udp_sink(int(argv[1]))
    elif what == "udp-send":
        udp_send(argv[1], int(argv[2]), float(argv[3]), [int(a) for a in argv[4:]])
    elif what == "tcp-sink":
        tcp_sink(int(argv[1]))
    elif what == "tcp-source":
        tcp_source(argv[1], int(argv[2]), int(argv[3]), *(int(a) for a in argv[4:5]))
    elif what == "echo-capture":
        echo_capture(argv[1])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
