#!/usr/bin/env python3
"""The independent reader of the hub's broadcasts (downstream.py) on bytes laid out by hand
from the formats, every field of a message given a value of its own so that a swapped, shifted
or wrongly sized field reads wrong; and on the bytes it must refuse (an unknown type, a wrong
version, a body that ends early, bytes left over, a word too wide for its field).
usage: test_downstream.py
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
import downstream  # noqa: E402
from downstream import DecodeError, decode_message  # noqa: E402


def header(kind, version=0):
    return struct.pack(">HH", version, kind)


def words(*values):
    return struct.pack(">%di" % len(values), *values)


def float_word(value):
    return struct.pack(">f", value)


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def same(got, wanted, what):
    for key, value in wanted.items():
        expect(got.get(key) == value, "%s: %s is %r, not %r" % (what, key, got.get(key), value))


def check_simple_messages():
    cases = [
        # StopTx at version 1, did 5, on: the bytes as the format gives them.
        (bytes.fromhex("000101630000000500000001"), {"type": 355, "did": 5, "transmit": True}),
        (header(306) + words(0x1234567, -1, 1), {"did": 0x1234567, "item": -1, "on": True}),
        (header(307) + words(0x2345678) + float_word(12.5), {"did": 0x2345678, "power": 12.5}),
        (header(309) + words(-7), {"did": -7}),
        (header(310) + words(1), {"flag": True}),
        (header(311) + words(0x3456789), {"did": 0x3456789}),
        (header(312) + words(0x456789A, 1, 0), {"did": 0x456789A, "item": 1, "on": False}),
        (bytes.fromhex("00010166") + words(1, 0x56789AB, 14250, -35, 0, 2400),
         {"command": 1, "did": 0x56789AB, "frequency": 14250, "power": -35, "kind": 0,
          "symbol_rate": 2400}),
        (header(359) + words(0x6789ABC, 3), {"did": 0x6789ABC, "request": 3}),
        (header(65535) + words(0x789ABCD), {"did": 0x789ABCD}),
        (header(253) + words(4, 5, -6, 1), {"first": 4, "second": 5, "offset": -6, "flag": True}),
        (header(183) + words(0x11, 0x22, 2, 3, -4, 5, 6),
         {"did": 0x11, "network_id": 0x22, "entries": [(3, -4), (5, 6)]}),
        # The network key outside FIPS mode: timestamp, then the key text with its fill.
        (header(254) + struct.pack(">q", 0x123456789) + words(5) + b"net-k\0\0\0",
         {"timestamp": 0x123456789, "key": "net-k"}),
        (header(69) + b"".join(float_word(v) for v in (1.0, 2.0, 3.0, 4.0, 5.0, 6.0)),
         {"satellite": (1.0, 2.0, 3.0), "hub": (4.0, 5.0, 6.0)}),
    ]
    for data, wanted in cases:
        same(decode_message(data), wanted, data.hex())
    # A satellite position whose x is 1.0 carries 3F 80 00 00.
    expect(float_word(1.0) == bytes.fromhex("3f800000"), "float coding")


def check_oob_info():
    entry = words(7, 11, 12, 13, 14) + struct.pack(">q", -15) + words(16)
    data = (header(64) + words(-2, 0x33, 9) + words(-3) + words(0x44, 1) + entry +
            b"".join(float_word(v) for v in (1.5, 2.5, 3.5, 4.5, 5.5, 6.5)))
    same(decode_message(data),
         {"network_id": -2, "word_b": 0x33, "reference_inroute": 9, "half_c": -3,
          "inroute_key": 0x44, "satellite": (1.5, 2.5, 3.5), "hub": (4.5, 5.5, 6.5),
          "inroutes": [{"index": 7, "values": [11, 12, 13, 14], "wide": -15, "signed": 16}]},
         "64")
    refused(header(64) + words(1, 2, 3, 4, 0, 33), "an inroute list of 33")


def check_timeplan():
    # Sequence 0x0102, no flags, no UCP entry, slots 0-0: the ten packed fields, then the one
    # slot id and its fill.
    data = bytes.fromhex("000000de0102" + "00" * 14 + "abcd0000")
    same(decode_message(data), {"sequence": 0x102, "flags": 0, "slots": [0xABCD], "ucp": []},
         "timeplan")
    # Acq, HDLCMap, DIDBased and IV with two UCP entries over slots 4-6.
    flags = 1 | 1 << 6 | 1 << 8 | 1 << 9
    body = struct.pack(">HHBBBBHHHH", 0x203, flags, 2, 3, 4, 5, 0x60, 0x70, 4, 6)
    body += struct.pack(">IHHHH", 0x1A2B3C4D, 0x123, 100, 103, 101) + bytes(range(16))
    body += struct.pack(">IhHii", 0x301, -15, 2, -5, 120) + struct.pack(">IhHii", 0x302, 16, 3, 6, -121)
    body += struct.pack(">HHH", 0x501, 0x502, 0x503) + b"\0\0"
    same(decode_message(header(222) + body),
         {"sequence": 0x203, "si_versions": (3, 4, 5), "superframe": 0x60, "frame": 0x70,
          "start": 4, "end": 6, "hdlc_map": (0x1A2B3C4D, 0x123, 100, 103, 101),
          "iv": bytes(range(16)), "slots": [0x501, 0x502, 0x503],
          "flag_set": {"acq", "hdlc_map", "did_based", "iv"},
          "ucp": [{"id": 0x301, "po": -15, "nc": 2, "to": -5, "fo": 120},
                  {"id": 0x302, "po": 16, "nc": 3, "to": 6, "fo": -121}]}, "timeplan")
    # Acq and Invitation without DIDBased: the ACQ block alone.
    body = struct.pack(">HHBBBBHHHH", 1, 1 | 1 << 7, 0, 1, 1, 1, 1, 1, 1, 0)
    same(decode_message(header(222) + body + struct.pack(">HHHH", 9, 8, 7, 6)),
         {"acq_block": (9, 8, 7, 6), "slots": []}, "timeplan ACQ")
    for limits in ((26, 0, 0), (0, 2049, 2049), (0, 100, 613)):
        body = struct.pack(">HHBBBBHHHH", 1, 0, limits[0], 1, 1, 1, 1, 1, limits[1], limits[2])
        refused(header(222) + body, "timeplan limits %s" % (limits,))


def check_tables():
    # An SCT of one id: 38 bytes, frame loop byte E0.
    sct = (header(272) + struct.pack(">BIIBBHIHIIB", 0xA0, 0x11, 0x22, 3, 0x80, 0x155, 0x66,
                                     0x77, 0x88, 0x99, 0xE0) + struct.pack(">HI", 0xAA, 0))
    expect(len(sct) == 38, "SCT of %d bytes" % len(sct))
    same(decode_message(sct), {"table_id": 0xA0, "network_id": 0x11, "group": 0x22,
                               "table_version": 3, "ncr": (0x155, 0x66), "sequence": 0x77,
                               "centre_frequency": 0x88, "duration": 0x99, "ids": [0xAA]}, "SCT")
    four = sct[:-7] + struct.pack(">BHHHHI", 0x03, 1, 2, 3, 4, 0)
    same(decode_message(four), {"ids": [1, 2, 3, 4]}, "SCT of four ids")
    # An FCT of one frame (id 5, TC 10) of one entry: TC F8 0A, frame count byte 00, 80
    # after the version.
    fct = (header(273) + struct.pack(">BIIBBB", 0xA1, 0x12, 0x23, 4, 0x80, 0) +
           struct.pack(">HIIHBBH", 5, 0x34, 0x45, 0xF80A, 0, 6, 0x789) + struct.pack(">I", 0))
    same(decode_message(fct), {"network_id": 0x12, "group": 0x23, "table_version": 4,
                               "frames": [{"id": 5, "centre_frequency": 0x34, "duration": 0x45,
                                           "tc_top": 0x1F, "timeslot_count": 10,
                                           "entries": [(6, 0x789)]}]}, "FCT")
    wide = fct.replace(bytes.fromhex("f80a"), bytes.fromhex("ffff"))
    expect(decode_message(wide)["frames"][0]["timeslot_count"] == 2047, "TC FF FF")
    # A TCT segment 3 (last) of two entries: spread 8 and QPSK (0x31), no spread and ACM (0x05).
    def entry(slot, spread_mod):
        return (struct.pack(">III", slot << 24 | 0x1E8480, 0x112A88 << 8 | 1 << 6 | 2 << 4 | 7,
                            0x21 << 24 | 0x337F98) +
                struct.pack(">BBBHBHHH", spread_mod, 0x41, 0x42, 0xF123, 0x43, 0x4445, 0x4647,
                            0x4849))
    tct = (header(274) + struct.pack(">BIIBBB", 0xA2, 0x13, 0x24, 5, 0x83, 1) +
           entry(9, 0x31) + entry(10, 0x05) + struct.pack(">I", 0))
    m = decode_message(tct)
    same(m, {"segment": 3, "last": True, "table_version": 5}, "TCT")
    same(m["entries"][0], {"slot_id": 9, "symbol_rate": 0x1E8480, "timeslot_duration": 0x112A88,
                           "mode": 1, "block_size": 2, "fec": 7, "threshold": 0x21,
                           "burst_offset": 0x337F98, "spread": 8, "modulation": 1,
                           "preamble": 0x41, "postamble": 0x42, "pilot_top": 15,
                           "pilot_period": 0x123, "pilot_block": 0x43, "pilot_sum": 0x4445,
                           "pilot_polynomial": 0x4647, "pilot_init": 0x4849}, "TCT entry")
    same(m["entries"][1], {"slot_id": 10, "spread": 0, "modulation": 5}, "TCT entry 2")


def check_link_maintenance():
    head = header(276) + words(0x1234) + bytes([5, 6, 7]) + words(0x89)
    # No records: 20 bytes, the last-fragment bit set.
    empty = head + bytes([0x80]) + b"\0\0\0\0"
    expect(len(empty) == 20, "empty fragment of %d bytes" % len(empty))
    same(decode_message(empty), {"sequence": 0x1234, "si_versions": (5, 6, 7), "group": 0x89,
                                 "fragment": 0, "last": True, "corrections": [],
                                 "authorizations": []}, "LM")
    corrections = [(120, -25, 0x301), (-121, 26, 0x302), (122, -27, 0x303)]
    auths = [(0x301, 0x11, 0x123, -100, 50, 1, 0), (0x302, 0x12, 0x124, -101, 51, 0, 1)]
    body = head + bytes([0x82]) + struct.pack(">HB", 3, 2)
    body += b"".join(words(fo, po, did) for fo, po, did in corrections)
    body += struct.pack(">HB", 2, 1) + b"".join(words(*a) for a in auths)
    m = decode_message(body)
    same(m, {"fragment": 2, "last": True,
             "corrections": [{"fo": fo, "po": po, "did": did} for fo, po, did in corrections],
             "authorizations": [{"did": a[0], "group": a[1], "hdlc": a[2], "power": a[3],
                                 "max_power": a[4], "in_network": bool(a[5]), "rf": bool(a[6])}
                                for a in auths]}, "LM")
    # The byte after the count decides how many follow: count 5, byte 2, three corrections.
    odd = head + bytes([0]) + struct.pack(">HB", 5, 2)
    odd += b"".join(words(fo, po, did) for fo, po, did in corrections) + b"\0\0"
    expect(len(decode_message(odd)["corrections"]) == 3, "count 5, byte 2")
    # A power offset of -25 travels as FF FF FF E7.
    expect(words(-25) == bytes.fromhex("ffffffe7"), "short coding")


def check_arp_update():
    block = struct.pack(">I6sI", 0x0A000001, b"\x02\x00\x00\x00\x00\x01", 7)
    block += struct.pack(">I6sI", 0x0A000002, b"\x02\x00\x00\x00\x00\x02", 8) + b"\xee" * 4
    data = header(1000) + words(0x55, 2) + block
    expect(len(data) == 44, "ARP update of %d bytes" % len(data))
    same(decode_message(data), {"network_id": 0x55, "entries": [
        (0x0A000001, b"\x02\x00\x00\x00\x00\x01", 7),
        (0x0A000002, b"\x02\x00\x00\x00\x00\x02", 8)]}, "ARP")


def refused(data, what):
    try:
        decode_message(data)
    except DecodeError:
        return
    raise AssertionError("%s decoded: %s" % (what, data.hex()))


def check_refusals():
    stop = bytes.fromhex("000101630000000500000001")
    for data, what in [(stop + b"\0", "a byte left over"), (stop[:-1], "a body cut short"),
                       (bytes.fromhex("0000016300000005" "00000001"), "StopTx at version 0"),
                       (bytes.fromhex("000101630000000500000002"), "a bool of 2"),
                       (header(4242) + words(1), "an unknown type"),
                       (header(183) + words(1, 2, 1, 3, 0x10000), "a 16-bit word of 0x10000"),
                       (header(254) + struct.pack(">q", 1) + words(1) + b"k\0\0\1",
                        "a string's fill not zero"),
                       (header(276) + words(0x123456) + bytes(3) + words(1) + bytes(5),
                        "a 16-bit word of 0x123456")]:
        refused(data, what)


def check_packets():
    kinds = [("ffff7ffc0000", "broadcast"), ("12347ffe0000", "broadcast"),
             ("7ffd7fdc0000", "dfoe"), ("7ffd7fdc0001", "control"), ("12347ff90005", "fill"),
             ("80017ff80000", "fill"), ("01230000c000", "link")]
    for head, kind in kinds:
        got = downstream.classify(bytes.fromhex(head))
        expect(got == kind, "%s is %s, not %s" % (head, got, kind))
    # What the remote wrote for the hub ("up ...") is the frame reader's, not this one's.
    capture = ("/dev/fpga-rx1 7fff7ffc0000000101630000000500000001\n"
               "up tdma /dev/fpga-tx 00000000000000000000000081237ffc0000000101630000\n"
               "/dev/fpga-rx1 01230000c000aabb\n")
    messages, others = downstream.decode_capture(capture)
    expect([m["did"] for m in messages] == [5] and others == {"link": 1}, (messages, others))
    try:
        downstream.decode_capture("/dev/fpga-rx1 7fff7ffc0000000101630000000500000001ff\n")
    except DecodeError as e:
        expect("packet 0" in str(e) and "left over" in str(e), str(e))
    else:
        raise AssertionError("a capture with bytes left over decoded")


if __name__ == "__main__":
    for check in (check_simple_messages, check_oob_info, check_timeplan, check_tables,
                  check_link_maintenance, check_arp_update, check_refusals, check_packets):
        check()
    print("downstream reader: passed")
