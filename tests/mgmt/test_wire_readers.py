#!/usr/bin/env python3
"""The readers of the management channel (mgmt_wire.py), the certificate messages
(remote/certified.py), the package container (packages/package_wire.py) and the beam map
exchange (mobility/map_wire.py) against the formats' own examples, and what each refuses.

usage: test_wire_readers.py
"""
import os
import struct
import subprocess
import sys
import tempfile
import hashlib

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
for folder in ("remote", "packages", "mobility"):
    sys.path.insert(0, os.path.join(TESTS, folder))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean

import certified  # noqa: E402
import map_wire  # noqa: E402
import mgmt_wire  # noqa: E402
import package_wire  # noqa: E402

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)


def refuses(reader, data, error, what):
    try:
        reader(data)
    except error:
        return
    FAILURES.append("%s: taken" % what)


def words(*values):
    return b"".join(struct.pack(">I", v & 0xFFFFFFFF) for v in values)


def string(text):
    raw = text.encode()
    return struct.pack(">I", len(raw)) + raw + b"\0" * (-len(raw) % 4)


def fixed(text, width):
    return text.encode() + b"\0" + b"\xff" * (width - len(text) - 1)


def modem_params():
    """The constructor's record, the fields it leaves unset 0."""
    values = [0] * 27
    for number, value in ((6, 1325000000), (8, 11500000), (9, 2), (10, 1), (16, 1325000000),
                          (17, -100), (18, 11500000), (19, 1), (20, 1)):
        values[number - 1] = value
    return words(1, *values)


def tray(version=1):
    body = struct.pack(">HH", version, 75) + words(*[0] * 18) + fixed("", 32) + words(0, 0, 0)
    body += words(*[0] * (55 + 36)) + modem_params() + words(*[0] * 17)
    if version == 1:
        body += words(0, 0, 0, 0, 0)
    body += words(0, 0, 0x4479C000, 256, 256, 0, 0, 0) + fixed("P-1", 16) + fixed("41234", 12)
    return body


def nrd(version, block_size):
    block = bytearray(block_size)
    struct.pack_into(">hh", block, 4, 1234, -50)
    struct.pack_into(">I", block, 38 if version == 3 else 36, 0x1C0)
    return struct.pack(">HH", version, 110) + words(77) + bytes(block)


def management():
    d = mgmt_wire.decode
    check(d(words(13, 0)) == {"type": 13, "version": 0, "challenge": 0}, "13")
    check(len(words(14) + string("admin") + string("")) == 20 and
          d(words(14) + string("admin") + string(""))["user"] == "admin", "14")
    check(d(words(9999) + string("TCP KEEPALIVE"))["text"] == "TCP KEEPALIVE", "9999")
    p = d(modem_params())["params"]
    check(len(modem_params()) == 112 and p["tx_power"] == -100 and p["rx_freq"] == 0x4EF9E540 and
          p["rx_bitrate"] == 0x00AF79E0, "1: %s" % p)
    refuses(d, modem_params()[:108], mgmt_wire.WireError, "1 of 108 bytes")
    check(d(bytes.fromhex("0000001100000001"))["result"] is True, "17")
    v1 = bytes.fromhex("000100190000000161000000000000033" "12e32")
    check(len(v1) == 19 and d(v1)["text"] == "a" and d(v1)["software"] == "1.2", "25 v1")
    check("software" not in d(words(25) + string("a")), "25 v0")
    check(d(bytes.fromhex("0000001a00000003"))["status"] == 3, "26")
    unsupported = d(words(114, 0, 1, 11, 7, 0, 0))
    check(unsupported["status"] == 1 and unsupported["entries"] == [], "114 status 1")
    entry = d(words(114, 0, 0, 48, 7, 0, 1) + string("x") + words(1) +
              bytes.fromhex("3ff8000000000000"))
    check(entry["entries"] == [("x", 1, 1.5)], "114 double: %s" % entry["entries"])
    refuses(d, words(397), mgmt_wire.WireError, "397 without its count")
    check(d(words(397, 2, 30, 1, 74, 0))["status"] == [(30, True), (74, False)], "397")
    check(d(words(113, 0, 0, 48, 0, 0x5151, 0, 1, 0))["correlation"] == 0x5151, "113 order")
    for version, size, total in ((3, 72, 80), (2, 100, 108), (0, 64, 72)):
        m = d(nrd(version, size))
        check(len(nrd(version, size)) == total and m["snr"] == 12.34 and m["rx_composite"] == -0.5
              and m["flags"] == 0x1C0 and m["did"] == 77, "110 v%d: %s" % (version, m))
    report = d(tray())
    check(len(tray()) == 744 and tray()[:4] == bytes.fromhex("0001004b") and
          report["params_at"] == 484 and report["cell1"] == 256 and report["beam_value"] == 999.0,
          "75: %d bytes %s" % (len(tray()), report))
    check(len(tray(0)) == 724 and "leds" not in d(tray(0)), "75 v0")
    xml = words(914, 0, 3, 3) + b"abc"
    check(len(xml) == 19 and d(xml)["text"] == "abc", "914 kept as text")
    # Refusals: a bool of 2, string filling, a byte left over, an unknown type, a wrong
    # version, a too wide 16-bit word.
    for data, what in ((words(16, 2), "bool 2"), (words(14, 1) + b"a\0\0\1" + string(""),
                                                 "filling"),
                       (words(16, 1) + b"\0", "a byte left over"), (words(181), "type 181"),
                       (words(0x10010, 1), "version 1 of 16")):
        refuses(d, data, mgmt_wire.WireError, what)
    bad = bytearray(modem_params())
    bad[4 * 17:4 * 18] = words(0x8000)
    refuses(d, bytes(bad), mgmt_wire.WireError, "1 with a transmit power of 0x8000")
    # Frames.
    check(mgmt_wire.split_stream(words(12) + words(13, 0, 0)) == [words(13, 0, 0)], "a frame")
    for data, what in ((words(0xFFFFFFFF), "length -1"), (words(2) + b"ab", "a 2-byte body"),
                       (words(8) + words(13), "a cut frame"), (b"\0\0", "a cut length")):
        refuses(mgmt_wire.split_stream, data, mgmt_wire.WireError, what)
    # The conversation: answers in order, echoes held.
    request = d(words(113, 0, 0, 48, 0, 9, 0, 0, 0))
    answer = d(words(114, 0, 0, 48, 8, 0, 0))
    try:
        mgmt_wire.conversation([d(words(14) + string("a") + string("b")), request],
                               [d(words(13, 0)), d(words(16, 1)), answer])
        FAILURES.append("a 114 with another correlation taken")
    except mgmt_wire.WireError:
        pass


def openssl(*args, data=None):
    return subprocess.run(["openssl"] + list(args), input=data, capture_output=True,
                          check=True).stdout


def certificates():
    d = certified.decode_ca
    hello = words(950, 3, 0x1234, 0)
    check(len(hello) == 16 and d(hello)["kind_name"] == "CA_HELLO", "CA_HELLO")
    check(set(d(words(950, 99, 5, 1))) == {"type", "version", "kind", "kind_name", "request",
                                          "flags"}, "kind 99")
    empty = d(words(950, 0, 1, 1) + string("ca") + words(3) + string(""))
    check(empty["body"] == "" and empty["value1"] == 3, "an empty CA_TRUSTED_CERT")
    pairs = words(950, 4, 2, 11) + b"".join(string(n) + words(v) for n, v in
                                            (("t", 1), ("u", 2), ("c", 3), ("l", -1)))
    check(d(pairs)["pairs"] == [("t", 1), ("u", 2), ("c", 3), ("l", -1)], "CA_HELLO_RSP")
    refuses(d, words(950, 0, 1, 1) + words(8) + b"abc", certified.DecodeError,
            "a CA message ending inside a string")
    refuses(d, words(950, 0x100, 1, 1), certified.DecodeError, "a kind of 0x100")
    # A network key signed as a FIPS hub signs it, with a key made here.
    with tempfile.TemporaryDirectory() as work:
        key = os.path.join(work, "key.pem")
        openssl("genrsa", "-out", key, "2048")
        der = openssl("req", "-x509", "-new", "-key", key, "-subj", "/CN=test hub", "-days", "1",
                      "-outform", "DER")
        timestamp, text = 1767225600, "net-key-1"
        digest = hashlib.sha1(struct.pack(">q", timestamp) + text.encode()).digest()
        signature = openssl("pkeyutl", "-sign", "-inkey", key, "-pkeyopt",
                            "rsa_padding_mode:pkcs1", data=digest)
        modulus = int(openssl("rsa", "-in", key, "-noout", "-modulus").decode().split("=")[1], 16)
    body = (words(254) + string("CORVANE_SIG_RSA_SHA1") + words(len(signature)) + signature + der +
            struct.pack(">q", timestamp) + string(text))
    m = certified.decode_certified(body)
    check(m["certificate"] == der and m["key"] == text and m["timestamp"] == timestamp and
          certified.verify(m, modulus), "a signed 254")
    m["key"] = "net-key-2"
    check(not certified.verify(m, modulus), "a 254 whose key was altered verified")
    refuses(certified.decode_certified, words(254) + struct.pack(">q", timestamp) + string(text),
            certified.DecodeError, "a 254 without its signature record and certificate")
    refuses(certified.decode_certified, body + b"\0\0\0\0", certified.DecodeError,
            "a 254 with a word left over")


def packages():
    check(package_wire.ones_sum(b"abc") == 0xC462 and
          package_wire.ones_sum(b"abc", 0x3B9D) == 0xFFFF, "the checksum of abc")
    check(package_wire.read_container(bytes.fromhex("1100eeff")) == [], "the empty package")

    def object_header(name, data, seed):
        return struct.pack(">IIIIHBB", len(data), len(data), 0, 0, seed, len(name), 0) + name

    two = (bytes.fromhex("1102eefd") + object_header(b"a", b"abc", 0x3B9D) +
           object_header(b"b", b"", 0xFFFF) + b"abc")
    got = package_wire.read_container(two)
    check([(o["name"], o["data"]) for o in got] == [("a", b"abc"), ("b", b"")], "two objects")
    for data, what in ((b"\x12" + two[1:], "a wrong magic"), (two[:2] + b"\xee\xfe" + two[4:],
                                                             "a wrong header checksum"),
                       (two[:-1], "a cut container"), (two + b"\0", "a byte after the data"),
                       (two.replace(b"\x3b\x9d", b"\x3b\x9e"), "a wrong data checksum")):
        refuses(package_wire.read_container, data, package_wire.ContainerError, what)


def beam_map():
    check(map_wire.expected_request(90000, 0, 10000, 10000) == (175000, 180000, 0, 359999),
          "the request at 90 N")
    check(map_wire.decode_request(b"MAP_V2") == {"version": 2}, "MAP_V2")
    check(map_wire.decode_request(b"MAP: 10000 175000 180000 0 359999 ")["bounds"] ==
          (175000, 180000, 0, 359999), "a request")
    check(map_wire.decode_answer(b"map\0") == b"map", "an answer")
    for reader, data, what in ((map_wire.decode_answer, b"map", "an answer without its NUL"),
                               (map_wire.decode_answer, b"m\0ap\0", "a NUL inside the map"),
                               (map_wire.decode_thanks, b"THANKS\n", "thanks without a NUL"),
                               (map_wire.decode_request, b"MAP: 10000 5 4 0 1 ",
                                "bounds out of order"),
                               (map_wire.decode_request, b"MAP: 10000 1 2 3 ", "three bounds")):
        refuses(reader, data, map_wire.MapWireError, what)


def main():
    management()
    certificates()
    packages()
    beam_map()
    for failure in FAILURES:
        print("FAILED:", failure)
    print("wire readers: %s" % ("passed" if not FAILURES else "%d failed" % len(FAILURES)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
