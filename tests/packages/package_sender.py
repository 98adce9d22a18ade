#!/usr/bin/env python3
"""A package sender of the session protocol over UDP (tests only): announces a container to
the units its targets name, sends it in pieces and ends the session; prints each reply in
hexadecimal. A resend request (type 32) is answered once for each offset it asks for: the
pieces from there, then the end again.

usage: package_sender.py FILE ADDRESS PORT CREDENTIAL [SESSION] [--reset]
                         [--target ADDRESS/MASK]... [--drop INDEX] [--stop INDEX]
                         [--capture FILE]
       package_sender.py --raw LENGTH ADDRESS PORT    (one datagram of LENGTH zero bytes)

ADDRESS may be a multicast group (sent with a TTL of 8). Without --target the announce names
every unit ({0.0.0.0, 0.0.0.0}). --drop leaves out piece INDEX (from 0) until it is asked for.
--stop sends the pieces before INDEX and then nothing more: a sender gone mid-session.
--capture appends each datagram sent to FILE as a line of hexadecimal (package_wire.py).
"""

import socket
import struct
import sys

PIECE = 1000
WAIT = 10.0  # seconds of silence that end the replies of a session that does not complete


def checksum(data, seed=0):
    """The ones' complement sum (not complemented) of big-endian words from seed."""
    total = seed
    for i in range(0, len(data), 2):
        word = data[i] << 8 | (data[i + 1] if i + 1 < len(data) else 0)
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return total


def seal(message, words):
    message = bytearray(message)
    message[2:4] = b"\0\0"
    seed = (~checksum(message[:4 * words])) & 0xFFFF or 0xFFFF
    message[2:4] = struct.pack(">H", seed)
    return bytes(message)


def target(text):
    address, _, mask = text.partition("/")
    return socket.inet_aton(address) + socket.inet_aton(mask or "255.255.255.255")


def main():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 8)
    sock.settimeout(WAIT)
    if sys.argv[1] == "--raw":
        sock.sendto(bytes(int(sys.argv[2])), (sys.argv[3], int(sys.argv[4])))
        return
    args, targets, drop, stop, capture = [], [], None, None, None
    words = iter(sys.argv[1:])
    for word in words:
        if word == "--capture":
            capture = next(words)
        elif word == "--target":
            targets.append(target(next(words)))
        elif word == "--drop":
            drop = int(next(words)) * PIECE
        elif word == "--stop":
            stop = int(next(words)) * PIECE
        else:
            args.append(word)
    def sendto(data, to):
        if capture:
            with open(capture, "a") as f:
                f.write(data.hex() + "\n")
        sock.sendto(data, to)

    path, address, port, credential = args[0], args[1], int(args[2]), int(args[3])
    session = int(args[4]) if len(args) > 4 and args[4] != "--reset" else 1
    end_type = 8 if "--reset" in args else 4
    targets = targets or [bytes(8)]
    with open(path, "rb") as f:
        data = f.read()
    seed = (~checksum(data)) & 0xFFFF or 0xFFFF
    name = b"package.pkg"
    announce = struct.pack(">BBHIHHIBBH", 0x25, 1, 0, credential, session, seed, len(data), 0,
                           len(name), len(targets)) + b"".join(targets) + name + b"\0"
    destination = (address, port)

    def send_from(start, skip=None):
        for offset in range(start, len(data), PIECE):
            if offset == skip:
                continue
            piece = data[offset:offset + PIECE]
            sendto(seal(struct.pack(">BBHHHI", 0x23, 2, 0, session, len(piece), offset) +
                             piece, 3), destination)
        sendto(seal(struct.pack(">BBHHH", 0x22, end_type, 0, session, 0), 2), destination)

    sendto(seal(announce, 5), destination)
    if stop is not None:
        for offset in range(0, min(stop, len(data)), PIECE):
            piece = data[offset:offset + PIECE]
            sendto(seal(struct.pack(">BBHHHI", 0x23, 2, 0, session, len(piece), offset) +
                             piece, 3), destination)
        return
    send_from(0, drop)
    resent = set()
    try:
        while True:
            reply, _ = sock.recvfrom(2048)
            print(reply.hex(), flush=True)
            if reply[:2] == b"\x22\x10":  # the session's completion: nothing follows it
                break
            if len(reply) >= 12 and reply[1] == 32 and reply[4:6] == struct.pack(">H", session):
                offset = struct.unpack(">I", reply[8:12])[0]
                if offset not in resent:
                    resent.add(offset)
                    send_from(offset)
    except socket.timeout:
        pass


if __name__ == "__main__":
    main()
