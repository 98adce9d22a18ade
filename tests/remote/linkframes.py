"""An independent reader of the frames that cross the simulated satellite both ways, written
from the formats alone (it shares nothing with the program's classes): each packet of a hubsim
capture (--capture FILE: "DEVICE HEX" what the hub sent, "up KIND DEVICE HEX" what the board
wrote for the hub) read whole, and an error (downstream.DecodeError) at the first byte that
does not fit.

- An upstream write: the 10-byte transmit header (a count of the bytes after its first word
  on SCPC and the queue, the packet's run position on TDMA), the 2-byte demand word (flag A,
  flag B, VR id, demand code), then one link frame; a TDMA burst is the slot's fixed size, the
  bytes after the frame zero.
- The 6-byte link header (address word with bit 15 set, control word): I, RR, SREJ (its hole
  records and terminator) and the U-frames (UI, UD and the 6-byte session frames); RNR, an
  unknown S- or U-frame and the poll/final bit are errors (the link protocol sends none).
- The side channels by control word: DFOE; the out-of-band control channel (oobc: SAR
  segments reassembled, the 2-byte length, then the frame they carry: DFOE or the encryption
  session control); the NMS proxy (a remote status report); the ACM status report; the control
  plane's keep-alive, acquisition response (302) and timeplan sequence sync (360); the hub's
  broadcasts (left to downstream.py).
- DFOE: SOLICIT, SOLICIT_ACK, FEATURES_LIST, FEATURES_RSP, OPTIONS (its segments joined into
  the compressed options text, inflated), RX_ONLY.
- The encryption session control: 1010 (the solicitation with the link states), 1011 (the
  certificate's DER, parsed), 1012 (the sealed block, its signature record, two zero words; the
  signature checked against the certificate the sender presented, the block opened with the
  receiver's private key when the caller has it: session identifiers, transport commands, the
  key-roll command messages with their key slots and keys, the zero flag).
- Data: the distributor's segments (TDMA upstream: 2- or 4-byte headers, the padding word,
  packets cut across bursts joined by packet id and key bit; elsewhere whole packets), each
  packet either the 4-byte link prefix and an IPv4 packet whose length and header checksum
  agree, or, with link encryption, the cipher header (mode, key slot) and the cipher text,
  decrypted when the key is known from a key roll read in the capture.

XDR here: 4-byte big-endian words; the encryption session's byte runs, packed characters and
strings are not padded (a signature record's type string is).
"""
import hashlib
import struct
import zlib

import downstream
from downstream import Body, DecodeError

TRANSMIT_HEADER = 10
DEMAND = 2
LINK_HEADER = 6

DFOE_CODE = 0x7FDC0000
SIDE_MASK = 0x7FFC0000
OOBC_CODE = 0x7FE00000
ENC_CODE = 0x7FEC0000
NMS_PROXY_CODE = 0x7FE80000
ACM_CODE = 0x7FD80000
ACQ_RESPONSE_CODE = 0x7FF40000
SEQ_SYNC_CODE = 0x7FD40000

SESSION_FRAMES = {0xC2: "DISC", 0xC3: "PASSTHRU", 0xC4: "DM", 0xC6: "UA", 0xE1: "FRMR",
                  0xF6: "SABME"}
DFOE_TYPES = {0: "SOLICIT", 1: "SOLICIT_ACK", 3: "FEATURES_LIST", 4: "FEATURES_RSP",
              5: "OPTIONS", 6: "RX_ONLY"}
LINK_STATES = (0, 1, 2)  # UP, DOWN, OPENING
TRANSPORTS = range(5)    # LINKENC_TX_UNICAST .. TRANSEC_MASTER_ACC_NETKEY
CIPHER_HEADER = {1: 2, 2: 2, 4: 5}  # mode word (CBC, CFB, CTR): header bytes
CIPHER_BLOCK = 16


def expect(condition, what):
    if not condition:
        raise DecodeError(what)


def u16(data, at=0):
    return struct.unpack(">H", data[at:at + 2])[0]


def u32(data, at=0):
    return struct.unpack(">I", data[at:at + 4])[0]


def all_zero(data, what):
    expect(not any(data), "%s: %d bytes after the end are not zero: %s" %
           (what, len(data), data.hex()[:40]))


def read_capture(text):
    """Each packet of a capture in order: (direction "down" or "up", write kind ("deliver",
    "tdma", "scpc", "queue"), device, bytes)."""
    packets = []
    for line in text.splitlines():
        words = line.split(" ")
        try:
            if words[0] == "up":
                expect(len(words) == 4 and words[1] in ("tdma", "scpc", "queue"), "")
                packets.append(("up", words[1], words[2], bytes.fromhex(words[3])))
            else:
                expect(len(words) == 2, "")
                packets.append(("down", "deliver", words[0], bytes.fromhex(words[1])))
        except (DecodeError, ValueError):
            raise DecodeError("a capture line %r" % line[:80])
    return packets


def demand_word(word):
    """The demand word: flag A (bit 15), flag B or VR id bit 6 (bit 14), VR id bits 5-0 (13-8),
    the demand code (7-0)."""
    return {"flag_a": word >> 15, "flag_b": word >> 14 & 1, "vr": word >> 8 & 0x7F,
            "code": word & 0xFF}


def prefixed_packet(data, what):
    """The 4-byte link prefix and the IPv4 packet behind it, whole."""
    expect(len(data) >= 4 + 20, "%s: a packet of %d bytes" % (what, len(data)))
    tag, ethertype = struct.unpack(">HH", data[:4])
    expect(not tag & 0x1000, "%s: the prefix's CFI bit is set (tag 0x%04x)" % (what, tag))
    expect(ethertype == 0x0800, "%s: ethertype 0x%04x" % (what, ethertype))
    ip = data[4:]
    ihl = (ip[0] & 15) * 4
    expect(ip[0] >> 4 == 4 and ihl >= 20 and len(ip) >= ihl, "%s: not IPv4: %s" %
           (what, ip[:4].hex()))
    total = u16(ip, 2)
    expect(total == len(ip), "%s: IPv4 length %d in %d bytes" % (what, total, len(ip)))
    header = ip[:ihl]
    checksum = sum(struct.unpack(">%dH" % (ihl // 2), header))
    while checksum >> 16:
        checksum = (checksum & 0xFFFF) + (checksum >> 16)
    expect(checksum == 0xFFFF, "%s: IPv4 header checksum does not add up" % what)
    return {"priority": tag >> 13, "vlan": tag & 0xFFF, "protocol": ip[9],
            "source": ip[12:16], "destination": ip[16:20], "length": len(ip)}


class Keys:
    """What the reader learns from the key rolls it reads: per direction and key slot the
    link key, and the private keys (PEM) of the two ends when the caller has them."""

    def __init__(self, hub_private=None, unit_private=None):
        self.private = {"up": hub_private, "down": unit_private}  # receiver's, by direction
        self.link = {"up": {}, "down": {}}  # direction: {slot: key bytes}
        self.certificates = {}  # direction of the sender: its certificate


class Line:
    """The reader's state across one capture: the reassemblies in progress and what was read.
    stack: "tdma" or "scpc"; burst_payload: a TDMA slot's bytes after the transmit header's
    demand word; encrypted: link encryption carries the data; keys: a Keys."""

    def __init__(self, stack, burst_payload=None, encrypted=False, keys=None):
        self.stack, self.encrypted = stack, encrypted
        self.burst_payload = burst_payload
        self.keys = keys or Keys()
        self.sar = {}        # (direction, address, queue, packet id): {index: bytes}, last
        self.segments = {}   # (address, packet id): key, {index: bytes}, count
        self.options = {}    # message id: {index: payload}, count
        self.seen_i = {"up": set(), "down": set()}
        self.next_ns = {"up": None, "down": None}
        self.sent_i = {"up": {}, "down": {}}  # the bytes of each N(S) sent
        self.frames = []     # every frame read: a dict
        self.packets = []    # data packets: (direction, dict)
        self.messages = []   # side-channel messages: dicts with "channel"
        self.undecrypted = []  # (direction, slot, packet number) under a key not read

    # The capture.
    def read(self, text):
        for n, (direction, kind, device, raw) in enumerate(read_capture(text)):
            try:
                self.packet(direction, kind, device, raw)
            except DecodeError as e:
                raise DecodeError("packet %d (%s %s %s %s): %s" %
                                  (n, direction, kind, device, raw.hex()[:120], e))
        return self

    def packet(self, direction, kind, device, raw):
        if direction == "down":
            if downstream.classify(raw) in ("broadcast", "fill"):
                return  # downstream.py's
            self.frame(direction, raw, exact=True, what="frame")
            return
        expect(len(raw) >= TRANSMIT_HEADER + DEMAND + LINK_HEADER, "a write of %d bytes" % len(raw))
        first = u32(raw)
        if kind in ("scpc", "queue"):
            expect(first == len(raw) - 4, "the transmit header counts %d of %d bytes" %
                   (first, len(raw) - 4))
        if kind == "queue":
            all_zero(raw[4:TRANSMIT_HEADER], "the queue write's header")
        demand = demand_word(u16(raw, TRANSMIT_HEADER))
        frame = raw[TRANSMIT_HEADER + DEMAND:]
        if kind == "tdma":
            expect(len(frame) == self.burst_payload, "a burst of %d bytes, not %d" %
                   (len(frame), self.burst_payload))
        record = self.frame(direction, frame, exact=kind != "tdma", what="burst")
        record["demand"], record["write"] = demand, kind

    # One link frame.
    def frame(self, direction, frame, exact, what, inner=False):
        expect(len(frame) >= LINK_HEADER, "%s of %d bytes" % (what, len(frame)))
        address, control = u16(frame), u32(frame, 2)
        expect(address & 0x8000, "%s: address word 0x%04x without bit 15" % (what, address))
        record = {"direction": direction, "address": address & 0x7FFF, "control": control}
        if not inner:
            self.frames.append(record)
        first = frame[2]
        body = frame[LINK_HEADER:]
        if first < 0x40:
            record["class"] = "I"
            record["ns"], record["nr"] = control >> 14 & 0x3FFF, control & 0x3FFF
            expect(not first & 0xF0, "%s: I-frame first byte 0x%02x" % (what, first))
            again = record["ns"] in self.seen_i[direction]  # a retransmission
            if again and not inner:
                expect(self.sent_i[direction].get(record["ns"]) == body, "%s: I-frame N(S) %d "
                       "again with other bytes" % (what, record["ns"]))
            self.sent_i[direction][record["ns"]] = body
            if not again and not inner:
                # New frames number on from the last; a session (SABME, UA) starts anew.
                wanted = self.next_ns[direction]
                expect(wanted is None or record["ns"] == wanted, "%s: I-frame N(S) %d after "
                       "%d" % (what, record["ns"], (wanted - 1) & 0x3FFF if wanted else 0))
                self.next_ns[direction] = (record["ns"] + 1) & 0x3FFF
            self.seen_i[direction].add(record["ns"])
            self.data(direction, record, body, exact, what, again)
        elif first < 0x80:
            self.side_channel(direction, record, frame, exact, what)
        elif first < 0x90:
            record["class"], record["nr"] = "RR", control & 0x3FFF
            expect(control >> 14 & 0x3FFF == 0, "%s: RR with bits 27-14 set" % what)
            self.end(body, exact, what)
        elif first >= 0xB0 and first < 0xC0:
            record["class"], record["holes"] = "SREJ", []
            rest = frame[2:]
            while True:
                expect(len(rest) >= 5, "%s: SREJ ends inside a record" % what)
                head = rest[0] >> 4
                if head == 0x9:
                    break
                expect(head == 0xB, "%s: SREJ record 0x%02x" % (what, rest[0]))
                word = u32(rest)
                record["holes"].append((word & 0x3FFF, (word >> 14 & 0x3FFF) + 1, rest[4]))
                rest = rest[5:]
            expect(rest[0] == 0x90 and record["holes"], "%s: SREJ terminator" % what)
            self.end(rest[5:], exact, what)
        elif first >= 0xC0:
            expect(not first & 0x08, "%s: the poll/final bit is set (0x%02x)" % (what, first))
            kind = first & 0xF7
            if kind == 0xC0:
                record["class"], record["nr"] = "UI", control & 0x3FFF
                self.data(direction, record, body, exact, what)
            elif kind == 0xC1:
                record["class"] = "UD"
                expect(control == 0xC1000000, "%s: UD control word 0x%08x" % (what, control))
                self.data(direction, record, body, exact, what)
            elif kind in SESSION_FRAMES:
                record["class"] = SESSION_FRAMES[kind]
                if kind in (0xF6, 0xC6):  # SABME, UA: numbering starts again
                    for d in ("up", "down"):
                        self.next_ns[d] = None
                        self.seen_i[d] = set()
                        self.sent_i[d] = {}
                expect(control == kind << 24, "%s: %s control word 0x%08x" %
                       (what, record["class"], control))
                self.end(body, exact, what)
            else:
                raise DecodeError("%s: unknown U-frame 0x%02x" % (what, first))
        else:
            raise DecodeError("%s: S-frame 0x%02x (RNR or undefined)" % (what, first))
        return record

    def end(self, rest, exact, what):
        if exact:
            expect(not rest, "%s: %d bytes left over" % (what, len(rest)))
        else:
            all_zero(rest, what)

    # Side channels.
    def side_channel(self, direction, record, frame, exact, what):
        control = record["control"]
        body = frame[LINK_HEADER:]
        if control == DFOE_CODE:
            expect(body, "%s: an empty DFOE frame" % what)
            record["class"] = "DFOE"
            message = dfoe_message(body)
            message.update(channel="dfoe", direction=direction, address=record["address"])
            self.messages.append(message)
            if message["type"] == 5:
                self.options_segment(message)
        elif control & SIDE_MASK == OOBC_CODE:
            record["class"] = "oobc"
            self.oobc(direction, record, body, exact, what)
        elif control & SIDE_MASK == ENC_CODE:
            expect(record.get("inner"), "%s: a session-control frame outside oobc" % what)
            record["class"] = "enc"
            message = self.enc_request(direction, body)
            message.update(channel="enc", direction=direction, address=record["address"])
            self.messages.append(message)
        elif control == NMS_PROXY_CODE and direction == "up":
            record["class"] = "nms"
            message, used = nms_report(body)
            self.end(body[used:], exact, what)
            message.update(channel="nms", direction=direction)
            self.messages.append(message)
        elif control == ACM_CODE and direction == "up":
            record["class"] = "acm"
            expect(len(body) >= 40, "%s: an ACM report of %d bytes" % (what, len(body)))
            b = Body(body[:40])
            message = {"snr": b.s32(), "headroom": b.p8(), "antenna": b.p8(), "block": b.p8(),
                       "reserved": b.p8(), "deltas": [b.s32() for _ in range(8)]}
            expect(message["block"] < 4 and message["reserved"] == 0, "%s: ACM %s" %
                   (what, message))
            self.end(body[40:], exact, what)
            message.update(channel="acm", direction=direction)
            self.messages.append(message)
        elif control >> 16 & 0xFFFC == 0x7FF8 and direction == "up":
            record["class"] = "keepalive"
            expect(control & 0xFFFF == 0, "%s: keep-alive code 0x%08x" % (what, control))
            expect(len(body) >= 4, "%s: a keep-alive of %d bytes" % (what, len(body)))
            self.end(body[4:], exact, what)
            self.messages.append({"channel": "keepalive", "direction": direction,
                                  "word": u32(body)})
        elif control in (ACQ_RESPONSE_CODE, SEQ_SYNC_CODE) and direction == "up":
            record["class"] = "control"
            message, used = control_message(body)
            self.end(body[used:], exact, what)
            message.update(channel="control", direction=direction)
            self.messages.append(message)
        else:
            raise DecodeError("%s: side channel 0x%08x" % (what, control))

    def oobc(self, direction, record, body, exact, what):
        expect(len(body) >= 2, "%s: an oobc frame without a SAR header" % what)
        header = u16(body)
        queue, packet, index, last = header >> 10, header >> 7 & 7, header >> 1 & 0x3F, header & 1
        record.update(queue=queue, sar_packet=packet, sar_index=index, sar_last=bool(last))
        data = body[2:]
        if not exact and not last:
            # A burst's segment is the SAR segment size; the slot's rest is fill.
            size = self.burst_payload - 10
            all_zero(data[size:], what)
            data = data[:size]
        key = (direction, record["address"], queue, packet)
        parts = self.sar.setdefault(key, {})
        expect(index not in parts, "%s: SAR segment %d of %s again" % (what, index, key))
        parts[index] = data
        if last:
            expect(sorted(parts) == list(range(index + 1)), "%s: SAR segments %s of %s" %
                   (what, sorted(parts), key))
            whole = b"".join(parts[i] for i in range(index + 1))
            del self.sar[key]
            expect(len(whole) >= 2, "%s: a SAR packet of %d bytes" % (what, len(whole)))
            length = u16(whole)
            expect(length <= len(whole) - 2, "%s: a SAR packet of %d bytes says %d" %
                   (what, len(whole) - 2, length))
            self.end(whole[2 + length:], exact, what + " (SAR packet)")
            inner = whole[2:2 + length]
            expect(len(inner) > LINK_HEADER, "%s: oobc carries %d bytes" % (what, len(inner)))
            code = u32(inner, 2)
            expect(code == DFOE_CODE or code & SIDE_MASK == ENC_CODE,
                   "%s: oobc carries the control word 0x%08x" % (what, code))
            expect(u16(inner) & 0x7FFF == record["address"], "%s: oobc of 0x%04x carries 0x%04x" %
                   (what, record["address"], u16(inner)))
            self.frame_inner(direction, inner, what + " in oobc")

    def frame_inner(self, direction, frame, what):
        record = {"direction": direction, "address": u16(frame) & 0x7FFF,
                  "control": u32(frame, 2), "inner": True}
        expect(u16(frame) & 0x8000, "%s: address word without bit 15" % what)
        self.side_channel(direction, record, frame, True, what)

    def options_segment(self, message):
        parts, count = self.options.setdefault(message["message_id"], ({}, None))
        expect(message["index"] not in parts, "OPTIONS segment %d again" % message["index"])
        parts[message["index"]] = message["payload"]
        if message["last"]:
            count = message["index"] + 1
        self.options[message["message_id"]] = (parts, count)
        if count is not None and len(parts) == count:
            expect(sorted(parts) == list(range(count)), "OPTIONS segments %s" % sorted(parts))
            text = compressed_string(b"".join(parts[i] for i in range(count)))
            self.messages.append({"channel": "dfoe", "direction": message["direction"],
                                  "type": "options_text", "sequence": message["sequence"],
                                  "text": text})
            del self.options[message["message_id"]]

    # The encryption session control.
    def enc_request(self, direction, body):
        b = XdrBody(body)
        kind = b.s32()
        if kind == 1010:
            m = solicitation(b)
        elif kind == 1011:
            m = {"certificate": certificate(b)}
            self.keys.certificates[direction] = m["certificate"]
        elif kind == 1012:
            m = self.keyroll(direction, b)
        else:
            raise DecodeError("session request type %d" % kind)
        expect(not b.left(), "request %d: %d bytes left over" % (kind, b.left()))
        m["type"] = kind
        return m

    def keyroll(self, direction, b):
        block = b.opaque_counted()
        sig_type = b.string_padded()
        signature = b.opaque_counted()
        spare = (b.u32(), b.u32())
        expect(spare == (0, 0), "1012's two last words %s" % (spare,))
        m = {"block_length": len(block), "signature_type": sig_type,
             "signature_length": len(signature)}
        expect(sig_type == "CORVANE_SIG_RSA_SHA1", "signature type %r" % sig_type)
        from cryptography.hazmat.primitives import serialization
        from cryptography.hazmat.primitives.asymmetric import padding
        sender = self.keys.certificates.get(direction)
        expect(sender is not None, "a key roll before the sender's certificate")
        # RSA over the bare SHA-1 digest of the block (PKCS#1 v1.5 type 1, no algorithm
        # identifier).
        try:
            signed = sender["object"].public_key().recover_data_from_signature(
                signature, padding.PKCS1v15(), None)
        except Exception as e:
            raise DecodeError("the key roll's signature does not open: %r" % e)
        expect(signed == hashlib.sha1(block).digest(), "the key roll's signature is over %s" %
               signed.hex())
        m["signature_ok"] = True
        private = self.keys.private.get(direction)
        if private:
            key = serialization.load_pem_private_key(private, None)
            expect(len(block) == key.key_size // 8, "a block of %d bytes" % len(block))
            try:
                plain = key.decrypt(block, padding.PKCS1v15())
            except Exception as e:
                raise DecodeError("the key roll does not open: %r" % e)
            m["payload"] = keyroll_payload(plain)
            for command in m["payload"]["commands"]:
                if command["transport"] == 0:  # the sender's link transmit key
                    for entry in command["message"]["entries"]:
                        if entry["present"]:
                            self.learn_key(direction, entry["slot"], entry["key"])
        return m

    # Data.
    def data(self, direction, record, body, exact, what, again=False):
        if direction == "up" and self.stack == "tdma":
            self.distributor(direction, record, body, what, again)
        else:
            self.end(b"", exact, what)
            expect(body, "%s: a %s frame without data" % (what, record["class"]))
            if not again:
                self.data_packet(direction, body, what)

    def distributor(self, direction, record, body, what, again):
        size = self.burst_payload - 8  # the distributor's payload size P
        all_zero(body[size:], what)
        buf, at = body[:size], 0
        while len(buf) - at >= 3:
            b0, b1 = buf[at], buf[at + 1]
            if b0 == 0 and b1 == 0:
                all_zero(buf[at:], what + " after the padding word")
                at = len(buf)
                break
            pid, key, last, has_length, index = b0 >> 1, b0 & 1, b1 >> 7, b1 >> 6 & 1, b1 & 0x3F
            if has_length:
                length = u16(buf, at + 2)
                payload = buf[at + 4:at + 4 + length]
                expect(len(payload) == length, "%s: a segment of %d bytes in %d" %
                       (what, length, len(payload)))
                at += 4 + length
            else:
                payload = buf[at + 2:]
                at = len(buf)
            if again:
                continue
            if pid == 0:
                expect(last and index == 0, "%s: packet id 0 in segment %d, last %d" %
                       (what, index, last))
                self.data_packet(direction, payload, what)
                continue
            saved = self.segments.get((record["address"], pid))
            if saved is None or saved[0] != key:
                saved = (key, {}, None)
            _, parts, count = saved
            expect(index not in parts, "%s: segment %d of packet %d again" % (what, index, pid))
            parts[index] = payload
            if last:
                count = index + 1
            if count is not None and len(parts) == count:
                expect(sorted(parts) == list(range(count)), "%s: segments %s" %
                       (what, sorted(parts)))
                self.data_packet(direction, b"".join(parts[i] for i in range(count)), what)
                self.segments.pop((record["address"], pid), None)
            else:
                self.segments[(record["address"], pid)] = (key, parts, count)
        all_zero(buf[at:], what + " (fewer than 3 bytes)")

    def data_packet(self, direction, data, what):
        if not self.encrypted:
            self.packets.append((direction, prefixed_packet(data, what)))
            return
        expect(len(data) >= 2, "%s: an encrypted packet of %d bytes" % (what, len(data)))
        mode, slot = data[0] >> 2 & 0x1F, data[0] & 3
        expect(data[0] & 0x80 and mode in CIPHER_HEADER, "%s: cipher header 0x%02x" %
               (what, data[0]))
        expect(mode == 2, "%s: cipher mode %d" % (what, mode))  # the link runs AES CFB
        expect(data[1] == 0, "%s: CFB's second header byte 0x%02x" % (what, data[1]))
        text = data[CIPHER_HEADER[mode]:]
        expect(len(text) >= CIPHER_BLOCK + 24, "%s: cipher text of %d bytes" % (what, len(text)))
        packet = {"slot": slot, "plain_length": len(text) - CIPHER_BLOCK}
        key = self.keys.link[direction].get(slot)
        if key is None:  # sent before its key crossed: read once it has
            self.undecrypted.append((direction, slot, len(self.packets), text, what))
        else:
            decrypt(packet, key, text, what)
        self.packets.append((direction, packet))

    def learn_key(self, direction, slot, key):
        self.keys.link[direction][slot] = key
        waiting = []
        for item in self.undecrypted:
            if item[:2] == (direction, slot):
                decrypt(self.packets[item[2]][1], key, item[3], item[4])
            else:
                waiting.append(item)
        self.undecrypted = waiting


def decrypt(packet, key, text, what):
    """AES-256 CFB under a zero IV; the first block is random and dropped."""
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms
    try:
        from cryptography.hazmat.decrepit.ciphers.modes import CFB
    except ImportError:
        from cryptography.hazmat.primitives.ciphers.modes import CFB
    plain = Cipher(algorithms.AES(key), CFB(bytes(16))).decryptor().update(text)
    packet.update(prefixed_packet(plain[CIPHER_BLOCK:], what + " decrypted"))


class XdrBody(Body):
    """The encryption session's XDR: counted byte runs and strings without fill, packed
    characters one byte each."""

    def opaque_counted(self):
        n = self.u32()
        expect(n <= self.left(), "a byte run of %d with %d left" % (n, self.left()))
        return self.take(n)

    def string_padded(self):
        return self.string()

    def string_unpadded(self):
        return self.opaque_counted().decode("latin-1")


def dfoe_message(body):
    b = Body(body)
    kind = b.p8()
    expect(kind in DFOE_TYPES, "DFOE type %d" % kind)
    m = {"type": kind, "name": DFOE_TYPES[kind]}
    if kind in (0, 1):
        m["local_sn"], m["peer_sn"], m["options_sn"] = b.u32(), b.u32(), b.u32()
    elif kind == 3:
        m["sn"], m["index"], m["count"] = b.u32(), b.p16(), b.p16()
        expect(m["index"] < m["count"], "FEATURES_LIST %d of %d" % (m["index"], m["count"]))
        m["records"] = []
        while b.left():
            category, n = b.p16(), b.p16()
            expect(category <= 0xFF, "a category word 0x%04x" % category)
            m["records"].append((category, [(b.p16(), b.p16()) for _ in range(n)]))
        expect(m["records"], "FEATURES_LIST without a record")
    elif kind == 4:
        m["sn"], m["answers_sn"] = b.u32(), b.u32()
        m["bitmap"] = b.take(b.left())
        expect(len(body) <= 1500, "FEATURES_RSP of %d bytes" % len(body))
    elif kind == 5:
        m["sequence"], m["message_id"], m["index"] = b.u32(), b.u32(), b.p16()
        flags, zero = b.p8(), b.p8()
        expect(flags in (0, 0x80) and zero == 0, "OPTIONS segment flags %02x %02x" % (flags, zero))
        expect(m["message_id"] == m["sequence"], "OPTIONS message id 0x%08x, sequence 0x%08x" %
               (m["message_id"], m["sequence"]))
        m["last"] = bool(flags)
        m["payload"] = b.take(b.left())
        expect(0 < len(m["payload"]) <= 1481, "OPTIONS payload of %d bytes" % len(m["payload"]))
    elif kind == 6:
        m["did"], option, m["base"], m["bitmap"] = b.u32(), b.p8(), b.p16(), b.p16()
        expect(option == 0, "RX_ONLY record option %d" % option)
    expect(not b.left(), "DFOE %s: %d bytes left over" % (m["name"], b.left()))
    return m


def compressed_string(data):
    """A compressed string (algorithm, stored length, plain length, the bytes): its text."""
    b = Body(data)
    algorithm, stored, plain = b.u32(), b.u32(), b.u32()
    raw = b.take(stored)
    expect(not b.left(), "a compressed string with %d bytes left over" % b.left())
    if algorithm == 0:
        expect(stored == plain, "a plain string of %d bytes says %d" % (stored, plain))
        text = raw
    else:
        expect(algorithm == 1, "compression algorithm %d" % algorithm)
        text = zlib.decompress(raw)
        expect(len(text) == plain, "%d bytes inflated, %d said" % (len(text), plain))
    return text.decode("latin-1")


def solicitation(b):  # 1010
    m = {"did": b.s32(), "reserved": b.s32(), "flags": b.s32(), "rx_state": b.s32(),
         "rd": b.u32(), "ptd": b.u32(), "tx_state": b.s32(), "td": b.u32(), "prd": b.u32(),
         "rx_cert_state": b.s32(), "rc": b.u32(), "host": b.u32()}
    expect(m["reserved"] == 0, "1010's reserved word %d" % m["reserved"])
    expect(m["rx_state"] in LINK_STATES and m["tx_state"] in LINK_STATES,
           "1010's states rx %d tx %d" % (m["rx_state"], m["tx_state"]))
    expect(m["rx_cert_state"] in (0, 1), "1010's certificate state %d" % m["rx_cert_state"])
    count = b.u32()
    expect(4 * count <= b.left(), "an identifier list of %d" % count)
    m["ids"] = [b.u32() for _ in range(count)]
    count = b.s32()
    expect(0 <= 2 * count <= b.left(), "a range list of %d" % count)
    m["ranges"] = [(b.p8(), b.p8()) for _ in range(count)]
    m["text"] = b.string_unpadded()
    return m


def certificate(b):  # 1011: the DER whole
    from cryptography import x509
    start = b.at
    head = b.take(2)
    expect(head[0] == 0x30, "the certificate is not a DER sequence (0x%02x)" % head[0])
    if head[1] & 0x80:
        n = head[1] & 0x7F
        expect(1 <= n <= 3, "a DER length of %d bytes" % n)
        length = int.from_bytes(b.take(n), "big")
    else:
        length = head[1]
    b.take(length)
    der = b.data[start:b.at]
    try:
        cert = x509.load_der_x509_certificate(der)
    except Exception as e:
        raise DecodeError("the certificate does not parse: %r" % e)
    names = cert.subject.get_attributes_for_oid(x509.NameOID.COMMON_NAME)
    return {"object": cert, "der": der, "subject": names[0].value if names else None,
            "serial": cert.serial_number}


def keyroll_payload(data):
    b = XdrBody(data)
    m = {"tx_session": b.u32(), "peer_rx_session": b.u32(), "commands": []}
    for _ in range(max(b.s32(), 0)):
        command = {"transport": b.s32(), "algorithm": b.s32(), "message": keyroll_message(b)}
        expect(command["transport"] in TRANSPORTS, "transport %d" % command["transport"])
        m["commands"].append(command)
    m["flag"] = b.boolean()
    expect(not m["flag"], "the key-roll payload's flag is set")
    expect(not b.left(), "the key-roll payload: %d bytes left over" % b.left())
    return m


def keyroll_message(b):
    """A key-roll command message body: active index, roll time, entries (slot, present,
    key)."""
    m = {"active": b.s32(), "time": b.u32(), "entries": []}
    expect(-1 <= m["active"] <= 3, "active key index %d" % m["active"])
    for _ in range(max(b.s32(), 0)):
        entry = {"slot": b.s32(), "present": b.boolean(), "key": b.opaque_counted()}
        expect(0 <= entry["slot"] <= 3, "key slot %d" % entry["slot"])
        expect(entry["present"] == bool(entry["key"]), "slot %d present %s with %d key bytes" %
               (entry["slot"], entry["present"], len(entry["key"])))
        m["entries"].append(entry)
    return m


def nms_report(body):
    """A remote status report (110) as the NMS proxy sends it: the header, the DID and the
    packed block of its version; (message, bytes used)."""
    b = Body(body)
    version, kind = b.p16(), b.p16()
    expect(kind == 110 and version in (0, 1, 2, 3), "NMS proxy message %d version %d" %
           (kind, version))
    m = {"type": kind, "version": version, "did": b.s32()}
    size = {3: 72, 2: 100}.get(version, 64)
    block = Body(b.take(size))
    m.update(time=block.u32(), snr=block.p16(), rx_composite=block.p16(), tx_power=block.p16(),
             temperature=block.p16(), rx_signal=block.p16(), spare=block.p16(),
             ncr_lost=block.u32(), pl_lost=block.u32(), fo_correction=block.u32(),
             fade_correction=block.u32(), fll_dac=block.u32())
    if version == 3:
        m["odu_12v"] = block.p16()
    m.update(flags=block.u32(), carrier_offset=block.u32(), spare_half=block.p16(),
             clock_delta=block.p16(), crc8_errors=block.u32(), crc32_errors=block.u32(),
             digital_agc=block.u32(), tuner_agc=block.u32())
    if version == 3:
        m["scpc_tx_bytes"], m["network_id"] = block.u32(), block.p16()
    elif version == 2:
        m["mesh"] = block.take(36)
    expect(not block.left(), "status block: %d bytes left" % block.left())
    return m, b.at


def control_message(body):
    """The control plane's messages to the hub: (message, bytes used)."""
    b = Body(body)
    version, kind = b.p16(), b.p16()
    expect(version == 0, "control message %d at version %d" % (kind, version))
    if kind == 302:
        m = {"to": b.short(), "fo": b.enum(), "po": b.short(),
             "position": (b.s32(), b.s32(), b.s32()), "sequence": b.ushort()}
        result = b.s32()
        expect(-128 <= result <= 255, "acquisition result word 0x%08x" % (result & 0xFFFFFFFF))
        m["result"] = result
    elif kind == 360:
        m = {"did": b.u32(), "sequence": b.u32()}
        expect(m["sequence"] <= 0xFF, "a sequence sync of %d" % m["sequence"])
    else:
        raise DecodeError("control message type %d" % kind)
    m["type"] = kind
    return m, b.at


def decode_capture(text, stack, burst_payload=None, encrypted=False, keys=None):
    """The capture read whole: a Line with its frames, packets and messages."""
    return Line(stack, burst_payload, encrypted, keys).read(text)


def summary(line):
    """The kinds seen: link frame classes by direction, side-channel message kinds."""
    frames = sorted({(f["direction"], f["class"]) for f in line.frames})
    messages = sorted({(m["direction"], m["channel"], str(m.get("type", m.get("name", ""))))
                       for m in line.messages})
    return frames, messages
