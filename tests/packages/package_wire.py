"""A reader of the software package container, written from its format alone (it shares
nothing with the program's package classes nor with package_sender.py):

  header   magic 0x11, object count (1 byte), header checksum (2 bytes: the ones' complement
           sum of the 4 header bytes comes out 0xFFFF)
  objects  per object: full length, data length, two opaque words (4 bytes each), data
           checksum (2), name length (1), extra length (1), the name, the extra text
  data     the objects' data in their order, data length bytes each, nothing after

read_container(bytes) -> [object dicts]; refuses (ContainerError) a wrong magic or header
checksum, a cut container, a byte left over, an object whose data checksum does not sum to
0xFFFF, extra text (the writer writes none), an empty or non-ASCII name, a name twice.

from_datagrams(lines) rebuilds the container from the session datagrams a sender sent (its
--capture lines): the announce (0x25) gives the length and the checksum seed of the whole,
each data message (0x23) its offset, length and bytes.
"""
import struct


class ContainerError(ValueError):
    pass


def ones_sum(data, seed=0):
    """The 16-bit ones' complement sum of big-endian words from seed, not complemented; an
    odd last byte is the high byte of a word."""
    total = seed
    padded = bytes(data) + b"\0" * (len(data) % 2)
    for (word,) in struct.iter_unpack(">H", padded):
        total += word
        while total > 0xFFFF:
            total = (total & 0xFFFF) + (total >> 16)
    return total


def read_container(data):
    data = bytes(data)
    if len(data) < 4:
        raise ContainerError("a container of %d bytes" % len(data))
    magic, count = data[0], data[1]
    if magic != 0x11:
        raise ContainerError("magic 0x%02x" % magic)
    if ones_sum(data[:4]) != 0xFFFF:
        raise ContainerError("header checksum 0x%04x does not hold" % struct.unpack(">H", data[2:4]))
    at, objects = 4, []
    for n in range(count):
        if at + 20 > len(data):
            raise ContainerError("object header %d cut at byte %d" % (n, len(data)))
        full, length, opaque1, opaque2, seed, name_length, extra_length = struct.unpack(
            ">IIIIHBB", data[at:at + 20])
        at += 20
        if at + name_length + extra_length > len(data):
            raise ContainerError("object %d's name cut" % n)
        name = data[at:at + name_length]
        at += name_length + extra_length
        if extra_length:
            raise ContainerError("object %d carries %d bytes of extra text" % (n, extra_length))
        if not name or not all(0x20 < c < 0x7F for c in name):
            raise ContainerError("object %d named %r" % (n, name))
        objects.append({"name": name.decode(), "full_length": full, "data_length": length,
                        "opaque1": opaque1, "opaque2": opaque2, "data_checksum": seed})
    for o in objects:
        if at + o["data_length"] > len(data):
            raise ContainerError("%s's data cut at byte %d" % (o["name"], len(data)))
        o["data"] = data[at:at + o["data_length"]]
        at += o["data_length"]
        if ones_sum(o["data"], o["data_checksum"]) != 0xFFFF:
            raise ContainerError("%s: data checksum 0x%04x does not hold" % (o["name"],
                                                                          o["data_checksum"]))
    if at != len(data):
        raise ContainerError("%d bytes after the last object's data" % (len(data) - at))
    names = [o["name"] for o in objects]
    if len(set(names)) != len(names):
        raise ContainerError("a name twice in %s" % names)
    return objects


def from_datagrams(lines):
    """The container a package sender sent, from its datagrams (hexadecimal lines): the
    announce's length and seed, the data messages' pieces placed at their offsets, each byte
    given once or given again the same (a resend), none missing."""
    length = seed = None
    pieces = {}
    for line in lines:
        raw = bytes.fromhex(line.strip())
        if raw[0] == 0x25:
            seed, length = struct.unpack(">HI", raw[10:16])
        elif raw[0] == 0x23:
            size, offset = struct.unpack(">HI", raw[6:12])
            piece = raw[12:]
            if len(piece) != size:
                raise ContainerError("a piece of %d bytes says %d" % (len(piece), size))
            if pieces.setdefault(offset, piece) != piece:
                raise ContainerError("the piece at %d sent twice, differing" % offset)
    if length is None:
        raise ContainerError("no announce")
    data, at = b"", 0
    for offset in sorted(pieces):
        if offset != at:
            raise ContainerError("a piece at %d, %d expected" % (offset, at))
        data += pieces[offset]
        at += len(pieces[offset])
    if len(data) != length or ones_sum(data, seed) != 0xFFFF:
        raise ContainerError("%d bytes of %d announced, seed 0x%04x" % (len(data), length, seed))
    return data


def hold(data, objects, signed=True, version=None):
    """The container as the scenario made it: the given (name, text) objects in order with
    their bytes, then package_summary.xml listing them and itself (with the code version
    when given), then package.sig when signed; full and data length equal, opaque words 0."""
    got = read_container(data)
    names = [name for name, _ in objects] + ["package_summary.xml"] + (["package.sig"] if signed
                                                                      else [])
    if [o["name"] for o in got] != names:
        raise ContainerError("objects %s, the scenario made %s" % ([o["name"] for o in got],
                                                                   names))
    for o, (name, text) in zip(got, objects):
        if o["data"] != text.encode():
            raise ContainerError("%s holds %r" % (name, o["data"][:60]))
    for o in got:
        if o["full_length"] != o["data_length"] or o["opaque1"] or o["opaque2"]:
            raise ContainerError("%s: lengths %d/%d, opaque words %d %d" % (
                o["name"], o["full_length"], o["data_length"], o["opaque1"], o["opaque2"]))
    summary = got[len(objects)]["data"].decode()
    listed = [line.strip()[6:-7] for line in summary.splitlines() if "<file>" in line]
    if listed != names[:len(objects) + 1]:
        raise ContainerError("the summary lists %s" % listed)
    if version is not None and "<code_version>%s</code_version>" % version not in summary:
        raise ContainerError("the summary lacks version %s" % version)
    if signed:
        signature = got[-1]["data"].decode()
        if signature.count("--CORVANE_SIG_BEGIN--") != len(objects) + 1:
            raise ContainerError("package.sig holds %d records" %
                                 signature.count("--CORVANE_SIG_BEGIN--"))
    return got
