#!/usr/bin/env python3
"""A package sender of the session protocol over UDP (tests only): announces a container to
every unit, sends it in pieces and ends the session; prints each reply in hexadecimal.

usage: package_sender.py FILE ADDRESS PORT CREDENTIAL [SESSION] [--reset]
       package_sender.py --raw LENGTH ADDRESS PORT    (one datagram of LENGTH zero bytes)
"""

import socket
import struct
import sys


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


def main():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.settimeout(3)
    if sys.argv[1] == "--raw":
        sock.sendto(bytes(int(sys.argv[2])), (sys.argv[3], int(sys.argv[4])))
        return
    path, address, port, credential = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    session = int(sys.argv[5]) if len(sys.argv) > 5 and sys.argv[5] != "--reset" else 1
    end_type = 8 if "--reset" in sys.argv else 4
    with open(path, "rb") as f:
        data = f.read()
    seed = (~checksum(data)) & 0xFFFF or 0xFFFF
    name = b"package.pkg"
    announce = struct.pack(">BBHIHHIBBH", 0x25, 1, 0, credential, session, seed, len(data), 0,
                           len(name), 1) + struct.pack(">II", 0, 0) + name + b"\0"
    destination = (address, port)
    sock.sendto(seal(announce, 5), destination)
    for offset in range(0, len(data), 1000):
        piece = data[offset:offset + 1000]
        sock.sendto(seal(struct.pack(">BBHHHI", 0x23, 2, 0, session, len(piece), offset) + piece,
                         3), destination)
    sock.sendto(seal(struct.pack(">BBHHH", 0x22, end_type, 0, session, 0), 2), destination)
    try:
        while True:
            reply, _ = sock.recvfrom(2048)
            print(reply.hex())
    except socket.timeout:
        pass


if __name__ == "__main__":
    main()
