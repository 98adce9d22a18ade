"""An independent reader of what the hub sends the remote across the satellite, written from
the formats alone (it shares nothing with the program's message classes): the packets of
hubsim's capture (--capture FILE, one "DEVICE HEX" line a packet), each read as the 6-byte
link header (address word, control word) and, for a broadcast, the one XDR message behind it,
decoded field by field: the header word (version, type), then the type's fields. A message
of a type it does not know, one that ends early and one with bytes left over are errors
(DecodeError), so a field coded at another width, in another order or left out shows.

XDR units: 4-byte words big-endian; a 16-bit value, a character and a bool travel in a whole
word (the reader insists the word holds a value of that width; a bool is 0 or 1); a hyper
is 8 bytes; a string is its length, its bytes and zero fill to a multiple of 4. The hub's
control-plane tables (222, 272, 273, 274) and the link maintenance's counts are byte-packed:
1, 2 and 3-byte items with no alignment.
"""
import struct

BROADCAST_ADDRESS = 0x7FFF
CONTROL_ADDRESS = 0x7FFD
# The version each type is sent at (all others 0).
VERSIONS = {355: 1, 358: 1}


class DecodeError(Exception):
    pass


class Body:
    """The bytes of one message, read front to back."""

    def __init__(self, data):
        self.data, self.at = bytes(data), 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise DecodeError("ends at byte %d, %d more wanted" % (len(self.data), self.at + n - len(self.data)))
        chunk = self.data[self.at:self.at + n]
        self.at += n
        return chunk

    # Packed items.
    def p8(self):
        return self.take(1)[0]

    def p16(self):
        return struct.unpack(">H", self.take(2))[0]

    # XDR items.
    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def s32(self):
        return struct.unpack(">i", self.take(4))[0]

    def enum(self):
        return self.s32()

    def short(self):
        value = self.s32()
        if not -0x8000 <= value <= 0x7FFF:
            raise DecodeError("a signed 16-bit word holds 0x%08x" % (value & 0xFFFFFFFF))
        return value

    def ushort(self):
        value = self.u32()
        if value > 0xFFFF:
            raise DecodeError("an unsigned 16-bit word holds 0x%08x" % value)
        return value

    def boolean(self):
        value = self.u32()
        if value > 1:
            raise DecodeError("a bool word holds 0x%08x" % value)
        return bool(value)

    def hyper(self):
        return struct.unpack(">q", self.take(8))[0]

    def float32(self):
        return struct.unpack(">f", self.take(4))[0]

    def string(self):
        n = self.u32()
        text = self.take(n)
        fill = self.take((4 - n % 4) % 4)
        if any(fill):
            raise DecodeError("a string's fill is not zero")
        return text.decode("latin-1")

    def opaque(self, n):
        data = self.take(n)
        fill = self.take((4 - n % 4) % 4)
        if any(fill):
            raise DecodeError("opaque fill is not zero")
        return data

    def left(self):
        return len(self.data) - self.at


def _position(b):
    return tuple(b.float32() for _ in range(3))


def _oob_info(b):  # 64
    m = {"network_id": b.s32(), "word_b": b.u32(), "reference_inroute": b.s32(),
         "half_c": b.short(), "inroute_key": b.u32()}
    count = b.u32()
    if count > 32:
        raise DecodeError("an inroute list of %d entries" % count)
    m["inroutes"] = [{"index": b.u32(), "values": [b.u32() for _ in range(4)],
                      "wide": b.hyper(), "signed": b.s32()} for _ in range(count)]
    m["satellite"], m["hub"] = _position(b), _position(b)
    return m


def _geo_location(b):  # 69
    return {"satellite": _position(b), "hub": _position(b)}


def _power_offset_sync(b):  # 183
    m = {"did": b.u32(), "network_id": b.s32()}
    count = b.s32()
    m["entries"] = [(b.s32(), b.short()) for _ in range(max(count, 0))]
    return m


FLAG_NAMES = ("acq", "sync", "fake", "acc", "shared", "superburst", "hdlc_map", "invitation",
              "did_based", "iv", "last")


def _timeplan(b):  # 222
    m = {"sequence": b.p16(), "flags": b.p16()}
    ucp_count = b.p8()
    m["si_versions"] = (b.p8(), b.p8(), b.p8())
    m["superframe"], m["frame"], m["start"], m["end"] = b.p16(), b.p16(), b.p16(), b.p16()
    flags = {name: bool(m["flags"] >> i & 1) for i, name in enumerate(FLAG_NAMES)}
    m["flag_set"] = {name for name, on in flags.items() if on}
    if m["flags"] >> len(FLAG_NAMES):
        raise DecodeError("timeplan flags 0x%04x beyond Last" % m["flags"])
    if flags["acq"] and not flags["did_based"] and flags["invitation"]:
        m["acq_block"] = (b.p16(), b.p16(), b.p16(), b.p16())  # HDLC, VRID min, max, any
    if flags["hdlc_map"] or (flags["acq"] and flags["did_based"] and flags["invitation"]):
        m["hdlc_map"] = (b.u32(), b.p16(), b.p16(), b.p16(), b.p16())  # ACQ id, HDLC, VRIDs
    if flags["iv"]:
        m["iv"] = b.take(16)
    if ucp_count > 25 or m["start"] > 2048 or m["end"] > 2048 or m["end"] - m["start"] > 512:
        raise DecodeError("timeplan beyond its limits: %d UCP, slots %d-%d" %
                          (ucp_count, m["start"], m["end"]))
    m["ucp"] = []
    for _ in range(ucp_count):
        entry_id = b.u32()
        po, nc = struct.unpack(">hH", b.take(4))
        m["ucp"].append({"id": entry_id, "po": po, "nc": nc, "to": b.s32(), "fo": b.s32()})
    m["slots"] = []
    if m["end"] >= m["start"]:
        n = m["end"] - m["start"] + 1
        m["slots"] = list(struct.unpack(">%dH" % n, b.opaque(2 * n)))
    return m


def _hub_offset(b):  # 253
    return {"first": b.enum(), "second": b.enum(), "offset": b.s32(), "flag": b.boolean()}


def _net_key(b):  # 254, outside FIPS mode: no signature record, no certificate
    return {"timestamp": b.hyper(), "key": b.string()}


def _table_head(b):
    return {"table_id": b.p8(), "network_id": b.u32(), "group": b.u32(), "table_version": b.p8()}


def _sct(b):  # 272
    m = _table_head(b)
    m["fixed"] = b.p8()
    m["ncr"] = (b.p16(), b.u32())
    m["sequence"] = b.p16()
    m["centre_frequency"], m["duration"] = b.u32(), b.u32()
    m["loop_byte"] = b.p8()
    m["ids"] = [b.p16() for _ in range((m["loop_byte"] & 0x1F) + 1)]
    m["trailer"] = b.u32()
    return m


def _fct(b):  # 273
    m = _table_head(b)
    m["fixed"] = b.p8()
    m["frames"] = []
    for _ in range(b.p8() + 1):
        frame = {"id": b.p16(), "centre_frequency": b.u32(), "duration": b.u32()}
        tc = b.p16()
        frame["tc_top"], frame["timeslot_count"] = tc >> 11, tc & 0x7FF
        frame["entries"] = [(b.p8(), b.p16()) for _ in range(b.p8() + 1)]
        m["frames"].append(frame)
    m["trailer"] = b.u32()
    return m


def _tct(b):  # 274
    m = _table_head(b)
    segment = b.p8()
    m["segment"], m["last"] = segment & 0x7F, bool(segment & 0x80)
    m["entries"] = []
    for _ in range(b.p8() + 1):
        w1, w2, w3 = struct.unpack(">III", b.take(12))
        spread_mod, pre, post = b.take(3)
        period = b.p16()
        block = b.p8()
        psum, poly, init = b.p16(), b.p16(), b.p16()
        m["entries"].append({
            "slot_id": w1 >> 24, "symbol_rate": w1 & 0xFFFFFF,
            "timeslot_duration": w2 >> 8, "mode": w2 >> 6 & 3, "block_size": w2 >> 4 & 3,
            "fec": w2 & 15, "threshold": w3 >> 24, "burst_offset": w3 & 0xFFFFFF,
            "spread": 0 if spread_mod < 16 else 1 << (spread_mod >> 4),
            "modulation": spread_mod & 15, "preamble": pre, "postamble": post,
            "pilot_top": period >> 12, "pilot_period": period & 0xFFF,
            "pilot_block": block, "pilot_sum": psum, "pilot_polynomial": poly,
            "pilot_init": init})
    m["end_word"] = b.u32()
    return m


def _link_maintenance(b):  # 276, the fragment layout
    m = {"sequence": b.ushort(), "si_versions": (b.p8(), b.p8(), b.p8()), "group": b.ushort()}
    fragment = b.p8()
    m["fragment"], m["last"] = fragment & 0x7F, bool(fragment & 0x80)
    m["corrections"], m["authorizations"] = [], []
    if b.p16():
        for _ in range(b.p8() + 1):
            m["corrections"].append({"fo": b.s32(), "po": b.short(), "did": b.u32()})
    if b.p16():
        for _ in range(b.p8() + 1):
            m["authorizations"].append({
                "did": b.u32(), "group": b.u32(), "hdlc": b.ushort(), "power": b.s32(),
                "max_power": b.s32(), "in_network": b.boolean(), "rf": b.boolean()})
    return m


def _tx_odu(b):  # 306
    return {"did": b.u32(), "item": b.enum(), "on": b.boolean()}


def _tx_power(b):  # 307
    return {"did": b.s32(), "power": b.float32()}


def _did_signed(b):  # 309, 311
    return {"did": b.s32()}


def _enc(b):  # 310
    return {"flag": b.boolean()}


def _rx_odu(b):  # 312
    return {"did": b.u32(), "item": b.enum(), "on": b.boolean()}


def _stop_tx(b):  # 355
    return {"did": b.s32(), "transmit": b.boolean()}


def _cross_pol(b):  # 358
    return {"command": b.enum(), "did": b.u32(), "frequency": b.s32(), "power": b.s32(),
            "kind": b.enum(), "symbol_rate": b.u32()}


def _power_mgmt(b):  # 359
    return {"did": b.u32(), "request": b.enum()}


def _arp_update(b):  # 1000
    m = {"network_id": b.s32()}
    count = b.u32()
    if 16 * count > 1488:
        raise DecodeError("an ARP update of %d entries" % count)
    block = b.opaque(16 * count)
    m["entries"] = [struct.unpack(">I6sI", block[14 * i:14 * i + 14]) for i in range(count)]
    return m


def _panic(b):  # 65535
    return {"did": b.u32()}


READERS = {64: _oob_info, 69: _geo_location, 183: _power_offset_sync, 222: _timeplan,
           253: _hub_offset, 254: _net_key, 272: _sct, 273: _fct, 274: _tct,
           276: _link_maintenance, 306: _tx_odu, 307: _tx_power, 309: _did_signed,
           310: _enc, 311: _did_signed, 312: _rx_odu, 355: _stop_tx, 358: _cross_pol,
           359: _power_mgmt, 1000: _arp_update, 65535: _panic}


def decode_message(data):
    """One message, whole: a dict of its fields with "type" and "version"."""
    b = Body(data)
    version, kind = b.p16(), b.p16()
    if kind not in READERS:
        raise DecodeError("unknown type %d" % kind)
    if version != VERSIONS.get(kind, 0):
        raise DecodeError("type %d at version %d" % (kind, version))
    try:
        message = READERS[kind](b)
    except DecodeError as e:
        raise DecodeError("type %d: %s" % (kind, e))
    if b.left():
        raise DecodeError("type %d: %d bytes left over" % (kind, b.left()))
    message["type"], message["version"] = kind, version
    return message


def classify(packet):
    """The kind of a packet the remote receives, by its link header: "fill", "broadcast",
    "dfoe" (receive-only), "control" or "link"."""
    if len(packet) < 6:
        raise DecodeError("a packet of %d bytes" % len(packet))
    address, code = struct.unpack(">HH", packet[:4])
    if code & 0xFFFC == 0x7FF8:
        return "fill"
    if address & 0x7FFF == BROADCAST_ADDRESS or code & 0xFFFC == 0x7FFC:
        return "broadcast"
    if address & 0x7FFF == CONTROL_ADDRESS:
        return "dfoe" if packet[2:6] == b"\x7f\xdc\x00\x00" else "control"
    return "link"


def read_capture(text):
    """(device, packet) for each packet of a hubsim capture that the hub sent the remote
    ("DEVICE HEX"; the lines "up KIND DEVICE HEX" are what the remote sent)."""
    packets = []
    for line in text.splitlines():
        if line.startswith("up "):
            continue
        device, hexed = line.split(" ")
        packets.append((device, bytes.fromhex(hexed)))
    return packets


def decode_capture(text):
    """The broadcasts of a capture decoded whole, in order (each with its "device"), and the
    count of the other packets by kind. Raises DecodeError, naming the packet, at the first
    broadcast that does not decode whole."""
    messages, others = [], {}
    for n, (device, packet) in enumerate(read_capture(text)):
        kind = classify(packet)
        if kind != "broadcast":
            others[kind] = others.get(kind, 0) + 1
            continue
        try:
            message = decode_message(packet[6:])
        except DecodeError as e:
            raise DecodeError("packet %d (%s %s): %s" % (n, device, packet.hex(), e))
        message["device"] = device
        messages.append(message)
    return messages, others
