#!/usr/bin/env python3
"""The independent frame reader (linkframes.py) on captures laid out by hand from the formats,
neighbouring fields given values of their own so that a swapped, shifted or wrongly sized field
reads wrong; and on the bytes it must refuse (an unknown side channel or frame class, bytes
left over, fill that is not zero, a SAR packet with a hole, a key roll signed by someone else).
usage: test_linkframes.py
"""
import hashlib
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
import linkframes  # noqa: E402
from downstream import DecodeError  # noqa: E402

HDLC = 0x123
BURST = 98  # a TDMA slot's bytes after the demand word


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def words(*values):
    return b"".join(struct.pack(">i" if v < 0 else ">I", v) for v in values)


def header(control, address=HDLC):
    return struct.pack(">HI", 0x8000 | address, control)


def down(frame):
    return "/dev/fpga-rx1 %s\n" % frame.hex()


def up_scpc(frame, demand=0):
    raw = struct.pack(">I", len(frame) + 8) + bytes(6) + struct.pack(">H", demand) + frame
    return "up scpc /dev/scpc-tx %s\n" % raw.hex()


def up_tdma(frame, demand=0, run=0):
    assert len(frame) <= BURST
    raw = struct.pack(">I", run) + bytes(6) + struct.pack(">H", demand) + frame.ljust(BURST, b"\0")
    return "up tdma /dev/fpga-tx %s\n" % raw.hex()


def ipv4(payload=b"pattern!", protocol=17, source=b"\x0a\x3a\x00\x01", dest=b"\xc0\xa8\x00\x02"):
    head = bytearray(struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), 0x1234, 0, 64,
                                 protocol, 0, source, dest))
    total = sum(struct.unpack(">10H", bytes(head)))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    head[10:12] = struct.pack(">H", ~total & 0xFFFF)
    return bytes(head) + payload


PREFIXED = b"\x00\x01\x08\x00" + ipv4()


def sar(payload, queue=1, packet=5, segment=60):
    """A message as oobc frames: the 2-byte length, then SAR segments of segment bytes."""
    data = struct.pack(">H", len(payload)) + payload
    pieces = [data[i:i + segment] for i in range(0, len(data), segment)]
    return [header(0x7FE00000) + struct.pack(">H", queue << 10 | packet << 7 | i << 1 |
                                             (i == len(pieces) - 1)) + piece
            for i, piece in enumerate(pieces)]


def read(text, stack="scpc", encrypted=False, keys=None):
    return linkframes.decode_capture(text, stack, BURST, encrypted, keys)


def refused(text, needle, stack="scpc", encrypted=False):
    try:
        read(text, stack, encrypted)
    except DecodeError as e:
        expect(needle in str(e), "refused for %r, not %r" % (str(e), needle))
        return
    raise AssertionError("not refused (%s): %s" % (needle, text[:80]))


def check_link_frames():
    srej = header(0xB0008064)[:6] + b"\x03" + bytes.fromhex("b00000c8") + b"\x07" + \
        b"\x90" + bytes(4)
    expect(len(srej) == 17, "the SREJ is 17 bytes")
    text = (down(header(0xF6000000)) + down(header(0xC6000000)) +
            down(header(0x01234567 & 0x0FFFFFFF | 0) + PREFIXED) +
            up_scpc(header(0xC0000567) + PREFIXED) + up_scpc(header(0x80000012)) +
            up_scpc(header(0xC1000000) + PREFIXED) + down(srej))
    line = read(text)
    classes = [(f["direction"], f["class"]) for f in line.frames]
    expect(classes == [("down", "SABME"), ("down", "UA"), ("down", "I"), ("up", "UI"),
                       ("up", "RR"), ("up", "UD"), ("down", "SREJ")], classes)
    i = line.frames[2]
    expect((i["ns"], i["nr"]) == (0x048D, 0x0567), i)
    expect(line.frames[4]["nr"] == 0x12 and line.frames[3]["nr"] == 0x567, line.frames[3:5])
    expect(line.frames[6]["holes"] == [(100, 3, 3), (200, 1, 7)], line.frames[6])
    expect(all(f["address"] == HDLC for f in line.frames), "addresses")
    expect([d for d, _ in line.packets] == ["down", "up", "up"] and
           line.packets[0][1]["destination"] == b"\xc0\xa8\x00\x02", line.packets)
    for text, needle in [
            (down(header(0xC6000000) + b"\0"), "left over"),
            (down(header(0xCE000000)), "poll/final"),
            (down(header(0xC5000000)), "unknown U-frame"),
            (down(header(0xA0000001)), "RNR"),
            (down(header(0x80004000)), "bits 27-14"),
            (down(header(0xC1000001) + PREFIXED), "UD control word"),
            (down(struct.pack(">HI", HDLC, 0xC6000000)), "without bit 15"),
            (down(header(0x7FE40000) + b"\0\0"), "side channel"),
            (down(header(0x00000000) + PREFIXED[:-1]), "IPv4 length"),
            (down(header(0x00000000) + PREFIXED[:12] + b"\x01" + PREFIXED[13:]), "checksum"),
            (down(header(0) + PREFIXED) + down(header(0x00008000) + PREFIXED), "N(S) 2 after 0"),
            (down(header(0) + PREFIXED) + down(header(0) + PREFIXED[:-1] + b"?"),
             "again with other bytes"),
            ("up scpc /dev/scpc-tx %s\n" % (struct.pack(">I", 99) + bytes(8) +
                                              header(0xC6000000)).hex(), "counts"),
            (up_tdma(header(0xC6000000) + b"\0\0\1"), "not zero")]:
        refused(text, needle, "tdma" if text.startswith("up tdma") else "scpc")
    # A retransmitted I-frame is read, not taken twice; a new session numbers from anew.
    line = read(down(header(0) + PREFIXED) + down(header(0) + PREFIXED) +
                down(header(0x00004000) + PREFIXED) + down(header(0xF6000000)) +
                down(header(0x00010000) + PREFIXED))
    expect(len(line.packets) == 3, line.packets)


def check_tdma_bursts():
    # Two packets whole in one burst (4-byte headers), then one cut across two bursts (a
    # 2-byte header filling the distributor's 90 bytes, then the rest with a length).
    small = PREFIXED
    big = b"\x00\x01\x08\x00" + ipv4(bytes(range(100)))
    first, rest = big[:88], big[88:]
    text = (up_tdma(header(0xC0000000) + b"\x00\xc0" + struct.pack(">H", len(small)) + small +
                    b"\x00\x00", demand=0x8000 | 5 << 8 | 0x21) +
            up_tdma(header(0xC0000000) + b"\x0b\x00" + first) +
            up_tdma(header(0xC0000000) + b"\x0b\xc1" + struct.pack(">H", len(rest)) + rest))
    line = read(text, "tdma")
    expect([p["length"] for _, p in line.packets] == [len(small) - 4, len(big) - 4],
           line.packets)
    expect(line.frames[0]["demand"] == {"flag_a": 1, "flag_b": 0, "vr": 5, "code": 0x21},
           line.frames[0]["demand"])
    for text, needle in [
            (up_tdma(header(0xC0000000) + b"\x00\xc0\x01\x00" + small), "a segment of 256"),
            (up_tdma(header(0xC0000000) + b"\x00\x40" + struct.pack(">H", len(small)) + small),
             "packet id 0"),
            (up_tdma(header(0xC0000000) + b"\x00\xc0" + struct.pack(">H", len(small)) + small +
                     b"\x00\x00\x01"), "padding word"),
            ("up tdma /dev/fpga-tx " + (bytes(12) + header(0xC6000000)).hex() + "\n",
             "a burst of 6 bytes")]:
        refused(text, needle, "tdma")


def check_control_plane():
    response = words(302, 0xFFFFFFFB, 120, 15, 7, 8, 9, 0x12, 3)
    sync = words(360, 0x19CA112, 0x2A)
    status = words(3 << 16 | 110, 0x19CA112) + bytes(range(72))
    acm = words(0xFFFFFF9C) + bytes([254, 3, 2, 0]) + words(*range(11, 19))
    text = (up_tdma(header(0x7FF40000) + response) + up_tdma(header(0x7FD40000) + sync) +
            up_tdma(header(0x7FE80000) + status) + up_tdma(header(0x7FD80000) + acm) +
            up_tdma(header(0x7FF80000) + bytes(4)) + up_scpc(header(0x7FF80000) + words(0x10203)))
    line = read(text, "tdma")
    m = line.messages
    expect((m[0]["type"], m[0]["to"], m[0]["fo"], m[0]["po"], m[0]["position"], m[0]["sequence"],
            m[0]["result"]) == (302, -5, 120, 15, (7, 8, 9), 0x12, 3), m[0])
    expect((m[1]["did"], m[1]["sequence"]) == (0x19CA112, 0x2A), m[1])
    expect((m[2]["version"], m[2]["did"], m[2]["time"], m[2]["snr"], m[2]["odu_12v"],
            m[2]["flags"], m[2]["tuner_agc"], m[2]["scpc_tx_bytes"], m[2]["network_id"]) ==
           (3, 0x19CA112, 0x00010203, 0x0405, 0x2425, 0x26272829, 0x3E3F4041, 0x42434445,
            0x4647), m[2])
    expect((m[3]["snr"], m[3]["headroom"], m[3]["antenna"], m[3]["block"], m[3]["deltas"]) ==
           (-100, 254, 3, 2, list(range(11, 19))), m[3])
    expect([x["word"] for x in m[4:]] == [0, 0x10203], m[4:])
    for text, needle in [
            (up_tdma(header(0x7FF40000) + words(303)), "control message type 303"),
            (up_tdma(header(0x7FD40000) + words(360, 1, 256)), "a sequence sync of 256"),
            (up_tdma(header(0x7FD80000) + acm[:6] + b"\x04" + acm[7:]), "ACM"),
            (up_tdma(header(0x7FE80000) + words(3 << 16 | 111, 1)), "NMS proxy message 111"),
            (up_scpc(header(0x7FF80001) + bytes(4)), "keep-alive code")]:
        refused(text, needle, "tdma")


def dfoe(body):
    return header(0x7FDC0000) + body


def check_dfoe():
    options = b"[UPSTREAM_VR]\n\tvirtual_remote_id = 0\n\n" * 3
    packed = zlib.compress(options)
    string = words(1, len(packed), len(options)) + packed
    half = len(string) // 2
    segments = [b"\x05" + words(0x4C53EB3A, 0x4C53EB3A) + struct.pack(">HBB", i, flags, 0) + part
                for i, flags, part in ((0, 0, string[:half]), (1, 0x80, string[half:]))]
    solicit = bytes.fromhex("00000000010000000500000102")
    features = b"\x03" + words(0x11223344) + struct.pack(">HHHHHHHH", 0, 1, 7, 2, 0x10, 0x20,
                                                           0x30, 0x40)
    answer = b"\x04" + words(0x55667788, 0x11223344) + b"\xa0"
    rx_only = b"\x06" + words(0x19CA112) + b"\x00" + struct.pack(">HH", 0x1234, 0x5678)
    frames = [f for body in (solicit, features, answer) for f in sar(dfoe(body), segment=40)]
    text = "".join(down(f) for f in frames + [dfoe(segments[0]), dfoe(segments[1])])
    text += down(struct.pack(">HI", 0xFFFD, 0x7FDC0000) + rx_only)
    line = read(text)
    m = [x for x in line.messages]
    expect((m[0]["name"], m[0]["local_sn"], m[0]["peer_sn"], m[0]["options_sn"]) ==
           ("SOLICIT", 1, 5, 258), m[0])
    expect((m[1]["sn"], m[1]["index"], m[1]["count"], m[1]["records"]) ==
           (0x11223344, 0, 1, [(7, [(0x10, 0x20), (0x30, 0x40)])]), m[1])
    expect((m[2]["sn"], m[2]["answers_sn"], m[2]["bitmap"]) == (0x55667788, 0x11223344, b"\xa0"),
           m[2])
    texts = [x for x in m if x.get("type") == "options_text"]
    expect(len(texts) == 1 and texts[0]["text"] == options.decode(), texts)
    expect((m[-1]["did"], m[-1]["base"], m[-1]["bitmap"]) == (0x19CA112, 0x1234, 0x5678), m[-1])
    expect(line.frames[-1]["address"] == 0x7FFD, line.frames[-1])
    for text, needle in [
            (down(dfoe(b"\x02" + bytes(12))), "DFOE type 2"),
            (down(dfoe(solicit + b"\0")), "left over"),
            (down(dfoe(segments[0][:11] + b"\x40" + segments[0][12:])), "segment flags"),
            (down(dfoe(b"\x05" + words(1, 2) + bytes(4) + b"x")), "message id"),
            (down(sar(dfoe(solicit), segment=8)[0]) + down(sar(dfoe(solicit), segment=8)[2]),
             "SAR segments [0, 2]"),
            (down(sar(dfoe(solicit), segment=80)[0][:-1] + b"\x00\x00"), "left over"),
            (down(sar(header(0x7FE80000) + bytes(8))[0]), "oobc carries the control word")]:
        refused(text, needle)


def rsa_key(bits=2048):
    from cryptography.hazmat.primitives.asymmetric import rsa
    return rsa.generate_private_key(public_exponent=65537, key_size=bits)


def certificate_of(key, name):
    import datetime
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes
    subject = x509.Name([x509.NameAttribute(x509.NameOID.COMMON_NAME, name)])
    now = datetime.datetime(2026, 1, 1)
    return (x509.CertificateBuilder().subject_name(subject).issuer_name(subject)
            .public_key(key.public_key()).serial_number(10).not_valid_before(now)
            .not_valid_after(now + datetime.timedelta(days=30)).sign(key, hashes.SHA256()))


def raw_sign(key, data):
    """RSA over the bare SHA-1 digest, PKCS#1 v1.5 type 1 padding."""
    numbers = key.private_numbers()
    size = key.key_size // 8
    digest = hashlib.sha1(data).digest()
    block = b"\x00\x01" + b"\xff" * (size - 3 - len(digest)) + b"\x00" + digest
    return pow(int.from_bytes(block, "big"), numbers.d, numbers.public_numbers.n).to_bytes(
        size, "big")


def counted(data):
    return words(len(data)) + data


def check_encryption_session():
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.asymmetric import padding
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms
    from cryptography.hazmat.decrepit.ciphers.modes import CFB
    from cryptography.hazmat.primitives.serialization import Encoding
    unit_key, hub_key = rsa_key(), rsa_key()
    unit_cert = certificate_of(unit_key, "DID_27042066")
    solicitation = words(1010, 0x19CA112, 0, 0x33, 2, 0x1111, 0x2222, 0, 0x3333, 0x4444, 1,
                         0x5555, 0x6666, 2, 508, 509, 1) + b"\x03\x07" + counted(b"note")
    link_key = bytes(range(32))
    message = words(1, 0x5F00AA01, 2, 0, 0) + words(0) + words(1, 1) + counted(link_key)
    payload = words(0x3333, 0x1111, 1, 0, 508) + message + words(0)
    block = hub_key.public_key().encrypt(payload, padding.PKCS1v15())
    sig_type = b"CORVANE_SIG_RSA_SHA1"
    keyroll = (words(1012) + counted(block) + counted(sig_type) +
               counted(raw_sign(unit_key, block)) + words(0, 0))
    clear = b"\x00\x01\x08\x00" + ipv4(b"through the link key")
    secret = Cipher(algorithms.AES(link_key), CFB(bytes(16))).encryptor().update(
        bytes(range(200, 216)) + clear)
    data = header(0xC0000000) + b"\x89\x00" + secret  # CFB (mode 2), key slot 1
    inner = [header(0x7FEC0000) + body for body in
             (solicitation, words(1011) + unit_cert.public_bytes(Encoding.DER), keyroll)]
    text = "".join(up_scpc(f) for body in inner for f in sar(body, segment=70))
    text += up_scpc(data)
    hub_pem = hub_key.private_bytes(Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                    serialization.NoEncryption())
    line = read(text, "scpc", True, linkframes.Keys(hub_private=hub_pem))
    s, c, k = [m for m in line.messages]
    expect((s["did"], s["flags"], s["rx_state"], s["rd"], s["ptd"], s["tx_state"], s["td"],
            s["prd"], s["rx_cert_state"], s["rc"], s["host"], s["ids"], s["ranges"],
            s["text"]) == (0x19CA112, 0x33, 2, 0x1111, 0x2222, 0, 0x3333, 0x4444, 1, 0x5555,
                           0x6666, [508, 509], [(3, 7)], "note"), s)
    expect(c["certificate"]["subject"] == "DID_27042066", c)
    p = k["payload"]
    expect((p["tx_session"], p["peer_rx_session"], len(p["commands"])) == (0x3333, 0x1111, 1), p)
    command = p["commands"][0]
    expect((command["transport"], command["algorithm"], command["message"]["active"],
            command["message"]["time"]) == (0, 508, 1, 0x5F00AA01), command)
    expect([(e["slot"], e["present"], e["key"]) for e in command["message"]["entries"]] ==
           [(0, False, b""), (1, True, link_key)], command)
    (_, packet), = line.packets
    expect((packet["slot"], packet["plain_length"], packet["destination"]) ==
           (1, len(clear), b"\xc0\xa8\x00\x02"), packet)
    # Refused: a key roll signed by another key, one whose spare word is set.
    forged = keyroll.replace(raw_sign(unit_key, block), raw_sign(hub_key, block))
    spare = keyroll[:-4] + words(1)
    for body, needle in [(forged, "signature"), (spare, "two last words")]:
        text = "".join(up_scpc(f) for b in (inner[1], header(0x7FEC0000) + body)
                       for f in sar(b, segment=70))
        try:
            read(text, "scpc", True, linkframes.Keys(hub_private=hub_pem))
            raise AssertionError("not refused: %s" % needle)
        except DecodeError as e:
            expect(needle in str(e), "refused for %r, not %r" % (str(e), needle))
    for body, needle in [(solicitation[:4 + 12] + words(3) + solicitation[20:], "states"),
                         (solicitation[:8] + words(1) + solicitation[12:], "reserved"),
                         (words(1013), "request type 1013"),
                         (solicitation + b"\0", "left over")]:
        refused("".join(up_scpc(f) for f in sar(header(0x7FEC0000) + body, segment=70)), needle,
                encrypted=True)
    refused(up_scpc(header(0x7FEC0000) + solicitation), "outside oobc", encrypted=True)
    refused(up_scpc(header(0xC0000000) + b"\x91\x00" + secret), "cipher mode 4",
            encrypted=True)


def main():
    for check in (check_link_frames, check_tdma_bursts, check_control_plane, check_dfoe,
                  check_encryption_session):
        check()
        print("%s: passed" % check.__name__)
    return 0


if __name__ == "__main__":
    sys.exit(main())
