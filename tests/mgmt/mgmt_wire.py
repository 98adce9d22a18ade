#!/usr/bin/env python3
"""A reader of the management channel, written from the message tables alone: the frames of
the management stream (a signed 32-bit body length, then the body), and every message the
NMS peer sends or takes, on the stream and in the unit's datagrams, decoded field by field.

It shares nothing with the unit's code nor with nms_peer.py's coder. A message is decoded
whole or refused (WireError): an unknown type or version, a body that ends early, a byte left
over, a bool other than 0 or 1, non-zero string filling, a value wider than its field.

- split_stream(bytes) -> bodies: the frames of one direction of a connection.
- decode(body) -> {"type", "version", fields...}.
- conversation(sent, received): each request the peer sent answered in order by the type the
  unit owes it, its echoed fields equal to the request's (correlation, request type, reset).
"""
import struct
import zlib


class WireError(ValueError):
    pass


class Body:
    """XDR: 4-byte big-endian units, strings as a length word, the bytes and zero filling."""

    def __init__(self, data, what):
        self.data, self.at, self.what = bytes(data), 0, what

    def _take(self, size):
        if self.at + size > len(self.data):
            raise WireError("%s ends at byte %d, %d more wanted" % (self.what, len(self.data),
                                                                     self.at + size - len(self.data)))
        raw = self.data[self.at:self.at + size]
        self.at += size
        return raw

    def u32(self):
        return struct.unpack(">I", self._take(4))[0]

    def s32(self):
        return struct.unpack(">i", self._take(4))[0]

    def u16(self):
        """XdrUShort: zero-extended in 4 bytes."""
        value = self.u32()
        if value > 0xFFFF:
            raise WireError("%s: 16-bit word %#x" % (self.what, value))
        return value

    def s16(self):
        """XdrShort: sign-extended in 4 bytes."""
        value = self.s32()
        if not -0x8000 <= value <= 0x7FFF:
            raise WireError("%s: signed 16-bit word %#x" % (self.what, value & 0xFFFFFFFF))
        return value

    def u8(self):
        value = self.u32()
        if value > 0xFF:
            raise WireError("%s: 8-bit word %#x" % (self.what, value))
        return value

    def boolean(self):
        value = self.u32()
        if value not in (0, 1):
            raise WireError("%s: bool %#x at byte %d" % (self.what, value, self.at - 4))
        return value == 1

    def double(self):
        return struct.unpack(">d", self._take(8))[0]

    def raw(self, size):
        return self._take(size)

    def opaque(self, size):
        raw = self._take(size)
        if any(self._take(-size % 4)):
            raise WireError("%s: opaque filling not zero" % self.what)
        return raw

    def text_bytes(self, maximum=None, padded=True):
        length = self.u32()
        if maximum is not None and length > maximum:
            raise WireError("%s: text of %d bytes, at most %d" % (self.what, length, maximum))
        raw = self._take(length)
        if padded and any(self._take(-length % 4)):
            raise WireError("%s: string filling not zero" % self.what)
        return raw

    def string(self, maximum=None, padded=True):
        raw = self.text_bytes(maximum, padded)
        if b"\0" in raw:
            raise WireError("%s: NUL inside a text" % self.what)
        try:
            return raw.decode("utf-8")
        except UnicodeDecodeError:
            raise WireError("%s: text not UTF-8: %r" % (self.what, raw[:40]))

    def end(self):
        if self.at != len(self.data):
            raise WireError("%s: %d bytes left over at byte %d" % (self.what, len(self.data) - self.at,
                                                                   self.at))


# ---- the frames ----

def split_stream(data):
    """The bodies of one direction of a management connection; a partial frame at the end, a
    negative or empty length, a body without its header word are refused."""
    bodies, at = [], 0
    while at < len(data):
        if at + 4 > len(data):
            raise WireError("a length word cut at byte %d of %d" % (at, len(data)))
        length = struct.unpack(">i", data[at:at + 4])[0]
        if length < 4:
            raise WireError("frame length %d at byte %d" % (length, at))
        if at + 4 + length > len(data):
            raise WireError("a frame of %d bytes cut at byte %d" % (length, len(data) - at - 4))
        bodies.append(data[at + 4:at + 4 + length])
        at += 4 + length
    return bodies


# ---- the messages ----

def _header_only(b, m):
    pass


def _modem_params(b, m):
    """Type 1: 27 words, receive group then transmit group."""
    p = m["params"] = {}
    p["data_port"] = b.u32()
    p["loopback"] = b.boolean()
    p["interface_type"] = b.u32()
    p["slot_id"] = b.u8()
    for name in ("rx_lock", "rx_freq", "rx_acqrange", "rx_bitrate", "rx_mode", "rx_modtype",
                 "rx_fecrate", "rx_scram", "rx_diff", "rx_specinv", "reserved_enum",
                 "tx_freq"):
        p[name] = b.u32()
    p["tx_power"] = b.s16()
    for name in ("tx_bitrate", "tx_mode", "tx_modtype"):
        p[name] = b.u32()
    p["reserved_char"] = b.u8()
    for name in ("tx_fecrate", "tx_scram", "tx_diff", "tx_specinv", "tx_clksource",
                 "rx_clksource"):
        p[name] = b.u32()
    if p["reserved_enum"] or p["reserved_char"]:
        raise WireError("type 1: reserved fields %d, %d" % (p["reserved_enum"], p["reserved_char"]))


def _challenge(b, m):
    m["challenge"] = b.s32()


def _password(b, m):
    m["user"] = b.string()
    m["password"] = b.string()


def _accepted(b, m):
    m["accepted"] = b.boolean()


def _result(b, m):
    m["result"] = b.boolean()


def _options(b, m):
    m["text"] = b.string(131072)
    if m["version"] != 0:
        m["software"] = b.string(padded=False)


def _download_status(b, m):
    m["status"] = b.s32()
    if m["status"] not in (3, 4):
        raise WireError("type 26: status %d" % m["status"])


def _event(b, m):
    m["level"], m["code"], m["did"], m["time"] = b.u32(), b.u32(), b.u32(), b.u32()
    m["text"] = b.string(1024)
    if not m["text"]:
        raise WireError("type 30: an empty event text")


def _fixed_text(b, width, what):
    """A text with its NUL, the bytes after it 0xFF."""
    raw = b.opaque(width)
    end = raw.find(b"\0")
    if end < 0 or any(c != 0xFF for c in raw[end + 1:]):
        raise WireError("type 75: %s %r is no NUL-ended text filled with 0xFF" % (what, raw))
    return raw[:end].decode("ascii", errors="strict")


def _tray(b, m):
    """Type 75, the LAN tray status report (the version-1 words only at version 1)."""
    m["in_network"] = b.boolean()
    for name in ("state_ms", "tx_bitrate", "rx_bitrate", "tx_frames", "rx_frames", "tx_bytes",
                 "rx_bytes"):
        m[name] = b.u32()
    m["snr"] = b.s32()
    m["led_code"], m["temperature_state"], m["tdm_lost"] = b.u32(), b.u32(), b.u32()
    m["rx_power"] = b.s32()
    m["status_valid"], m["tx_synth_locked"], m["tx_dc_good"] = b.boolean(), b.boolean(), b.boolean()
    m["temperature"] = b.s32()
    m["did"] = b.u32()
    m["software"] = _fixed_text(b, 32, "software version")
    if b.u32():
        raise WireError("type 75: reserved word not 0")
    m["tick"] = b.u32()
    m["tx_power"] = struct.unpack(">f", b.raw(4))[0]
    m["sat_modem_stats"] = [b.u32() for _ in range(55)]
    m["ethernet_stats"] = [b.u32() for _ in range(36)]
    params_at = b.at
    inner = Body(b.raw(112), "type 75's modem parameters")
    if inner.u32() != 1:
        raise WireError("type 75: the modem parameters at byte %d lack their header 00 00 00 01"
                        % params_at)
    m["params_at"] = params_at
    sub = {"version": 0}
    _modem_params(inner, sub)
    inner.end()
    m["params"] = sub["params"]
    m["ip_stats"] = [b.u32() for _ in range(17)]
    if m["version"] == 1:
        m["leds"] = [b.u32() for _ in range(4)]
        m["upstream"] = b.u32()
        for led in m["leds"]:
            if led not in (0, 1, 3):
                raise WireError("type 75: LED state %d" % led)
    m["beam_state"] = b.u32()
    m["lnb_voltage"] = b.boolean()
    m["beam_value"] = struct.unpack(">f", b.raw(4))[0]
    m["cell1"], m["cell2"], m["beam_state_high"] = b.u32(), b.u32(), b.u32()
    m["antenna_status"], m["stored_uptime"] = b.u32(), b.u32()
    m["part_number"] = _fixed_text(b, 16, "assembly part number")
    m["serial"] = _fixed_text(b, 12, "serial number")
    if m["beam_state_high"] not in (0, 1):
        raise WireError("type 75: beam state high %d" % m["beam_state_high"])


def _nrd(b, m):
    """Type 110: the DID, then one packed block of 64, 100 (version 2) or 72 (version 3)."""
    m["did"] = b.s32()
    size = {2: 100, 3: 72}.get(m["version"], 64)
    block = b.opaque(size)

    def s16(at):
        return struct.unpack(">h", block[at:at + 2])[0] / 100.0
    fields = struct.unpack(">I", block[:4])[0]
    m["time"] = fields
    m["snr"], m["rx_composite"], m["tx_power"], m["temperature"], m["rx_signal"] = (
        s16(4), s16(6), s16(8), s16(10), s16(12))
    (m["tdm_lost"], m["pl_lost"], m["fo_correction"], m["fast_fade"],
     m["fll_dac"]) = struct.unpack(">IIiII", block[16:36])
    at = 36
    if m["version"] == 3:
        m["odu_12v_good"] = struct.unpack(">H", block[36:38])[0]
        at = 38
    (m["flags"], m["carrier_offset"], _, m["clock_delta"], m["crc8"], m["crc32"],
     m["digital_agc"], m["tuner_agc"]) = struct.unpack(">IiHHIIII", block[at:at + 28])
    if m["flags"] >> 10:
        raise WireError("type 110: status flags %#x beyond bit 9" % m["flags"])
    if m["version"] == 3:
        m["scpc_tx_bytes"], m["network_id"] = struct.unpack(">IH", block[66:72])
    elif m["version"] == 2:
        m["mesh"] = struct.unpack(">hHiI6I", block[64:100])


def _info_request(b, m):
    m["a"], m["b"], m["request_type"], m["d"] = b.s32(), b.s32(), b.s32(), b.s32()
    m["correlation"], m["e"] = b.s32(), b.s32()
    m["reset"] = b.boolean()
    m["f"] = b.u32()


def _info_answer(b, m):
    m["flag"] = b.boolean()
    m["status"], m["request_type"], m["correlation"], m["reset"] = b.s32(), b.s32(), b.s32(), b.s32()
    count = b.s32()
    m["entries"] = []
    if m["status"] != 0:
        if count != 0:
            raise WireError("type 114: status %d with %d entries" % (m["status"], count))
        return
    if count < 0:
        raise WireError("type 114: count %d" % count)
    for _ in range(count):
        name = b.string(131072)
        kind = b.s32()
        if kind == 0:
            value = b.s32()
        elif kind == 1:
            value = b.double()
        elif kind == 3:
            value = b.u32()
        elif kind == 2:
            value = b.string(131072)
        else:
            raise WireError("type 114: entry %r of type %d" % (name, kind))
        m["entries"].append((name, kind, value))
    names = [e[0] for e in m["entries"]]
    if len(set(names)) != len(names):
        raise WireError("type 114: an entry named twice in %s" % names)


def _providers(b, m):
    count = b.s32()
    m["types"] = [b.s32() for _ in range(max(count, 0))]


def _variable_reset(b, m):
    m["did"], m["level"] = b.s32(), b.s32()


def _versions(b, m):
    m["strings"] = [b.string() for _ in range(7)]


def _notify_change(b, m):
    m["id"], m["enabled"] = b.s32(), b.boolean()


def _notify_status(b, m):
    count = b.s32()
    m["status"] = [(b.s32(), b.boolean()) for _ in range(max(count, 0))]


def _app_version(b, m):
    m["label"], m["comment"], m["banner"] = b.string(), b.string(), b.string()
    m["software"] = b.string()


def _xml(b, m):
    """Type 914: a compressed string: algorithm, stored length, plain length, the bytes raw."""
    algorithm, stored, plain = b.u32(), b.u32(), b.u32()
    raw = b.raw(stored)
    if algorithm == 0:
        text = raw
    elif algorithm == 1:
        try:
            text = zlib.decompress(raw)
        except zlib.error as e:
            raise WireError("type 914: %s" % e)
    else:
        raise WireError("type 914: algorithm %d" % algorithm)
    if len(text) != plain:
        raise WireError("type 914: plain length %d, %d bytes" % (plain, len(text)))
    m["algorithm"], m["text"] = algorithm, text.decode("utf-8")


def _keepalive(b, m):
    m["text"] = b.string(131072)
    if m["text"] != "TCP KEEPALIVE":
        raise WireError("type 9999: text %r" % m["text"])


def _odu_power(b, m):
    m["cable"], m["on"] = b.u32(), b.boolean()


def _service_action(b, m):
    m["service"], m["action"] = b.string(), b.string()


def _service_answer(b, m):
    m["done"] = b.boolean()
    m["error"] = b.string()


# type: (versions, decoder)
MESSAGES = {
    1: ((0,), _modem_params), 2: ((0,), _header_only), 7: ((0,), _header_only),
    13: ((0,), _challenge), 14: ((0,), _password), 16: ((0,), _accepted),
    17: ((0,), _result), 18: ((0,), _result),
    25: ((0, 1), _options), 26: ((0,), _download_status), 27: ((0,), _header_only),
    30: ((0,), _event), 42: ((0,), _header_only), 54: ((0,), _header_only),
    62: ((0,), _header_only),
    75: ((0, 1), _tray), 110: ((0, 1, 2, 3), _nrd),
    113: ((0,), _info_request), 114: ((0,), _info_answer),
    117: ((0,), _header_only), 118: ((0,), _providers),
    151: ((0,), _variable_reset), 158: ((0,), _service_action), 159: ((0,), _service_answer),
    160: ((0,), _header_only), 161: ((0,), _versions),
    176: ((0,), _odu_power), 177: ((0,), _result),
    395: ((0,), _header_only), 396: ((0,), _notify_change), 397: ((0,), _notify_status),
    600: ((0,), _header_only), 601: ((0,), _app_version),
    914: ((0,), _xml), 915: ((0,), _header_only), 1351: ((0,), _header_only),
    9999: ((0,), _keepalive),
}

# Whole-body decoders of other families (the CA messages: tests/remote/certified.py), added
# by the scenarios that carry them.
EXTRA = {}


def decode(body):
    """The whole message: {"type", "version", field: value}; WireError when it is not one."""
    if len(body) < 4:
        raise WireError("a body of %d bytes has no header word" % len(body))
    version, kind = struct.unpack(">HH", body[:4])
    if kind in EXTRA:
        try:
            return EXTRA[kind](body)
        except ValueError as e:
            raise WireError("message %d: %s" % (kind, e))
    b = Body(body, "message %d" % kind)
    b.at = 4
    m = {"type": kind, "version": version}
    if kind in MESSAGES:
        versions, decoder = MESSAGES[kind]
        if version not in versions:
            raise WireError("message %d at version %d" % (kind, version))
        decoder(b, m)
    else:
        raise WireError("unknown message type %d" % kind)
    b.end()
    return m


# What the unit owes each request on the stream (None: no answer).
ANSWERS = {2: 1, 5: 17, 6: 18, 25: 26, 27: 25, 42: 114, 113: 114, 117: 118, 158: 159,
           160: 161, 176: 177, 395: 397, 396: 397, 600: 601, 950: 950}
SILENT = (1, 3, 4, 7, 54, 151, 170, 1351, 9999)


def conversation(sent, received, closed_early=False):
    """Holds one connection's decoded messages to each other: the unit's first message is the
    challenge 13, the peer's first the answer 14, each request answered in order by its type
    with the fields it echoes. Keep-alives of the unit may come anywhere. With closed_early
    the unit may have closed the connection before the last requests' answers. Returns the
    (request, answer) pairs."""
    answers = [m for m in received if m["type"] != 9999]
    if not answers or answers[0]["type"] != 13 or answers[0]["challenge"] != 0:
        raise WireError("the unit's first message is no challenge 13 of 0: %s" % answers[:1])
    if sent and sent[0]["type"] != 14:
        raise WireError("the peer's first message is %d, not 14" % sent[0]["type"])
    owed = []
    for request in sent:
        kind = request["type"]
        if kind == 14:
            owed.append((request, 16))
        elif kind == 950 and (request.get("kind") not in (0, 1, 2, 3, 5, 7, 8, 22) or
                              (request.get("kind") == 5 and not request["flags"] & 1)):
            pass  # CA_IGNORED, kinds the CA protocol does not know, a solicitation without
            # its flag: no answer
        elif kind in ANSWERS:
            owed.append((request, ANSWERS[kind]))
        elif kind not in SILENT:
            owed.append((request, None))  # unregistered: no answer
    replies = answers[1:]
    pairs = []
    for request, answer_type in owed:
        if answer_type is None:
            continue
        if not replies:
            if closed_early:
                break
            raise WireError("request %d unanswered" % request["type"])
        answer = replies.pop(0)
        if answer["type"] != answer_type:
            raise WireError("request %d answered by %d, not %d" % (request["type"], answer["type"],
                                                                    answer_type))
        if request["type"] == 113:
            for name in ("request_type", "correlation"):
                if answer[name] != request[name]:
                    raise WireError("114's %s %d, the request's %d" % (name, answer[name],
                                                                        request[name]))
            if answer["reset"] != int(request["reset"]) or answer["flag"]:
                raise WireError("114: reset %d flag %s for request reset %s" %
                                (answer["reset"], answer["flag"], request["reset"]))
        if request["type"] == 396:
            states = dict(answer["status"])
            if states.get(request["id"], request["enabled"]) != request["enabled"]:
                raise WireError("397 after 396 (%d, %s): %s" % (request["id"], request["enabled"],
                                                                answer["status"]))
        pairs.append((request, answer))
    if replies:
        raise WireError("the unit sent %s unasked" % [m["type"] for m in replies])
    return pairs


def decode_connection(sent_bytes, received_bytes, closed_early=False):
    """Both directions of one connection, framed, decoded and held to each other."""
    sent = [decode(b) for b in split_stream(sent_bytes)]
    received = [decode(b) for b in split_stream(received_bytes)]
    return sent, received, conversation(sent, received, closed_early)
