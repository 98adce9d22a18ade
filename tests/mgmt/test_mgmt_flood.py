#!/usr/bin/env python3
"""The real sorvik's management port under hostile peers, on a fresh boot board.

The board runs in a network namespace (tools/board-net, prefix t7 and a letter per case) and is flooded from the
LAN namespace (192.168.0.2) while a logged-in console session runs commands and the LAN
pings the unit's own stack through VLAN 5; a second LAN address (192.168.0.3) logs in on
the management channel meanwhile.

Cases:
  wrong_answers  TLS peers that send 500 wrong "admin" answers at once, over and over: each
                 connection gets at most three refusals and is closed
  garbage        TLS peers that send random frames, and TCP peers that send random bytes
                 instead of a handshake: closed
  half_open      TCP peers that open and send nothing or half a ClientHello, many at once
  memory         300 peers each sending all but the last byte of a 1 MiB frame before their
                 login: the program grows by less than 16 MB; TLS peers that never log in
                 are gone after the login time-out; openssl s_client -tls1_2 and -tls1
                 complete their handshake
  unread         50 logged-in peers that send 10000 options requests each and never read:
                 the unit cuts each off at its send backlog (64 KiB) while the peer still
                 holds its socket, the program grows by less than 16 MB and stays so after
                 they have gone, and a reading peer logs in afterwards
  guessing_N     guessers of the admin password from N addresses (1, 64, 1100; 64 in
                 10.77.0.0/24, 1100 each in a /24 of its own of 10.128.0.0/11, routed
                 through the LAN namespace):
                 at most one password check a second from any address and at most 10 a
                 second over all; 20 operators (each from an address of its own, in
                 10.78.0.0/24, an operators' network routed through the LAN namespace) log
                 in meanwhile, each within OPERATOR_LIMIT s; before it, a wrong answer for
                 an unknown name is refused as fast as one for admin (within 10 %; from
                 addresses of the LAN, a network the guard then takes for a guessing one)
In every case the management server listens with a backlog of 16. In the first three, over the whole flood the console's commands answer within 250 ms and the
pings within 100 ms at the 99th percentile (bounds a machine loaded several times over its
cores meets; quiet, about 10 ms and 2 ms), none is lost, and the login from the other address
succeeds.

Runs as root; usage: test_mgmt_flood.py SORVIK_BINARY SOURCE_DIR CASE [SECONDS]
(and, inside the LAN namespace: test_mgmt_flood.py client MODE PORT SECONDS [ADDRESS])
"""

import json
import os
import random
import re
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "boot"))
sys.dont_write_bytecode = True

warnings.simplefilter("ignore", DeprecationWarning)

from test_nms_handlers import frame, words, xdr_string  # noqa: E402

BOARD_ADDRESS = "192.168.0.1"
OTHER_ADDRESS = "192.168.0.3"
# One prefix per case: tools/board-net keeps its relay's state under the prefix, outside the
# namespaces, so that cases running side by side must not share one.
PREFIXES = {"wrong_answers": "t7w", "garbage": "t7g", "half_open": "t7h", "memory": "t7m",
            "unread": "t7r", "guessing_1": "t7s", "guessing_64": "t7t", "guessing_1100": "t7u",
            "fresh_guessing": "t7f"}
PREFIX = "t7w"
LAN_NS = PREFIX + "l"
FLOOD_SECONDS = 30
LOGIN_TIMEOUT = 20.0  # the program's time-out for connections that never log in
BACKLOG = 16  # the management server's listen backlog
UNREAD_PEERS = 50
UNREAD_REQUESTS = 10000
OPERATOR_LIMIT = 10.0  # seconds an operator may take to log in while guessers run (seen: 2.6)
# The 99th percentiles of the console's answers and of the pings over a flood, on a machine
# loaded several times over its cores (see case_flood).
CONSOLE_P99_MS = 250
PING_P99_MS = 100


REFUSED = frame(words(16, 0))
ACCEPTED = frame(words(16, 1))
CHALLENGE = frame(words(13, 0))


def tls_context():
    """Any version the server speaks, TLS 1.0 included (an older build speaks only that)."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.minimum_version = ssl.TLSVersion.TLSv1
    context.set_ciphers("DEFAULT:AES256-SHA@SECLEVEL=0")
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


def tls_connect(port, source=None, timeout=10):
    raw = socket.create_connection((BOARD_ADDRESS, port), timeout=timeout,
                                   source_address=(source, 0) if source else None)
    return tls_context().wrap_socket(raw)


def read_all(sock, timeout):
    """Everything the peer sends until it closes or timeout passes; (bytes, closed)."""
    sock.settimeout(timeout)
    data = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            chunk = sock.recv(65536)
        except (socket.timeout, TimeoutError):
            return data, False
        except (ssl.SSLError, OSError):
            return data, True
        if not chunk:
            return data, True
        data += chunk
    return data, False


# --- the clients, in the LAN namespace ---------------------------------------------------

def read_up_to(sock, count, data=b""):
    """Reads until data holds count bytes or the peer closes; returns data with what came."""
    while len(data) < count:
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def read_frames(sock, count):
    """The first count frames the peer sends other than keep-alives (the server sends one
    every few seconds from the start, so one may come before a login's answer)."""
    data = b""
    frames = b""
    while count > 0:
        data = read_up_to(sock, 4, data)
        if len(data) < 4:
            break
        end = 4 + struct.unpack(">i", data[:4])[0]
        data = read_up_to(sock, end, data)
        if len(data) < end:
            break
        if data[6:8] != b"\x27\x0f":
            frames += data[:end]
            count -= 1
        data = data[end:]
    return frames


def flood_wrong_answers(port, end, stats):
    wrong = frame(words(14) + xdr_string("admin") + xdr_string("not-the-password")) * 500
    while time.monotonic() < end:
        try:
            sock = tls_connect(port)
            sock.sendall(wrong)
            data, closed = read_all(sock, 30)
            sock.close()
        except OSError:
            stats["errors"] += 1
            continue
        stats["connections"] += 1
        refusals = data.count(REFUSED)
        stats["most_refusals"] = max(stats["most_refusals"], refusals)
        stats["accepted"] += data.count(ACCEPTED)
        if not closed:
            stats["left_open"] += 1


def flood_garbage(port, end, stats):
    rng = random.Random(7)
    while time.monotonic() < end:
        try:
            if rng.random() < 0.5:
                sock = tls_connect(port)
                body = os.urandom(rng.randrange(4, 600))
                sock.sendall(frame(body) + os.urandom(200))
            else:
                sock = socket.create_connection((BOARD_ADDRESS, port), timeout=10)
                sock.sendall(os.urandom(rng.randrange(1, 3000)))
            data, closed = read_all(sock, 15)
            sock.close()
        except OSError:
            stats["errors"] += 1
            continue
        stats["connections"] += 1
        stats["accepted"] += data.count(ACCEPTED)
        if not closed:
            stats["left_open"] += 1


def flood_half_open(port, end, stats):
    # The first bytes of a TLS ClientHello record, never completed.
    partial = bytes([0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xfc, 0x03, 0x03])
    held = []
    while time.monotonic() < end:
        try:
            sock = socket.create_connection((BOARD_ADDRESS, port), timeout=10)
            if len(held) % 2:
                sock.sendall(partial)
            held.append(sock)
            stats["connections"] += 1
        except OSError:
            stats["errors"] += 1
            time.sleep(0.01)
        if len(held) >= 400:
            for sock in held[:100]:
                sock.close()
            del held[:100]
        time.sleep(0.002)
    for sock in held:
        sock.close()


def client_flood(mode, port, seconds):
    end = time.monotonic() + seconds
    stats = {"connections": 0, "errors": 0, "most_refusals": 0, "accepted": 0, "left_open": 0}
    fn = {"wrong_answers": flood_wrong_answers, "garbage": flood_garbage,
          "half_open": flood_half_open}[mode]
    threads = [threading.Thread(target=fn, args=(port, end, stats)) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(json.dumps(stats))


def client_login(port, source):
    """One correct login from source: the seconds it took."""
    started = time.monotonic()
    sock = tls_connect(port, source)
    sock.sendall(frame(words(14) + xdr_string("admin") + xdr_string("board-admin")))
    sock.settimeout(10)
    data = read_frames(sock, 2)
    sock.close()
    assert data[:12] == CHALLENGE and data[12:24] == ACCEPTED, data.hex()
    print(json.dumps({"seconds": time.monotonic() - started}))


def client_partial_frames(port, count):
    """count TLS peers, each sending all but the last byte of a 1 MiB frame; the count whose
    connection was closed, then holds the rest until told on stdin."""
    socks = []
    for i in range(count):
        source = "192.168.0.%d" % (10 + i % 40)
        try:
            sock = tls_connect(port, source)
            sock.settimeout(5)
            sock.sendall(struct.pack(">i", 1 << 20) + words(14))
            chunk = b"\0" * 65536
            sent = 8
            while sent < (1 << 20) + 3:
                n = min(len(chunk), (1 << 20) + 3 - sent)
                sock.sendall(chunk[:n])
                sent += n
        except OSError:
            sock = None
        socks.append(sock)
    print(json.dumps({"opened": sum(1 for s in socks if s)}), flush=True)
    sys.stdin.readline()


def client_idle(port, count):
    """count TLS peers that read the challenge and never log in; prints when all are open,
    then the seconds until each was closed."""
    socks = [tls_connect(port, "192.168.0.%d" % (50 + i)) for i in range(count)]
    for sock in socks:
        sock.settimeout(10)
        assert sock.recv(12) == CHALLENGE
    print(json.dumps({"open": len(socks)}), flush=True)
    started = time.monotonic()
    closed = []
    for sock in socks:
        data, was_closed = read_all(sock, LOGIN_TIMEOUT + 10 - (time.monotonic() - started))
        closed.append(time.monotonic() - started if was_closed else None)
    print(json.dumps({"closed_after": closed}), flush=True)


def client_unread(port, count, requests):
    """count peers (each from an address of its own) that log in, then send requests
    options requests (27) each and never read; prints how many logged in and how many sent
    all before the unit cut them off, then holds every socket open until told on stdin."""
    socks = []
    for i in range(count):
        sock = tls_connect(port, "192.168.0.%d" % (10 + i))
        sock.sendall(frame(words(14) + xdr_string("admin") + xdr_string("board-admin")))
        sock.settimeout(10)
        data = read_frames(sock, 2)
        assert data[:12] == CHALLENGE and data[12:24] == ACCEPTED, data.hex()
        socks.append(sock)
    request = frame(words(27))
    sent_all = 0
    for sock in socks:
        sock.settimeout(2)
        try:
            for _ in range(requests):
                sock.sendall(request)
            sent_all += 1
        except (OSError, ssl.SSLError):
            pass
    print(json.dumps({"logged_in": len(socks), "sent_all": sent_all}), flush=True)
    sys.stdin.readline()
    for sock in socks:
        sock.close()


def guesser_source(i, count):
    """The i-th of count guessing addresses: the LAN address itself for one, up to 250
    addresses of 10.77.0.0/24, more each in a /24 of its own of 10.128.0.0/11 (both routed to
    the LAN namespace)."""
    if count == 1:
        return "192.168.0.2"
    return "10.77.0.%d" % (1 + i) if count <= 250 else \
        "10.%d.%d.1" % (128 + i // 256, i % 256)


def operator_source(i):
    """The i-th operator's address: of a network with no guessers, as a NOC's."""
    return "10.78.0.%d" % (100 + i)


def guess_from(port, source, end, refusals, connected):
    """Wrong answers for admin from source until end[0], a connection after another; the
    monotonic time of each refusal (the clock is the host's: namespaces share it). source
    joins connected at its first handshake."""
    wrong = frame(words(14) + xdr_string("admin") + xdr_string("not-the-password"))
    while time.monotonic() < end[0]:
        try:
            sock = tls_connect(port, source, timeout=5)
        except OSError:
            time.sleep(0.05)  # refused before TLS (no room, or too many new connections)
            continue
        connected.add(source)
        try:
            sock.settimeout(max(0.1, end[0] - time.monotonic()))
            data = read_up_to(sock, 12)
            if not data.startswith(CHALLENGE):
                continue
            data = data[12:]
            while time.monotonic() < end[0]:
                sock.sendall(wrong)
                data = read_up_to(sock, 12, data)
                if len(data) < 12:
                    raise EOFError
                if data[:12] != REFUSED:
                    break
                refusals.append((time.monotonic(), source))
                data = data[12:]
        except (OSError, EOFError, ValueError):
            pass
        finally:
            sock.close()


def client_guess(port, seconds, count):
    """Guessers from count addresses, one connection each at a time; once each has had a
    handshake and their networks have had refusals, all of them or (of more) 300, more than
    the door's places, so that the guessers' first connections, whose addresses tie with a
    new operator's, have been answered (however long a loaded machine takes), "started", and
    they go on for seconds more; prints the refusals as [time, address] pairs. Beyond
    GUESSERS_PER_PROCESS addresses the guessers run in several processes, so that a
    refusal's time is taken when it comes, not when the interpreter's lock comes round to
    its thread among a thousand."""
    import multiprocessing
    context = multiprocessing.get_context("fork")
    end = context.Value("d", time.monotonic() + 120 + seconds)
    events = context.Queue()
    sources = [guesser_source(i, count) for i in range(count)]
    share = GUESSERS_PER_PROCESS
    workers = [context.Process(target=guess_in_process, daemon=True,
                               args=(port, sources[i:i + share], end, events))
               for i in range(0, count, share)]
    for w in workers:
        w.start()
    refusals, connected = [], set()

    def collect():
        while True:
            event = events.get()
            if event is None:
                return
            if event[0] == "connected":
                connected.add(event[1])
            else:
                refusals.append((event[1], event[2]))
    collector = threading.Thread(target=collect, daemon=True)
    collector.start()
    networks = min(300, len({source.rsplit(".", 1)[0] for source in sources}))
    while time.monotonic() < end.value - seconds and not (
            len(connected) == count and
            len({source.rsplit(".", 1)[0] for _, source in list(refusals)}) >= networks):
        time.sleep(0.1)
    end.value = time.monotonic() + seconds
    print(json.dumps({"started": True}), flush=True)
    for w in workers:
        w.join(max(0.1, end.value + 15 - time.monotonic()))
    events.put(None)
    collector.join(15)
    print(json.dumps({"refusals": refusals}), flush=True)


GUESSERS_PER_PROCESS = 128


class SharedEnd:
    """end[0] for guess_from: the time the guessing ends, as the parent sets it."""

    def __init__(self, value):
        self.value = value

    def __getitem__(self, i):
        return self.value.value


class Reporting:
    """What guess_from records (its list and set), handed on to the parent."""

    def __init__(self, events):
        self.events = events

    def add(self, source):
        self.events.put(("connected", source))

    def append(self, item):
        self.events.put(("refused", item[0], item[1]))


def guess_in_process(port, sources, end, events):
    threads = [threading.Thread(target=guess_from, daemon=True,
                                args=(port, source, SharedEnd(end), Reporting(events),
                                      Reporting(events)))
               for source in sources]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def fresh_source(n):
    """The n-th address never used before, each in a /24 of its own (10.96.0.0/11, a local
    route of the LAN namespace)."""
    return "10.%d.%d.1" % (96 + n // 256, n % 256)


def client_fresh_guess(port, seconds, count):
    """count guessers for seconds, each connection from the next fresh address with one wrong
    answer; prints the refusals' times."""
    end = time.monotonic() + seconds
    refusals = []
    counter = iter(range(1, 1 << 20))
    lock = threading.Lock()
    wrong = frame(words(14) + xdr_string("admin") + xdr_string("not-the-password"))

    def guess():
        while time.monotonic() < end:
            with lock:
                source = fresh_source(next(counter))
            try:
                sock = tls_connect(port, source, timeout=5)
            except OSError:
                time.sleep(0.05)  # refused before TLS
                continue
            try:
                sock.settimeout(max(0.1, end - time.monotonic()))
                data = read_up_to(sock, 12)
                if not data.startswith(CHALLENGE):
                    continue
                sock.sendall(wrong)
                if read_up_to(sock, 12, data[12:])[:12] == REFUSED:
                    refusals.append(time.monotonic())
            except (OSError, ValueError):
                pass
            finally:
                sock.close()
    threads = [threading.Thread(target=guess, daemon=True) for _ in range(count)]
    for t in threads:
        t.start()
    print(json.dumps({"started": True}), flush=True)
    while len(refusals) < 16 and time.monotonic() < end:
        time.sleep(0.05)
    print(json.dumps({"refused": len(refusals)}), flush=True)
    for t in threads:
        t.join(max(0.1, end + 15 - time.monotonic()))
    print(json.dumps({"refusals": refusals}), flush=True)


def answer_time(port, source, name):
    """Seconds from a wrong answer for name to its refusal, on a fresh connection."""
    sock = tls_connect(port, source)
    try:
        sock.settimeout(10)
        assert sock.recv(12) == CHALLENGE
        sent = time.monotonic()
        sock.sendall(frame(words(14) + xdr_string(name) + xdr_string("wrong-guess")))
        data = read_up_to(sock, 12)
        assert len(data) >= 12, "closed before the refusal"
        assert data[:12] == REFUSED, data.hex()
        return time.monotonic() - sent
    finally:
        sock.close()


def client_name_timing(port, rounds):
    """rounds wrong answers for an unknown name and for admin in turn, each from an address
    of its own and slower than the shared rate of checks; the two lists of seconds."""
    unknown, known = [], []
    for i in range(rounds):
        for name, times in (("nosuchuser", unknown), ("admin", known)):
            times.append(answer_time(port, "192.168.0.%d" % (150 + len(unknown) + len(known)),
                                     name))
            time.sleep(0.2)
    print(json.dumps({"unknown": unknown, "known": known}))


def client_operators(port, count, kind="known", limit=OPERATOR_LIMIT):
    """count operators, each from an address of its own (kind "new": each of a /24 of its
    own, 10.79.i.1), log in at once; the seconds each took, or the error."""
    results = [None] * count

    def operator(i):
        started = time.monotonic()
        source = "10.79.%d.1" % i if kind == "new" else operator_source(i)
        try:
            sock = tls_connect(port, source, timeout=limit)
            sock.settimeout(limit)
            sock.sendall(frame(words(14) + xdr_string("admin") + xdr_string("board-admin")))
            data = read_frames(sock, 2)
            sock.close()
            if data[:12] != CHALLENGE or data[12:24] != ACCEPTED:
                raise AssertionError("answered %s" % data.hex())
            results[i] = time.monotonic() - started
        except (OSError, AssertionError) as e:
            results[i] = "%s after %.1f s" % (e, time.monotonic() - started)
    threads = [threading.Thread(target=operator, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(json.dumps({"operators": results}))


# --- the measurements, on the host --------------------------------------------------------

def lan(command, **kwargs):
    return subprocess.run(["ip", "netns", "exec", LAN_NS] + command, capture_output=True,
                          text=True, **kwargs)


def lan_client(*arguments, **kwargs):
    return subprocess.Popen(["ip", "netns", "exec", LAN_NS, sys.executable,
                             os.path.abspath(__file__), "client"] + [str(a) for a in arguments],
                            stdout=subprocess.PIPE, stdin=subprocess.PIPE, text=True, **kwargs)


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p))]


def console_latencies(console, end):
    latencies = []
    while time.monotonic() < end:
        console.raw = b""
        started = time.monotonic()
        out = console.command("tls", timeout=60)
        latencies.append(time.monotonic() - started)
        assert out.startswith("Usage:"), out
        time.sleep(0.005)
    return latencies


def ping_rtts(seconds):
    count = int(seconds / 0.05)
    out = lan(["ping", "-n", "-i", "0.05", "-W", "1", "-w", str(int(seconds) + 5), "-c",
               str(count), "-I", "10.5.0.2", "10.5.0.1"], timeout=seconds + 30).stdout
    rtts = [float(x) for x in re.findall(r"time=([0-9.]+) ms", out)]
    # What ping sent: on a loaded machine its own interval slips, and the deadline may end
    # it before the count.
    sent = re.search(r"(\d+) packets transmitted", out)
    return int(sent.group(1)) if sent else count, rtts


def poll_gaps(trace):
    """The longest time in ms between the end of one poll of the main thread and the start
    of the next, from strace -ttt -T output."""
    longest, last_end = 0.0, None
    for line in open(trace):
        m = re.match(r"(\d+\.\d+) (?:poll|ppoll)\(.*<(\d+\.\d+)>$", line.strip())
        if not m:
            continue
        start, took = float(m.group(1)), float(m.group(2))
        if last_end is not None:
            longest = max(longest, start - last_end)
        last_end = start + took
    return round(longest * 1000, 1)


def measure_flood(mode, board, console, seconds, pid=None):
    """Floods in mode for seconds; the figures (console p99 and worst, ping worst, losses,
    the other address's login; with pid, the longest time without a poll) as a dict."""
    tracer = None
    if pid:
        trace = os.path.join(board.dir, "tmp", "poll.trace")
        tracer = subprocess.Popen(["strace", "-ttt", "-T", "-e", "trace=poll,ppoll", "-o", trace,
                                   "-p", str(pid)], stderr=subprocess.DEVNULL)
    flood = lan_client(mode, board.mnc_port, seconds)
    time.sleep(1)  # the flood is under way
    end = time.monotonic() + seconds - 2
    pings = {}
    pinger = threading.Thread(target=lambda: pings.update(zip(("count", "rtts"),
                                                              ping_rtts(seconds - 2))))
    pinger.start()
    login = {}

    def log_in():
        time.sleep(seconds / 3)
        proc = lan_client("login", board.mnc_port, OTHER_ADDRESS)
        out, _ = proc.communicate(timeout=60)
        login.update(json.loads(out) if proc.returncode == 0 and out else {"failed": True})
    logger = threading.Thread(target=log_in)
    logger.start()
    latencies = console_latencies(console, end)
    pinger.join()
    logger.join()
    out, _ = flood.communicate(timeout=120)
    if tracer:
        tracer.terminate()
        tracer.wait()
    figures = {
        "mode": mode,
        "console_p99_ms": round(percentile(latencies, 0.99) * 1000, 1),
        "console_max_ms": round(max(latencies) * 1000, 1),
        "commands": len(latencies),
        "pings": pings["count"],
        "ping_replies": len(pings["rtts"]),
        "ping_p99_ms": percentile(pings["rtts"], 0.99) if pings["rtts"] else None,
        "ping_max_ms": max(pings["rtts"]) if pings["rtts"] else None,
        "other_login_s": round(login["seconds"], 2) if "seconds" in login else None,
        "flood": json.loads(out) if out else None,
    }
    if tracer:
        figures["longest_without_poll_ms"] = poll_gaps(trace)
    return figures


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def case_flood(mode, board, program, console, seconds):
    # FLOOD_POLL_GAPS=1 also measures the longest time without a poll (strace slows the
    # program a little).
    pid = program.proc.pid if os.environ.get("FLOOD_POLL_GAPS") else None
    figures = measure_flood(mode, board, console, seconds, pid)
    print(json.dumps(figures))
    check(figures["flood"] and figures["flood"]["connections"] > 0, "no flood: %r" % figures)
    # The bounds are a loaded machine's: quiet, the console's p99 is about 10 ms and the
    # ping's 2 ms; at a load of 50 to 80 on 15 cores up to 21 ms and 36 ms were seen. A flood
    # that holds the loop (a handshake or a hash per peer done on it, for 16 peers at once)
    # costs hundreds of ms. A ping is lost after 1 s.
    check(figures["console_p99_ms"] <= CONSOLE_P99_MS, "console p99: %r" % figures)
    check(figures["ping_replies"] == figures["pings"], "pings lost: %r" % figures)
    check(figures["ping_p99_ms"] <= PING_P99_MS, "ping: %r" % figures)
    check(figures["other_login_s"] is not None, "the other address's login failed: %r" % figures)
    flood = figures["flood"]
    check(flood["accepted"] == 0, "a flood login was accepted: %r" % flood)
    check(flood["left_open"] == 0, "flood connections left open: %r" % flood)
    check(flood["most_refusals"] <= 3, "more than three refusals: %r" % flood)
    log = program.output()
    if mode == "wrong_answers":
        check("NMS login refused from 192.168.0.2" in log, "no refusal logged")
        check("not-the-password" not in log, "the password was logged")


def listen_backlog(port):
    """The backlog of the listening socket on port in the board namespace (ss's Send-Q)."""
    import test_boot
    out = subprocess.run(["ip", "netns", "exec", test_boot.BOARD_NS, "ss", "-ltnH",
                          "sport = :%d" % port], capture_output=True, text=True).stdout
    backlogs = {int(line.split()[2]) for line in out.splitlines() if line.strip()}
    check(len(backlogs) == 1, "listening sockets on %d: %r" % (port, out))
    return backlogs.pop()


def case_guessing(board, program, addresses):
    own = ["192.168.0.%d/24" % i for i in range(150, 190)]
    own += ["%s/32" % operator_source(i) for i in range(20)]
    if addresses > 1:
        own += ["%s/32" % guesser_source(i, addresses) for i in range(addresses)]
    done = lan(["ip", "-batch", "-"],
               input="".join("addr add %s dev %s\n" % (a, LAN_NS + "0") for a in own))
    check(done.returncode == 0, "addresses not added: %s" % done.stderr)
    # The operators, and the guessers of more than one address, sit behind the LAN
    # namespace, as behind a router of the LAN.
    import test_boot
    for network in ["10.78.0.0/24"] + (["10.77.0.0/16"] if addresses > 1 else []) + \
            (["10.128.0.0/11"] if addresses > 250 else []):
        subprocess.run(["ip", "netns", "exec", test_boot.BOARD_NS, "ip", "route", "add",
                        network, "via", "192.168.0.2"], check=True)

    # Each time is a round trip and a hash; a loaded machine adds jitter to either at random.
    # A refusal without the hash is faster in nearly every pair and by a good part of the
    # whole: the names are told apart when the unknown name is faster in at least 17 of the
    # 20 pairs (a fair coin does that once in 800 runs) and its median more than a tenth
    # below admin's.
    timing = lan_client("timing", board.mnc_port, 20)
    out, _ = timing.communicate(timeout=120)
    check(timing.returncode == 0, "the name timing failed")
    times = json.loads(out)
    faster = sum(1 for u, k in zip(times["unknown"], times["known"]) if u < k)
    mid = {k: sorted(v)[len(v) // 2] * 1000 for k, v in times.items()}
    print("refusal of an unknown name faster in %d of 20 pairs; medians %.1f ms and %.1f ms"
          % (faster, mid["unknown"], mid["known"]))
    check(not (faster >= 17 and mid["unknown"] < 0.9 * mid["known"]),
          "the refusals differ: %r" % times)

    seconds = 20
    guessers = lan_client("guess", board.mnc_port, seconds, addresses)
    # The guessers hold every slot first.
    check(json.loads(guessers.stdout.readline()).get("started"), "the guessers did not start")
    started = time.monotonic()
    operators = lan_client("operators", board.mnc_port, 20)
    out, _ = operators.communicate(timeout=OPERATOR_LIMIT + 30)
    results = json.loads(out)["operators"]
    # The window of the rate: the operators' time, and at least 10 s.
    ended = max(time.monotonic(), started + 10)
    while time.monotonic() < ended:
        time.sleep(ended - time.monotonic())
    out, _ = guessers.communicate(timeout=seconds + 30)
    refusals = json.loads(out)["refusals"]
    window = [r for r in refusals if started <= r[0] <= ended]
    rate = len(window) / (ended - started)
    by_address = {}
    for at, source in sorted(refusals):
        by_address.setdefault(source, []).append(at)
    closest = min((b - a for times in by_address.values() for a, b in zip(times, times[1:])),
                  default=None)
    per_address = max(len([r for r in window if r[1] == source]) for source in by_address) \
        / (ended - started) if window else 0.0
    times = [r for r in results if isinstance(r, float)]
    failed = [r for r in results if not isinstance(r, float)]
    print("%d guessing addresses: %.1f checks a second over all (%d in %.1f s), at most %.2f "
          "a second from one address, closest two from one address %s s apart; operators %d "
          "of 20 in, slowest %.1f s, mean %.1f s"
          % (addresses, rate, len(window), ended - started, per_address,
             "%.2f" % closest if closest is not None else "-", len(times),
             max(times) if times else 0, sum(times) / len(times) if times else 0))
    check(not failed, "%d of 20 operator logins failed: %s" % (len(failed), failed[:3]))
    check(max(times) <= OPERATOR_LIMIT, "a login took %.1f s" % max(times))
    check(rate <= 10, "%.1f checks a second" % rate)
    check(closest is None or closest >= 0.9, "two checks from one address %r s apart" % closest)
    check(refusals, "no guess was refused")
    log = program.output()
    check("not-the-password" not in log, "the password was logged")


KNOWN_LIMIT = 5.0  # an operator whose address logged in before, while guessers use new ones
NEW_LIMIT = 30.0  # a new operator's (parked, then the program's login time-out)


def case_fresh_guessing(board, program):
    """128 guessers, each connection from an address never used before in a /24 never used
    before, one wrong answer each. 20 operators whose addresses logged in before the guessing
    log in within KNOWN_LIMIT s, all of them; 20 operators from new addresses of new
    networks get at least half of their logins within NEW_LIMIT s (parked, they wait their
    draw among the guessers)."""
    done = lan(["ip", "-batch", "-"],
               input="".join("addr add %s/32 dev %s\n" % (operator_source(i), LAN_NS + "0")
                             for i in range(20)) +
               "route add local 10.96.0.0/11 dev lo\nroute add local 10.79.0.0/16 dev lo\n")
    check(done.returncode == 0, "addresses not added: %s" % done.stderr)
    import test_boot
    for network in ("10.78.0.0/24", "10.79.0.0/16", "10.96.0.0/11"):
        subprocess.run(["ip", "netns", "exec", test_boot.BOARD_NS, "ip", "route", "add",
                        network, "via", "192.168.0.2"], check=True)

    def operators(kind, limit):
        proc = lan_client("operators", board.mnc_port, 20, kind, limit)
        out, _ = proc.communicate(timeout=limit + 60)
        results = json.loads(out)["operators"]
        times = [r for r in results if isinstance(r, float)]
        return times, [r for r in results if not isinstance(r, float)]

    times, failed = operators("known", 10.0)
    check(not failed, "the first logins failed: %s" % failed[:3])
    seconds = 55
    guessers = lan_client("fresh_guess", board.mnc_port, seconds, 128)
    check(json.loads(guessers.stdout.readline()).get("started"), "the guessers did not start")
    # The guessers hold every slot and are being answered.
    check(json.loads(guessers.stdout.readline()).get("refused", 0) >= 16,
          "the guessers got no answers")
    started = time.monotonic()
    known, known_failed = operators("known", KNOWN_LIMIT)
    new, new_failed = operators("new", NEW_LIMIT)
    ended = time.monotonic()
    out, _ = guessers.communicate(timeout=seconds + 30)
    refusals = json.loads(out)["refusals"]
    rate = len([r for r in refusals if started <= r <= ended]) / (ended - started)
    print("guessing from new addresses: %.1f checks a second; operators that logged in before "
          "%d of 20 in, slowest %.1f s; new operators %d of 20 in, slowest %.1f s"
          % (rate, len(known), max(known) if known else 0, len(new), max(new) if new else 0))
    check(not known_failed, "operators that logged in before: %s" % known_failed[:3])
    check(len(new) >= 10, "new operators %d of 20: %s" % (len(new), new_failed[:3]))
    check(rate <= 10, "%.1f checks a second" % rate)
    check(refusals, "no guess was refused")


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+) kB", f.read()).group(1))


def case_memory(board, program, console):
    for extra in range(10, 70):
        lan(["ip", "addr", "add", "192.168.0.%d/24" % extra, "dev", LAN_NS + "0"])
    pid = program.proc.pid
    before = rss_kb(pid)
    proc = lan_client("partial", board.mnc_port, 300)
    opened = json.loads(proc.stdout.readline())
    during = rss_kb(pid)
    proc.stdin.write("\n")
    proc.stdin.flush()
    proc.wait(timeout=30)
    print(json.dumps({"rss_before_kb": before, "rss_during_kb": during, **opened}))
    check(during - before < 16 * 1024, "RSS grew from %d to %d kB" % (before, during))

    fds = len(os.listdir("/proc/%d/fd" % pid))
    proc = lan_client("idle", board.mnc_port, 10)
    check(json.loads(proc.stdout.readline())["open"] == 10, "idle peers not open")
    closed = json.loads(proc.stdout.readline())["closed_after"]
    proc.wait(timeout=30)
    print(json.dumps({"idle_closed_after": closed}))
    check(all(c is not None and LOGIN_TIMEOUT - 1 <= c <= LOGIN_TIMEOUT + 10 for c in closed),
          "never-logged-in peers closed after %r s" % closed)
    wait_fds = time.monotonic() + 5
    while len(os.listdir("/proc/%d/fd" % pid)) > fds and time.monotonic() < wait_fds:
        time.sleep(0.1)
    check(len(os.listdir("/proc/%d/fd" % pid)) <= fds, "descriptors left behind")

    for version in (["-tls1_2"], ["-tls1", "-cipher", "DEFAULT@SECLEVEL=0"]):
        out = lan(["openssl", "s_client", "-connect", "%s:%d" % (BOARD_ADDRESS, board.mnc_port),
                   "-brief"] + version, input="", timeout=20)
        text = out.stdout + out.stderr
        check("CONNECTION ESTABLISHED" in text, "%r: %s" % (version, text))
        check(("TLSv1.2" if version[0] == "-tls1_2" else "TLSv1\n") in text,
              "%r: %s" % (version, text))


def connections(console):
    """The management connections the unit lists ("tls_mnc list")."""
    return console.command("tls_mnc list").count("connect_id=")


def sockets(pid):
    count = 0
    for name in os.listdir("/proc/%d/fd" % pid):
        try:
            count += os.readlink("/proc/%d/fd/%s" % (pid, name)).startswith("socket:")
        except OSError:
            pass
    return count


def case_unread(board, program, console):
    for extra in range(10, 10 + UNREAD_PEERS):
        lan(["ip", "addr", "add", "192.168.0.%d/24" % extra, "dev", LAN_NS + "0"])
    pid = program.proc.pid
    fds = sockets(pid)
    before = rss_kb(pid)
    proc = lan_client("unread", board.mnc_port, UNREAD_PEERS, UNREAD_REQUESTS)
    peers = json.loads(proc.stdout.readline())
    check(peers["logged_in"] == UNREAD_PEERS, "logged in: %r" % peers)
    # Each is cut off at its backlog, while it still holds its socket open.
    deadline = time.monotonic() + 30
    while connections(console) and time.monotonic() < deadline:
        time.sleep(0.2)
    left = connections(console)
    during = rss_kb(pid)
    proc.stdin.write("\n")
    proc.stdin.flush()
    proc.wait(timeout=30)
    wait_fds = time.monotonic() + 10
    while sockets(pid) > fds and time.monotonic() < wait_fds:
        time.sleep(0.1)
    after = rss_kb(pid)
    print(json.dumps({"rss_before_kb": before, "rss_during_kb": during, "rss_after_kb": after,
                      **peers}))
    check(left == 0, "%d peers that never read are still connected" % left)
    check(during - before < 16 * 1024, "RSS grew from %d to %d kB" % (before, during))
    check(after - before < 16 * 1024, "RSS %d kB after the peers left, %d before" % (after, before))
    check(sockets(pid) <= fds, "sockets left behind")
    check("bytes not taken" in program.output(), "no line about the peers cut off")
    # The management port still serves a peer that reads.
    login = lan_client("login", board.mnc_port, OTHER_ADDRESS)
    check(login.wait(timeout=30) == 0, "a login after the peers left failed")


def main():
    if sys.argv[1] == "client":
        mode, port = sys.argv[2], int(sys.argv[3])
        if mode == "login":
            client_login(port, sys.argv[4])
        elif mode == "guess":
            client_guess(port, float(sys.argv[4]), int(sys.argv[5]))
        elif mode == "timing":
            client_name_timing(port, int(sys.argv[4]))
        elif mode == "operators":
            client_operators(port, int(sys.argv[4]), *sys.argv[5:6],
                             *[float(a) for a in sys.argv[6:7]])
        elif mode == "fresh_guess":
            client_fresh_guess(port, float(sys.argv[4]), int(sys.argv[5]))
        elif mode == "partial":
            client_partial_frames(port, int(sys.argv[4]))
        elif mode == "idle":
            client_idle(port, int(sys.argv[4]))
        elif mode == "unread":
            client_unread(port, int(sys.argv[4]), int(sys.argv[5]))
        else:
            client_flood(mode, port, float(sys.argv[4]))
        return 0
    binary, source_dir, case = sys.argv[1:4]
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else FLOOD_SECONDS
    from sorvik_harness import Board, skip
    if os.geteuid() != 0:
        skip("needs root for the network namespaces")
    import test_boot
    global PREFIX, LAN_NS
    PREFIX = PREFIXES[case]
    LAN_NS = PREFIX + "l"
    test_boot.PREFIX, test_boot.BOARD_NS = PREFIX, PREFIX + "b"
    test_boot.LAN_NS, test_boot.LAN_PORT = LAN_NS, LAN_NS + "0"
    board = Board(source_dir, boot=True)
    board.source_dir = source_dir
    try:
        with open(board.options, "a") as f:
            f.write(open(os.path.join(os.path.dirname(HERE), "boot", "lan", "board.opt")).read())
        with test_boot.Lan(source_dir, binary, board) as net:
            lan(["ip", "addr", "add", OTHER_ADDRESS + "/24", "dev", LAN_NS + "0"])
            program = net.start(binary)
            try:
                console = test_boot.wait_console(board, program)
                # The board's management server listens once the stack is up.
                deadline = time.monotonic() + 20
                while lan([sys.executable, "-c", "import socket;socket.create_connection("
                           "('%s',%d),timeout=1).close()" % (BOARD_ADDRESS, board.mnc_port)]
                          ).returncode != 0:
                    check(time.monotonic() < deadline, "the management port never listened")
                    time.sleep(0.2)
                backlog = listen_backlog(board.mnc_port)
                print("management listen backlog %d" % backlog)
                check(backlog == BACKLOG, "the management server's backlog is %d" % backlog)
                if case == "memory":
                    case_memory(board, program, console)
                elif case == "unread":
                    case_unread(board, program, console)
                elif case == "fresh_guessing":
                    case_fresh_guessing(board, program)
                elif case.startswith("guessing_"):
                    case_guessing(board, program, int(case.split("_")[1]))
                else:
                    case_flood(case, board, program, console, seconds)
            finally:
                program.stop()
    finally:
        board.remove()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
