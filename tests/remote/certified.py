"""A reader of the certificate messages, written from their formats alone (it shares nothing
with the program's pki or message classes):

- the CA protocol message (type 950) of the management stream: kind, request id and flags as
  whole words (kind and flags each a character), then the fields the kind carries;
- the certified messages in their FIPS form: the network key (254) and the time of day (53),
  each the header, the signature record (its type as a string, the signature as a 4-byte
  length and the bytes, unpadded), the signer's certificate (its DER raw, its end given by
  its own length), the 8-byte timestamp, and for 254 the key as a string;
- verify(message, modulus, exponent): the signature checked from first principles: RSA over
  the SHA-1 of the timestamp's 8 bytes and the key, PKCS#1 v1.5 block type 1 around the bare
  digest (no algorithm identifier).

decode_fips_capture(text) reads a hubsim capture of a hub that signs its network key: every
broadcast as downstream.py reads it, but 254 in its certified form.
"""
import hashlib
import struct

import downstream

CA_KINDS = {0: "CA_TRUSTED_CERT", 1: "CA_UNTRUSTED_CERT", 2: "CA_LOCAL_CERT", 3: "CA_HELLO",
            4: "CA_HELLO_RSP", 5: "CA_SOLICITATION", 6: "CA_SOLICITATION_RSP",
            7: "CA_LIST_CERTS", 8: "CA_LIST_CHAIN", 10: "CA_TEXT_RSP", 20: "CA_OK",
            21: "CA_FAIL", 22: "CA_CRL", 40: "CA_IGNORED"}
SIGNATURE_TYPES = ("CORVANE_SIG_RSA_SHA1", "CORVANE_SIG_RSA_SHA512", "unknown")


class DecodeError(ValueError):
    pass


class Body:
    def __init__(self, data, at=0):
        self.data, self.at = bytes(data), at

    def take(self, n):
        if self.at + n > len(self.data):
            raise DecodeError("ends at byte %d, %d more wanted" % (len(self.data),
                                                                   self.at + n - len(self.data)))
        chunk = self.data[self.at:self.at + n]
        self.at += n
        return chunk

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def s32(self):
        return struct.unpack(">i", self.take(4))[0]

    def char(self):
        value = self.u32()
        if value > 0xFF:
            raise DecodeError("a character word holds 0x%08x" % value)
        return value

    def string(self):
        length = self.u32()
        raw = self.take(length)
        if any(self.take(-length % 4)):
            raise DecodeError("string filling not zero")
        if b"\0" in raw:
            raise DecodeError("NUL inside a string")
        return raw.decode("utf-8")

    def counted(self):
        """A 4-byte length and that many bytes, no filling."""
        return self.take(self.u32())

    def der(self):
        """One DER element raw: its tag, its length, its content."""
        start = self.at
        tag, first = self.take(1)[0], self.take(1)[0]
        if tag != 0x30:
            raise DecodeError("a certificate starting 0x%02x, not a SEQUENCE" % tag)
        if first < 0x80:
            length = first
        elif 0x81 <= first <= 0x84:
            length = int.from_bytes(self.take(first & 0x7F), "big")
        else:
            raise DecodeError("DER length byte 0x%02x" % first)
        self.take(length)
        return self.data[start:self.at]

    def end(self, what):
        if self.at != len(self.data):
            raise DecodeError("%s: %d bytes left over" % (what, len(self.data) - self.at))


# ---- the CA protocol ----

def decode_ca(body):
    """One 950 message, whole: {"type", "version", "kind", "kind_name", "request", "flags", ...}."""
    b = Body(body)
    version, kind = struct.unpack(">HH", b.take(4))
    if kind != 950 or version != 0:
        raise DecodeError("a CA message of type %d version %d" % (kind, version))
    m = {"type": kind, "version": version, "kind": b.char(), "request": b.u32(), "flags": b.char()}
    k = m["kind"]
    m["kind_name"] = CA_KINDS.get(k, "unknown")
    if k in (0, 1, 2, 22):
        m["name1"], m["value1"], m["body"] = b.string(), b.s32(), b.string()
    elif k == 4:
        m["pairs"] = [(b.string(), b.s32()) for _ in range(4)]
    elif k == 5:
        m["name1"] = b.string()
    elif k in (6, 10, 20, 21):
        m["body"] = b.string()
    b.end("type 950 kind %d" % k)
    return m


# What the terminal answers each kind the CA sends (None: no answer).
CA_ANSWERS = {0: (20, 21), 1: (20, 21), 2: (20, 21), 3: (4,), 5: (6, 21), 7: (10,), 8: (10,),
              22: (20, 21), 40: None}


def hold_ca_exchange(request, answer):
    """A CA request and the terminal's answer: the answer's kind is one the request is owed,
    its request id the request's."""
    owed = CA_ANSWERS.get(request["kind"])
    if owed is None:
        raise DecodeError("CA kind %d is answered by nothing, got %s" % (request["kind"], answer))
    if answer["kind"] not in owed or answer["request"] != request["request"]:
        raise DecodeError("CA %s (id %d) answered %s (id %d)" % (
            request["kind_name"], request["request"], answer["kind_name"], answer["request"]))
    if answer["kind"] == 4 and answer["flags"] >> 4:
        raise DecodeError("CA_HELLO_RSP state bits %#x" % answer["flags"])


# ---- the certified messages ----

def decode_certified(body):
    """A 254 or a 53 in the FIPS form, whole."""
    b = Body(body)
    version, kind = struct.unpack(">HH", b.take(4))
    if kind not in (53, 254) or version != 0:
        raise DecodeError("a certified message of type %d version %d" % (kind, version))
    m = {"type": kind, "version": version, "signature_type": b.string()}
    if m["signature_type"] not in SIGNATURE_TYPES:
        raise DecodeError("signature type %r" % m["signature_type"])
    m["signature"] = b.counted()
    if not m["signature"]:
        raise DecodeError("an empty signature")
    m["certificate"] = b.der()
    m["timestamp"] = struct.unpack(">q", b.take(8))[0]
    if kind == 254:
        m["key"] = b.string()
    b.end("type %d" % kind)
    return m


def signed_bytes(m):
    """What the signature covers: the timestamp's 8 bytes, then (254) the key's bytes."""
    return struct.pack(">q", m["timestamp"]) + m.get("key", "").encode()


def verify(m, modulus, exponent=65537):
    """True when the signature opens, with the public key (modulus, exponent), to the SHA-1 of
    the signed bytes in a PKCS#1 v1.5 block of type 1."""
    size = (modulus.bit_length() + 7) // 8
    if len(m["signature"]) != size:
        return False
    block = pow(int.from_bytes(m["signature"], "big"), exponent, modulus).to_bytes(size, "big")
    digest = hashlib.sha1(signed_bytes(m)).digest()
    return block == b"\x00\x01" + b"\xff" * (size - 3 - len(digest)) + b"\x00" + digest


def decode_fips_capture(text):
    """As downstream.decode_capture, for a hub that signs its network key: the broadcasts
    decoded whole (254 in its certified form) and the other packets counted by kind."""
    messages, others = [], {}
    for n, (device, packet) in enumerate(downstream.read_capture(text)):
        kind = downstream.classify(packet)
        if kind != "broadcast":
            others[kind] = others.get(kind, 0) + 1
            continue
        try:
            if packet[8:10] == b"\x00\xfe":
                message = decode_certified(packet[6:])
            else:
                message = downstream.decode_message(packet[6:])
        except (DecodeError, downstream.DecodeError) as e:
            raise DecodeError("packet %d (%s %s): %s" % (n, device, packet.hex(), e))
        message["device"] = device
        messages.append(message)
    return messages, others


# ---- the signed network key's scenario (integration_fips_unit_netkey) ----

def _modulus(certificate_der):
    import subprocess
    out = subprocess.run(["openssl", "x509", "-inform", "DER", "-noout", "-modulus"],
                         input=certificate_der, capture_output=True, check=True).stdout
    return int(out.decode().strip().split("=", 1)[1], 16)


def _pem_der(path):
    import base64
    with open(path) as f:
        lines = f.read().split("-----")
    return base64.b64decode("".join(lines[2].split()))


def check_netkeys(net, fixtures, first):
    """The capture of the signed network key's scenario: every broadcast decoded whole; the
    network keys sent ("net-key-1" at first, then an hour later each: a good one, one whose
    key was altered after signing, one signed by another key, one in a stranger's
    certificate), each in its certified form with an RSA-SHA1 signature, the good one opening
    with the corporate certificate's key to the SHA-1 of what it carries, the spoilt ones
    not, the stranger's opening only with its own certificate's key."""
    import os
    with open(net.capture_path) as f:
        messages, others = decode_fips_capture(f.read())
    corporate = _pem_der(os.path.join(fixtures, "corporate_cert.pem"))
    modulus = _modulus(corporate)
    keys = {}
    for m in messages:
        if m["type"] == 254:
            keys.setdefault(m["timestamp"], []).append(m)
    faults = ("good", "altered", "wrongkey", "stranger")
    expected = {first + 3600 * n: fault for n, fault in enumerate(faults)}
    if sorted(keys) != sorted(expected):
        raise AssertionError("network keys at %s, the scenario sent %s" % (sorted(keys),
                                                                        sorted(expected)))
    for timestamp, fault in expected.items():
        for m in keys[timestamp]:
            if m["key"] != "net-key-1" or m["signature_type"] != "CORVANE_SIG_RSA_SHA1":
                raise AssertionError("254 of %s: key %r, signature %s" % (fault, m["key"],
                                                                          m["signature_type"]))
            own = m["certificate"] == corporate
            if own != (fault != "stranger"):
                raise AssertionError("254 of %s in the %s certificate" %
                                     (fault, "corporate" if own else "another"))
            opens = verify(m, modulus if own else _modulus(m["certificate"]))
            if opens != (fault in ("good", "stranger")):
                raise AssertionError("254 of %s: the signature %s" %
                                     (fault, "opens" if opens else "does not open"))
    seen = sorted({m["type"] for m in messages})
    print("certified capture: broadcasts %s, network keys %s, others %s" %
          (seen, {expected[t]: len(v) for t, v in keys.items()}, others))
