#!/usr/bin/env python3
"""hubsim's time of day ("time ADDRESS [SECONDS [FAULT]]"): the datagram it sends to UDP port
1492 at ADDRESS (here on the test's own loopback), read with certified.py, which shares
nothing with hubsim's or the program's message classes.

- unsigned (no --sign): the header word 53 and the 8-byte time, nothing else; no SECONDS
  is now;
- signed (--sign with the test corporate key pair): the FIPS form, whole: an RSA-SHA1
  signature record, the corporate certificate's DER, the time; the signature opens with the
  certificate's key to the SHA-1 of the time's 8 bytes; "altered" does not open, "stranger"
  carries another certificate and opens only with its key;
- refused lines ("bad address", a fault without a signer) send nothing.

usage: test_hub_time.py HUBSIM_BINARY SOURCE_DIR
"""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
import certified  # noqa: E402

PORT = 1492


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


HELD = []  # the board sides of hubsim's connections, open until the test ends


def board_socket(path):
    """A listener in place of the board's FPGA hub socket: hubsim connects and is left be
    (hubsim ends when its board closes)."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    listener.bind(path)
    listener.listen(1)
    threading.Thread(target=lambda: HELD.append(listener.accept()[0]), daemon=True).start()
    return listener


def hub_lines(hubsim, root, lines, sign=None):
    """hubsim given the lines on its input, then quit; its standard error."""
    command = [hubsim, "--socket", os.path.join(root, "hub.sock"), "--wait", "10"]
    if sign:
        command += ["--sign"] + list(sign)
    result = subprocess.run(command, input="".join(l + "\n" for l in lines + ["quit"]),
                            capture_output=True, text=True, timeout=60)
    expect(result.returncode == 0, "hubsim %d: %s" % (result.returncode, result.stderr))
    return result.stderr


def received(receiver, count):
    datagrams = []
    receiver.settimeout(10)
    for _ in range(count):
        datagrams.append(receiver.recvfrom(65536)[0])
    receiver.settimeout(0.5)
    try:
        extra = receiver.recvfrom(65536)[0]
        raise AssertionError("a datagram more than the lines sent: %s" % extra.hex())
    except socket.timeout:
        pass
    return datagrams


def main(hubsim, source_dir):
    fixtures = os.path.join(source_dir, "pki", "test", "fixtures")
    sign = (os.path.join(fixtures, "corporate_key.pem"),
            os.path.join(fixtures, "corporate_cert.pem"))
    root = tempfile.mkdtemp(prefix="hub-time-")
    listener = board_socket(os.path.join(root, "hub.sock"))
    receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        receiver.bind(("127.0.0.1", PORT))

        # Unsigned, as a hub outside FIPS mode sends it.
        before = int(time.time())
        errors = hub_lines(hubsim, root, ["time 127.0.0.1 2000000000", "time 127.0.0.1",
                                          "time 127.0.0.1 5 altered", "time 127.0.0.x 5"])
        after = int(time.time())
        expect("bad command: time 127.0.0.1 5 altered" in errors and
               "bad address: time 127.0.0.x 5" in errors, "hubsim said: %r" % errors)
        first, now = received(receiver, 2)
        expect(first == struct.pack(">Iq", 53, 2000000000), "unsigned: %s" % first.hex())
        header, stamp = struct.unpack(">Iq", now)
        expect(header == 53 and before <= stamp <= after, "now: %s" % now.hex())

        # Signed, and spoilt.
        listener.close()
        os.unlink(os.path.join(root, "hub.sock"))
        listener = board_socket(os.path.join(root, "hub.sock"))
        errors = hub_lines(hubsim, root, ["time 127.0.0.1 2000000001",
                                          "time 127.0.0.1 2000000002 altered",
                                          "time 127.0.0.1 2000000003 stranger"], sign)
        expect(errors == "", errors)
        corporate = certified._pem_der(sign[1])
        modulus = certified._modulus(corporate)
        for datagram, (stamp, fault) in zip(received(receiver, 3), (
                (2000000001, "good"), (2000000002, "altered"), (2000000003, "stranger"))):
            m = certified.decode_certified(datagram)
            expect(m["type"] == 53 and m["timestamp"] == stamp and
                   m["signature_type"] == "CORVANE_SIG_RSA_SHA1", "%s: %r" % (fault, m))
            own = m["certificate"] == corporate
            expect(own == (fault != "stranger"), "%s in the wrong certificate" % fault)
            opens = certified.verify(m, modulus if own else certified._modulus(m["certificate"]))
            expect(opens == (fault != "altered"),
                   "%s: the signature %s" % (fault, "opens" if opens else "does not open"))
    finally:
        receiver.close()
        listener.close()
        for held in HELD:
            held.close()
        subprocess.run(["rm", "-rf", root])
    print("hubsim time: passed")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
