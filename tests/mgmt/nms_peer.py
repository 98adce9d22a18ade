#!/usr/bin/env python3
"""An NMS peer for the tests: the management channel of a unit as a network management
system speaks it, and the listeners of the datagrams the unit sends on its own.

- Session: TLS to the unit's management server (port 2494), the password challenge (13)
  and its answer (14, answered by 16), keep-alives (9999) both ways, and the requests the
  unit answers: modem status (2 -> 1), application version (600 -> 601), versions
  (160 -> 161), information requests (113 -> 114) and the list of their providers
  (117 -> 118), options upload (27 -> 25) and download (25 -> 26), the reset of the LAN
  counters (42 -> 114), notifications (395/396 -> 397), the variable reset (151) and the
  modem reset (7).
- Listener: a UDP port that collects the event (30), remote status (110) and tray status
  (75) datagrams; each datagram is one message without a length word.
- installed_packages: the installed-package query (915) on the UDP query port, answered
  by the report (914).

Every message is a 32-bit header (version in the high half, type in the low half) and its
fields in XDR: 32-bit words big-endian, strings as a length word, the bytes and zero
filling to a multiple of four.

Command line (the README's tour), run in a namespace that reaches the unit:
  nms_peer.py [--password PW] [--user NAME] ADDRESS status|stats|versions|options get|
              options put FILE|info TYPE|providers|notify|reset LEVEL DID|
              modem-reset
"""
import argparse
import select
import socket
import ssl
import struct
import sys
import threading
import time
import zlib

KEEPALIVE = 9999
MNC_PORT = 2494
EVENT_PORT = 2860
NRD_PORT = 2859
TRAY_PORT = 9001
QUERY_PORT = 1492


# ---- XDR ----

class Writer:
    def __init__(self, msg_type, version=0):
        self.data = struct.pack(">HH", version, msg_type)

    def word(self, value):
        self.data += struct.pack(">I", value & 0xFFFFFFFF)
        return self

    def boolean(self, value):
        return self.word(1 if value else 0)

    def string(self, text):
        raw = text.encode() if isinstance(text, str) else bytes(text)
        self.data += struct.pack(">I", len(raw)) + raw + b"\0" * (-len(raw) % 4)
        return self

    def unpadded(self, text):
        raw = text.encode()
        self.data += struct.pack(">I", len(raw)) + raw
        return self


class Reader:
    def __init__(self, body):
        self.body, self.at = body, 4
        self.version, self.type = struct.unpack(">HH", body[:4])

    def left(self):
        return len(self.body) - self.at

    def _take(self, form):
        size = struct.calcsize(form)
        if self.left() < size:
            raise ValueError("message %d ends at byte %d" % (self.type, self.at))
        value = struct.unpack(form, self.body[self.at:self.at + size])[0]
        self.at += size
        return value

    def word(self):
        return self._take(">I")

    def int(self):
        value = self.word()
        return value - (1 << 32) if value & 0x80000000 else value

    def boolean(self):
        return self.word() != 0

    def hyper(self):
        """A double: 8 bytes, sign and exponent first."""
        return self._take(">d")

    def raw_string(self):
        length = self.word()
        end = self.at + length
        if length > self.left() or end + (-length % 4) > len(self.body):
            raise ValueError("string of %d bytes past the end of message %d" % (length, self.type))
        raw = self.body[self.at:end]
        self.at = end + (-length % 4)
        return raw

    def string(self):
        return self.raw_string().decode(errors="replace")


def frame(body):
    return struct.pack(">i", len(body)) + body


def message_type(body):
    return struct.unpack(">H", body[2:4])[0] if len(body) >= 4 else None


# ---- decoded answers ----

def decode_info_answer(body):
    """114: flag, status, request type, correlation, reset; the entries when status is 0
    (name, type, value: 0 integer, 1 double, 2 text, 3 unsigned)."""
    r = Reader(body)
    out = {"flag": r.boolean(), "status": r.int(), "request_type": r.int(),
           "correlation": r.int(), "reset": r.int(), "entries": {}}
    count = r.int()
    if out["status"] != 0:
        return out
    for _ in range(count):
        name = r.string()
        kind = r.int()
        if kind == 0:
            value = r.int()
        elif kind == 1:
            value = r.hyper()
        elif kind == 3:
            value = r.word()
        elif kind == 2:
            value = r.string()
        else:
            value = None
        out["entries"][name] = value
    return out


def decode_event(body):
    """30: level, event code, DID, time in ms, text."""
    r = Reader(body)
    return {"level": r.int(), "code": r.int(), "did": r.word(), "time": r.word(),
            "text": r.string()}


# ---- the management session ----

class Refused(Exception):
    pass


class Session:
    """A management session: TLS, then the challenge and the password answer."""

    def __init__(self, address, port=MNC_PORT, user="admin", password="", timeout=30.0,
                 cafile=None, login=True):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.check_hostname = False
        if cafile:  # the unit's own certificate, pinned
            context.load_verify_locations(cafile)
        else:
            context.verify_mode = ssl.CERT_NONE
        self.timeout = timeout
        self.keepalives = 0
        self.lock = threading.Lock()
        raw = socket.create_connection((address, port), timeout=timeout)
        self.sock = context.wrap_socket(raw)
        self.buffer = b""
        # What crossed, as plain stream bytes in each direction, for mgmt_wire.py.
        self.sent_bytes, self.received_bytes = bytearray(), bytearray()
        challenge = self.read_frame(timeout)
        if challenge is None or message_type(challenge) != 13:
            raise Refused("no password challenge (13): %r" % (challenge,))
        if login and not self.login(user, password):
            raise Refused("login refused for %s" % user)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def login(self, user, password):
        """14 answered by 16: True when the unit accepted the password."""
        answer = self.ask(Writer(14).string(user).string(password), timeout=self.timeout)
        if answer is None or message_type(answer) != 16:
            raise Refused("no secure status (16) after the password: %r" % (answer,))
        return Reader(answer).boolean()

    def send(self, writer):
        data = writer.data if isinstance(writer, Writer) else writer
        with self.lock:
            self.sock.sendall(frame(data))
            self.sent_bytes += frame(data)

    def keepalive(self):
        self.send(Writer(KEEPALIVE).string("TCP KEEPALIVE"))

    def _fill(self, deadline):
        while True:
            if len(self.buffer) >= 4:
                length = struct.unpack(">i", self.buffer[:4])[0]
                if len(self.buffer) >= 4 + length:
                    body = self.buffer[4:4 + length]
                    self.buffer = self.buffer[4 + length:]
                    return body
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            if not self.sock.pending():
                ready, _, _ = select.select([self.sock], [], [], left)
                if not ready:
                    return None
            try:
                chunk = self.sock.recv(65536)
            except (ssl.SSLWantReadError, socket.timeout):
                continue
            except (ssl.SSLError, OSError):
                return None
            if not chunk:
                return None
            self.received_bytes += chunk
            self.buffer += chunk

    def read_frame(self, timeout=None):
        """The next body other than a keep-alive (counted), or None: none in time or the
        connection closed."""
        deadline = time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            body = self._fill(deadline)
            if body is None or message_type(body) != KEEPALIVE:
                return body
            self.keepalives += 1

    def ask(self, writer, timeout=None, expect=None):
        self.send(writer)
        answer = self.read_frame(timeout)
        if expect is not None and (answer is None or message_type(answer) != expect):
            raise AssertionError("expected message %d, got %r" % (expect, answer and answer[:8]))
        return answer

    def closed(self, timeout=10.0):
        """True once the unit has closed the connection."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self._fill(deadline) is None:
                try:
                    self.sock.settimeout(0.2)
                    return self.sock.recv(1) == b""
                except (socket.timeout, ssl.SSLWantReadError):
                    continue
                except (ssl.SSLError, OSError):
                    return True
        return False

    # -- the requests --

    def status(self):
        """2 -> 1: the modem parameter record (its words)."""
        r = Reader(self.ask(Writer(2), expect=1))
        words = []
        while r.left() >= 4:
            words.append(r.word())
        return words

    def version(self):
        """600 -> 601: build label, build comment, build information, software version."""
        r = Reader(self.ask(Writer(600), expect=601))
        return [r.string() for _ in range(4)]

    def versions(self):
        """160 -> 161: program, software version, label, comment, build information,
        file name of the version tree, FPGA versions."""
        r = Reader(self.ask(Writer(160), expect=161))
        return [r.string() for _ in range(7)]

    def info(self, request_type, reset=False, correlation=0x5151):
        """113 -> 114 (words A and B 0; D, E and F 0)."""
        request = (Writer(113).word(0).word(0).word(request_type).word(0).word(correlation)
                   .word(0).boolean(reset).word(0))
        return decode_info_answer(self.ask(request, expect=114))

    def providers(self):
        """117 -> 118: the request types that have a provider."""
        r = Reader(self.ask(Writer(117), expect=118))
        return [r.int() for _ in range(r.int())]

    def reset_ethernet_stats(self, timeout=None):
        """42 -> 114 (None when unanswered)."""
        answer = self.ask(Writer(42), timeout=timeout)
        return decode_info_answer(answer) if answer is not None else None

    def options_get(self):
        """27 -> 25: the options text and the software version."""
        r = Reader(self.ask(Writer(27), expect=25))
        return r.string()

    def options_put(self, text):
        """25 -> 26: 3 written, 4 not."""
        r = Reader(self.ask(Writer(25, version=1).string(text).unpadded("nms-peer"), expect=26))
        return r.int()

    def notifications(self, change=None):
        """395 (or 396 with (id, enable)) -> 397: {id: enabled}."""
        if change is None:
            writer = Writer(395)
        else:
            writer = Writer(396).word(change[0]).boolean(change[1])
        r = Reader(self.ask(writer, expect=397))
        return {r.int(): r.boolean() for _ in range(r.int())}

    def variable_reset(self, did, level):
        """151: no answer."""
        self.send(Writer(151).word(did).word(level))

    def modem_reset(self):
        """7: no answer; the unit closes the connection."""
        self.send(Writer(7))


# ---- datagrams ----

class Listener:
    """A UDP port collecting messages: (type, body, sender) as they come."""

    def __init__(self, port, address="0.0.0.0"):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((address, port))
        self.messages, self.cond = [], threading.Condition()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while True:
            try:
                data, sender = self.sock.recvfrom(65536)
            except OSError:
                return
            with self.cond:
                self.messages.append((message_type(data), data, sender))
                self.cond.notify_all()

    def wait(self, predicate, timeout):
        """The first message (type, body, sender) that predicate accepts, or None."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for m in self.messages:
                    if predicate(m):
                        return m
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def close(self):
        self.sock.close()


def installed_packages(address, port=QUERY_PORT, timeout=10.0, capture=None):
    """915 -> 914 over UDP: the report's XML text. After the header the text is a compressed
    string: algorithm (0 the text itself, 1 zlib), stored length, plain length, the bytes.
    capture, a list, receives the query and the report as they crossed."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.settimeout(timeout)
    try:
        sock.sendto(Writer(915).data, (address, port))
        data, _ = sock.recvfrom(65536)
    finally:
        sock.close()
    if capture is not None:
        capture += [Writer(915).data, data]
    if message_type(data) != 914:
        raise AssertionError("expected 914, got %r" % data[:8])
    r = Reader(data)
    algorithm, stored, plain = r.word(), r.word(), r.word()
    raw = data[r.at:r.at + stored]
    if len(raw) != stored:
        raise ValueError("914: %d stored bytes, %d in the datagram" % (stored, len(raw)))
    text = zlib.decompress(raw) if algorithm == 1 else raw
    if algorithm not in (0, 1) or len(text) != plain:
        raise ValueError("914: algorithm %d, plain length %d, text of %d bytes"
                         % (algorithm, plain, len(text)))
    return text.decode(errors="replace")


# ---- command line ----

def main(argv):
    parser = argparse.ArgumentParser(description="NMS peer: one management session")
    parser.add_argument("--user", default="admin")
    parser.add_argument("--password", default="board-admin")
    parser.add_argument("--port", type=int, default=MNC_PORT)
    parser.add_argument("address")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args(argv)
    words = args.command
    with Session(args.address, args.port, args.user, args.password) as s:
        if words[0] == "status":
            print("modem status (1): %d words, nonzero: %d" %
                  (len(s.status()), sum(1 for w in s.status() if w)))
            for name, value in zip(("program", "software", "label", "comment", "build",
                                    "file", "fpga"), s.versions()):
                print("%-9s %s" % (name, value))
            print("notifications:", ", ".join("%d %s" % (k, "on" if v else "off")
                                              for k, v in s.notifications().items()))
        elif words[0] == "stats":
            print("providers:", " ".join(str(k) for k in s.providers()))
            answer = s.info(48)
            print("Get Ethernet Stats: status %d" % answer["status"])
            for name, value in answer["entries"].items():
                print("  %-20s %s" % (name, value))
        elif words[0] == "info":
            answer = s.info(int(words[1]))
            print("status %d" % answer["status"])
            for name, value in answer["entries"].items():
                print("  %-20s %s" % (name, value))
        elif words[0] == "providers":
            print(" ".join(str(k) for k in s.providers()))
        elif words[0] == "versions":
            print("\n".join(s.versions()))
        elif words[:2] == ["options", "get"]:
            sys.stdout.write(s.options_get())
        elif words[:2] == ["options", "put"]:
            with open(words[2]) as f:
                print("options download: %d" % s.options_put(f.read()))
        elif words[0] == "notify":
            print(s.notifications())
        elif words[0] == "reset":
            if len(words) != 3:
                parser.error("reset LEVEL DID (0 options, 1 service, 2 operating system)")
            s.variable_reset(int(words[2]), int(words[1]))
            print("variable reset sent")
        elif words[0] == "modem-reset":
            s.modem_reset()
            print("modem reset sent; connection closed: %s" % s.closed())
        else:
            parser.error("unknown command %s" % words[0])
        print("keep-alives received: %d" % s.keepalives)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
