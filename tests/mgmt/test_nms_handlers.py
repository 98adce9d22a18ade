#!/usr/bin/env python3
"""The management handlers and the CA side of the real sorvik, on a fresh boot board.

The board runs in a network namespace (tools/board-net, prefix t49) and its management
server is reached with Python's TLS client from the LAN namespace, logged in as admin. On a
fresh board the start of the stack makes the certificate directory (0700) with the key pair
and a self-signed certificate for "DID_<n>" (files 0600).

Cases:
  handlers  600 answers 601; 2 answers type 1; 62 is reported as not registered and not
            answered; 1, 54, 181 and 1351 get no answer; a CA_HELLO answers CA_HELLO_RSP with
            flags 11 and value4 -1; the CA's listings answer CA_TEXT_RSP, CA_IGNORED and an
            unknown kind nothing; an untrusted set naming its CA is taken and named in the
            next hello; a trusted certificate that is none fails; a solicitation without
            its flag gets nothing, with it a certificate request for DID_<n>; 176 with word
            2 answers 177 with 0; 158 "sshd" "start" runs the service stand-in and answers
            159 true; 7 is not answered, closes the connection and the reboot stand-in is
            called. The session as it crossed is read by mgmt_wire.py (950 by
            remote/certified.py): every frame both ways, each answer held to its request
  tray      the LAN tray status goes to 239.255.255.1:9001 every second (type 75, version 1,
            the unit's DID, its version text padded with 0xFF); a peer that enables
            notification 74 (396) gets it too at its own address, also after a second
            session from that address came and went, and none once it has gone; both
            sessions and every report decode whole with mgmt_wire.py
  tray_off  with a tray group that is no address the tray is off ("LAN tray status off"),
            sends nothing, and the management server answers 600 all the same
  x509      the directory and file modes; "x509" and "x509 LIST certs" print the usage; a
            fresh "x509 list certs" lists the self-signed local certificate; "x509 csr save"
            answers later with the path of a "csr_" file of 7 characters on the board's tmp

Runs as root; usage: test_nms_handlers.py SORVIK_BINARY SOURCE_DIR CASE
(and, inside the LAN namespace: test_nms_handlers.py client PORT)
"""

import json
import os
import re
import socket
import ssl
import stat
import struct
import subprocess
import sys
import time
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "boot"))
sys.dont_write_bytecode = True

warnings.simplefilter("ignore", DeprecationWarning)

CIPHERS = "DHE-RSA-AES256-SHA:AES256-SHA@SECLEVEL=0"
BOARD_ADDRESS = "192.168.0.1"


def xdr_string(text):
    data = text.encode()
    return struct.pack(">I", len(data)) + data + b"\0" * (-len(data) % 4)


def frame(body):
    return struct.pack(">i", len(body)) + body


def words(*values):
    return b"".join(struct.pack(">I", v & 0xFFFFFFFF) for v in values)


class Peer:
    """A logged-in management session over TLSv1."""

    def __init__(self, port):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = ssl.TLSVersion.TLSv1
        context.set_ciphers(CIPHERS)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        raw = socket.create_connection((BOARD_ADDRESS, port), timeout=10)
        self.sock = context.wrap_socket(raw)
        # What crossed, plain, each way (mgmt_wire.py reads it).
        self.sent, self.received = bytearray(), bytearray()
        assert self.read_frame()[:4] == words(13)
        self.send(words(14) + xdr_string("admin") + xdr_string("board-admin"))
        assert self.read_frame() == words(16, 1), "login refused"

    def read_exact(self, count, timeout):
        self.sock.settimeout(timeout)
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                break
            self.received += chunk
            data += chunk
        return data

    def read_frame(self, timeout=10.0):
        """The next body other than a keep-alive, or None when none comes in time."""
        while True:
            try:
                head = self.read_exact(4, timeout)
            except (socket.timeout, ssl.SSLError):
                return None
            if len(head) < 4:
                return None
            body = self.read_exact(struct.unpack(">i", head)[0], timeout)
            if body[2:4] != b"\x27\x0f":
                return body

    def send(self, body):
        self.sock.sendall(frame(body))
        self.sent += frame(body)

    def ask(self, body, timeout=10.0):
        self.send(body)
        return self.read_frame(timeout)


def client(port):
    """Runs in the LAN namespace: the exchanges of the handlers case, as JSON hex."""
    peer = Peer(port)
    out = {}
    out["version"] = peer.ask(words(600)).hex()
    out["status"] = peer.ask(words(2)).hex()
    for silent in (62, 1, 54, 181, 1351):
        out["silent_%d" % silent] = (peer.ask(words(silent), timeout=1.0) or b"").hex()
    out["hello"] = peer.ask(words(950, 3, 0x1234, 0)).hex()
    # The CA's listings; an ignored kind and one it does not know, unanswered; an empty
    # untrusted set that names its CA and version, which the next hello reports.
    for kind, request in ((7, 0x70), (8, 0x80), (40, 0x40), (99, 0x99)):
        peer.ask(words(950, kind, request, 0), timeout=1.0 if kind in (40, 99) else 10.0)
    peer.ask(words(950, 1, 0x0101, 0) + xdr_string("test CA") + words(7) + xdr_string(""))
    peer.ask(words(950, 3, 0x1235, 0))
    # A trusted certificate that is none fails; a solicitation without its flag is not
    # answered, one with it is, once the new key is made: a certificate request.
    peer.ask(words(950, 0, 0x0100, 0) + xdr_string("test CA") + words(8) + xdr_string("none"))
    peer.ask(words(950, 5, 0x0500, 0) + xdr_string("test CA"), timeout=1.0)
    out["csr"] = peer.ask(words(950, 5, 0x0501, 1) + xdr_string("test CA"), timeout=120).hex()
    out["odu"] = peer.ask(words(176, 2, 1)).hex()
    out["service"] = peer.ask(words(158) + xdr_string("sshd") + xdr_string("start")).hex()
    # The modem reset: no answer, the connection closes.
    out["reset"] = (peer.ask(words(7), timeout=5.0) or b"").hex()
    out["wire"] = [bytes(peer.sent).hex(), bytes(peer.received).hex()]
    print(json.dumps(out))


def tray_client(port):
    """Runs in the LAN namespace: asks for the tray status; a second session from the same
    address, which asks for nothing, comes and goes; the first stays 4 s more and leaves."""
    peer = Peer(port)
    out = {"address": peer.sock.getsockname()[0]}
    out["enabled"] = peer.ask(words(396, 74, 1)).hex()
    out["status"] = peer.ask(words(395)).hex()
    second = Peer(port)
    out["second_status"] = second.ask(words(395)).hex()
    second.sock.close()
    # Its end is handled before the first session's next answer.
    time.sleep(0.5)
    out["first_status"] = peer.ask(words(395)).hex()
    out["second_left"] = time.time()
    time.sleep(4)
    peer.sock.close()
    out["left"] = time.time()
    out["wire"] = [[bytes(p.sent).hex(), bytes(p.received).hex()] for p in (peer, second)]
    print(json.dumps(out))


def version_client(port):
    """Runs in the LAN namespace: the answer to 600, as hex."""
    print(Peer(port).ask(words(600)).hex())


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def wire_reader():
    sys.path.insert(0, os.path.join(os.path.dirname(HERE), "remote"))
    import certified
    import mgmt_wire
    mgmt_wire.EXTRA[950] = certified.decode_ca
    return mgmt_wire, certified


def check_wire(sent, received):
    """The session as it crossed, read by mgmt_wire.py (and the CA message by certified.py):
    every frame both ways decoded whole, each request answered in order by its type, the
    values as sent. Two are sent malformed on purpose and the reader refuses them: 181, which
    no catalogue has, and a type 1 of its header alone (the unit reads no request's body)."""
    mgmt_wire, certified = wire_reader()
    bodies = mgmt_wire.split_stream(bytes.fromhex(sent))
    for malformed in (words(181), words(1)):
        check(malformed in bodies, "%s not sent" % malformed.hex())
        try:
            mgmt_wire.decode(malformed)
            raise AssertionError("the reader took %s" % malformed.hex())
        except mgmt_wire.WireError:
            pass
    sent = [mgmt_wire.decode(b) for b in bodies if b not in (words(181), words(1))]
    received = [mgmt_wire.decode(b) for b in mgmt_wire.split_stream(bytes.fromhex(received))]
    pairs = mgmt_wire.conversation(sent, received)
    answers = {request["type"]: answer for request, answer in pairs}
    ca = [(request, answer) for request, answer in pairs if request["type"] == 950]
    for request, answer in ca:
        certified.hold_ca_exchange(request, answer)
    check([a["kind_name"] for _, a in ca] == ["CA_HELLO_RSP", "CA_TEXT_RSP", "CA_TEXT_RSP",
                                              "CA_OK", "CA_HELLO_RSP", "CA_FAIL",
                                              "CA_SOLICITATION_RSP"],
          "the CA's answers: %s" % [a for _, a in ca])
    request = subprocess.run(["openssl", "req", "-noout", "-verify", "-subject"],
                             input=ca[-1][1]["body"], capture_output=True, text=True)
    check(request.returncode == 0 and "CN = DID_" in request.stdout,
          "the certificate request: %s %s" % (request.stdout, request.stderr))
    hello, listing, later = ca[0][1], ca[1][1], ca[4][1]
    check(hello["request"] == 0x1234 and hello["flags"] == 11 and hello["pairs"][3][1] == -1,
          "hello answered %s" % hello)
    check("DID_" in listing["body"], "the certificate listing: %r" % listing["body"])
    check(later["pairs"][1] == ("test CA", 7) and later["pairs"][0] == hello["pairs"][0] and
          later["pairs"][2] == hello["pairs"][2], "the hello after the untrusted set: %s"
          % later["pairs"])
    check(answers[176]["result"] is False and answers[158]["done"] and
          not answers[158]["error"], "177, 159: %s %s" % (answers[176], answers[158]))
    check(not any(answers[2]["params"].values()), "2 answered %s" % answers[2])
    print("management wire: to the unit %s; from the unit %s" % (
        " ".join(str(m["type"]) for m in sent), " ".join(str(m["type"]) for m in received)))


def case_handlers(net, board, program):
    port = board.mnc_port
    out = subprocess.run(["ip", "netns", "exec", "t49l", sys.executable, os.path.abspath(__file__),
                          "client", str(port)], capture_output=True, text=True, timeout=60)
    check(out.returncode == 0, "client failed:\n%s\n%s" % (out.stderr, program.output()))
    got = json.loads(out.stdout)
    version = bytes.fromhex(got["version"])
    check(version[:4] == words(601), "600 answered %r" % version[:8])
    check(b"Final_Build" in version, "no build comment in %r" % version)
    status = bytes.fromhex(got["status"])
    check(status[:4] == words(1) and not status[4:].strip(b"\0"), "2 answered %r" % status)
    for silent in (62, 1, 54, 181, 1351):
        check(got["silent_%d" % silent] == "", "%d answered %s" % (silent, got["silent_%d" % silent]))
    program.wait_output("XdrMsgHandler_base::ProcessData -- msg type 62 not registered")
    check_wire(*got["wire"])
    hello = bytes.fromhex(got["hello"])
    check(hello[:16] == words(950, 4, 0x1234, 11), "hello answered %s" % hello.hex())
    check(hello[-4:] == words(-1), "value4 of %s" % hello.hex())
    check(bytes.fromhex(got["odu"]) == words(177, 0), "176 word 2 answered %s" % got["odu"])
    check(bytes.fromhex(got["service"]) == words(159, 1, 0), "158 answered " + got["service"])
    check("service sshd start" in board.calls(), "calls: %r" % board.calls())
    check(got["reset"] == "", "7 answered " + got["reset"])
    deadline = time.monotonic() + 10
    while "reboot" not in board.calls() and time.monotonic() < deadline:
        time.sleep(0.2)
    check("reboot" in board.calls(), "no reboot: %r" % board.calls())
    events = program.output()
    check("Generating Self-signed Certificate" in events, "no certificate made:\n" + events)


def tray_datagrams(net):
    """(time, destination, payload) of every datagram to port 9001 so far."""
    # Not the port-unreachable answers of the LAN host, which quote the datagram.
    rows = net.decoded("udp.dstport == 9001 && !icmp",
                       ["frame.time_epoch", "ip.dst", "udp.payload"])
    out = []
    for line in rows.splitlines():
        when, destination, payload = line.split("\t")
        out.append((float(when), destination, bytes.fromhex(payload.replace(":", ""))))
    return out


def case_tray(net, board, program, console):
    listing = console.command("x509 list certs")
    did = re.search(r"Subject:DID_(\d+)", listing)
    check(did, "no DID in %r" % listing)
    out = subprocess.run(["ip", "netns", "exec", "t49l", sys.executable, os.path.abspath(__file__),
                          "tray_client", str(board.mnc_port)],
                         capture_output=True, text=True, timeout=60)
    check(out.returncode == 0, "client failed:\n%s\n%s" % (out.stderr, program.output()))
    got = json.loads(out.stdout)
    status = bytes.fromhex(got["status"])
    check(status[-20:] == words(2, 30, 1, 74, 1), "395 answered %s" % got["status"])
    check(bytes.fromhex(got["enabled"])[-20:] == words(2, 30, 1, 74, 1),
          "396 answered %s" % got["enabled"])
    # Each session's notifications are its own: the second one's is off, and its end
    # leaves the first one's on.
    check(bytes.fromhex(got["second_status"])[-20:] == words(2, 30, 1, 74, 0),
          "395 answered the second session %s" % got["second_status"])
    check(bytes.fromhex(got["first_status"])[-20:] == words(2, 30, 1, 74, 1),
          "395 answered the first session after the second left %s" % got["first_status"])
    # Until the capture holds group datagrams from 2.5 s after the peer left: none may have
    # reached the peer by then.
    datagrams = []
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        datagrams = tray_datagrams(net)
        if any(when > got["left"] + 2.5 for when, _, _ in datagrams):
            break
        time.sleep(0.5)
    group = [d for d in datagrams if d[1] == "239.255.255.1"]
    peer = [d for d in datagrams if d[1] == got["address"]]
    check(len(group) >= 4, "group datagrams: %r" % [(w, d) for w, d, _ in datagrams])
    check(len(group) + len(peer) == len(datagrams),
          "other destinations: %r" % [(w, d) for w, d, _ in datagrams])
    gaps = [b[0] - a[0] for a, b in zip(group, group[1:])]
    check(all(0.7 < gap < 1.3 for gap in gaps), "intervals %r" % gaps)
    check(len(peer) >= 2, "the peer got %d datagrams" % len(peer))
    after_second = [w for w, _, _ in peer if got["second_left"] < w < got["left"]]
    check(len(after_second) >= 2,
          "the peer got %d datagrams once the second session had gone" % len(after_second))
    check(all(when < got["left"] + 1.0 for when, _, _ in peer),
          "datagrams after the peer left: %r" % [w - got["left"] for w, _, _ in peer])
    # Both sessions as they crossed, and every datagram, read by mgmt_wire.py.
    mgmt_wire, _ = wire_reader()
    for sent, received in got["wire"]:
        mgmt_wire.decode_connection(bytes.fromhex(sent), bytes.fromhex(received))
    for _, _, payload in group + peer:
        report = mgmt_wire.decode(payload)
        check(report["type"] == 75 and report["version"] == 1 and
              report["did"] == int(did.group(1)) and report["params_at"] == 484 and
              report["upstream"] == 0, "tray report %s" % {k: v for k, v in report.items()
                                                            if "stats" not in k})
    for _, _, payload in group + peer:
        check(len(payload) > 452 and payload[:4] == b"\x00\x01\x00\x4b",
              "%d bytes, header %s" % (len(payload), payload[:8].hex()))
        # Header, then 17 words: the DID, then the 32-byte version text.
        check(struct.unpack(">I", payload[72:76])[0] == int(did.group(1)),
              "DID %s" % payload[72:76].hex())
        text, _, rest = payload[76:108].partition(b"\0")
        check(text and all(0x20 <= c < 0x7f for c in text) and rest == b"\xff" * len(rest),
              "version field %s" % payload[76:108].hex())
    # The LAN port's counters, words 12 and 13 of the Ethernet record (from byte 340): the
    # peer's session came in through it.
    rx_packets, rx_bytes = struct.unpack(">II", group[-1][2][384:392])
    check(0 < rx_packets and 60 * rx_packets <= rx_bytes, "LAN rx %d, %d" % (rx_packets, rx_bytes))


def case_tray_off(net, board, program, console):
    """A tray that cannot come up (its group is no address) is off and says so; the
    management server answers all the same."""
    program.wait_output("SorvikNmsTlsStreamServer::Reload: LAN tray status off")
    out = subprocess.run(["ip", "netns", "exec", "t49l", sys.executable, os.path.abspath(__file__),
                          "version_client", str(board.mnc_port)],
                         capture_output=True, text=True, timeout=60)
    check(out.returncode == 0, "client failed:\n%s\n%s" % (out.stderr, program.output()))
    check(bytes.fromhex(out.stdout.strip())[:4] == words(601), "600 answered " + out.stdout)
    check(program.proc.poll() is None, "sorvik ended:\n" + program.output())
    check(not tray_datagrams(net), "tray datagrams: %r" % tray_datagrams(net))


def case_x509(net, board, program, console):
    certs = board.path("etc/corvane/certs")
    check(stat.S_IMODE(os.stat(certs).st_mode) == 0o700, "certs directory mode")
    for name in os.listdir(certs):
        mode = stat.S_IMODE(os.stat(os.path.join(certs, name)).st_mode)
        check(mode == 0o600, "%s has mode %o" % (name, mode))
    check("x509_local_key.txt" in os.listdir(certs), "no key store")
    usage = "Usage: x509 < list | clear | key_gen | csr >\n\n"
    check(console.command("x509") == usage, "x509 alone")
    check(console.command("x509 LIST certs") == usage, "x509 LIST certs")
    listing = console.command("x509 list certs")
    m = re.match(r"local cert self-signed:\n  Subject:(DID_\d+), Issuer:(DID_\d+)\n\n"
                 r"trusted cert not set\n\nuntrusted cert not set\n\n$", listing)
    check(m and m.group(1) == m.group(2), "fresh listing %r" % listing)
    check(console.command("x509 csr save") == "", "csr save answered at once")
    deadline = time.monotonic() + 10
    while "CSR saved to " not in console.text() and time.monotonic() < deadline:
        console.receive()
    saved = re.search(r"CSR saved to (\S+)\n", console.text())
    check(saved, "no answer to csr save:\n" + console.text())
    path = saved.group(1)
    name = os.path.basename(path)
    check(re.match(r"^csr_[./0-9A-Za-z]{7}$", name) and "/" not in name[4:], "file name " + name)
    check(path.startswith(board.path("tmp")), "not on the board's tmp: " + path)
    out = subprocess.run(["openssl", "req", "-in", path, "-verify", "-noout", "-subject"],
                         capture_output=True, text=True)
    check("subject=CN = " + m.group(1) in out.stdout, "request subject: " + out.stdout)
    check("verify OK" in out.stdout + out.stderr, "request signature: " + out.stderr)


def main():
    if sys.argv[1] == "client":
        client(int(sys.argv[2]))
        return 0
    if sys.argv[1] == "tray_client":
        tray_client(int(sys.argv[2]))
        return 0
    if sys.argv[1] == "version_client":
        version_client(int(sys.argv[2]))
        return 0
    binary, source_dir, case = sys.argv[1:4]
    if os.geteuid() != 0:
        from sorvik_harness import skip
        skip("needs root for the network namespaces")
    import test_boot
    from sorvik_harness import Board
    test_boot.PREFIX, test_boot.BOARD_NS = "t49", "t49b"
    test_boot.LAN_NS, test_boot.LAN_PORT = "t49l", "t49l0"
    board = Board(source_dir, boot=True)
    board.source_dir = source_dir
    if case == "tray_off":
        with open(board.options, "a") as f:
            f.write("\n[SYSTEM_TRAY]\nservice_monitor_group = not.an.address\n")
    try:
        with test_boot.Lan(source_dir, binary, board) as net:
            program = net.start(binary)
            try:
                console = test_boot.wait_console(board, program)
                if case == "handlers":
                    case_handlers(net, board, program)
                elif case == "x509":
                    case_x509(net, board, program, console)
                elif case == "tray":
                    case_tray(net, board, program, console)
                elif case == "tray_off":
                    case_tray_off(net, board, program, console)
                else:
                    raise AssertionError("unknown case " + case)
            finally:
                program.stop()
    finally:
        board.remove()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
