"""An independent decoder of the remote's TDMA bursts as hubsim logs them ("packet DEVICE
INDEX HEX", the transmit header first), from the formats alone: the 2-byte demand word, the
6-byte link header (address word, control word), and the distributor's segments (2-byte
header: packet id and key bit, last bit, length-present bit and segment index; with the
length bit a 16-bit length follows; a zero word is padding; without a length the segment
runs to the end of the burst's usable bytes).
"""
import struct

TRANSMIT_HEADER = 10
DEMAND = 2


def frames(log, usable):
    """The link frames of the remote's TDMA writes: each burst's usable bytes after the
    demand word."""
    for line in log.splitlines():
        if not line.startswith("packet "):
            continue
        raw = bytes.fromhex(line.split()[3])
        yield raw[TRANSMIT_HEADER + DEMAND:TRANSMIT_HEADER + usable]


def data_buffers(log, usable):
    """The distributor buffers the link frames carry: I-frames once per send sequence
    number, UI and UD frames each time."""
    seen = set()
    for frame in frames(log, usable):
        if len(frame) < 6 or not frame[0] & 0x80:
            continue
        kind = frame[2]
        if kind < 0x40:
            ns = (struct.unpack(">I", frame[2:6])[0] >> 14) & 0x3FFF
            if ns in seen:
                continue
            seen.add(ns)
        elif kind & 0xF7 not in (0xC0, 0xC1):
            continue
        yield frame[6:]


def decode_log(log, usable):
    """The packets (link prefix first) reassembled from the remote's bursts."""
    packets = []
    partial = {}  # packet id -> (key, {index: payload}, count or None)
    for buf in data_buffers(log, usable):
        at = 0
        while len(buf) - at > 2:
            b0, b1 = buf[at], buf[at + 1]
            if b0 == 0 and b1 == 0:
                break  # padding
            pid, key, last, has_length, index = b0 >> 1, b0 & 1, b1 >> 7, (b1 >> 6) & 1, b1 & 0x3F
            if has_length:
                if len(buf) - at < 4:
                    break
                length = struct.unpack(">H", buf[at + 2:at + 4])[0]
                payload = buf[at + 4:at + 4 + length]
                at += 4 + length
            else:
                payload = buf[at + 2:]
                at = len(buf)
            if pid == 0:
                packets.append(payload)
                continue
            old_key, parts, count = partial.get(pid, (key, {}, None))
            if old_key != key or index in parts:
                parts, count = {}, None  # a new packet under this id
            parts[index] = payload
            if last:
                count = index + 1
            if count is not None and len(parts) == count:
                packets.append(b"".join(parts[i] for i in range(count)))
                partial.pop(pid, None)
            else:
                partial[pid] = (key, parts, count)
    return packets


def udp_payloads(packets, port):
    """The UDP payloads to port of the IPv4 packets among packets: all bytes after the UDP
    header, so that anything behind the datagram shows."""
    for p in packets:
        ip = p[4:]
        if len(ip) < 28 or ip[0] >> 4 != 4 or ip[9] != 17:
            continue
        ihl = (ip[0] & 0xF) * 4
        if struct.unpack(">H", ip[ihl + 2:ihl + 4])[0] != port:
            continue
        yield ip[ihl + 8:]
