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
In the first three, over the whole flood the console's commands answer within 50 ms and the
pings within 10 ms at the 99th percentile, none is lost, and the login from the other address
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
PREFIXES = {"wrong_answers": "t7w", "garbage": "t7g", "half_open": "t7h", "memory": "t7m"}
PREFIX = "t7w"
LAN_NS = PREFIX + "l"
FLOOD_SECONDS = 30
LOGIN_TIMEOUT = 20.0  # the program's time-out for connections that never log in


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
    data = b""
    sock.settimeout(10)
    while len(data) < 24:
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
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
    return count, rtts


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
    check(figures["console_p99_ms"] <= 50, "console p99: %r" % figures)
    check(figures["ping_replies"] == figures["pings"], "pings lost: %r" % figures)
    # A TLS handshake's signature still runs on the loop: on a loaded machine one of them can
    # hold a ping a little past 10 ms; the 99th percentile may not.
    check(figures["ping_p99_ms"] <= 10, "ping: %r" % figures)
    check(figures["other_login_s"] is not None, "the other address's login failed: %r" % figures)
    flood = figures["flood"]
    check(flood["accepted"] == 0, "a flood login was accepted: %r" % flood)
    check(flood["left_open"] == 0, "flood connections left open: %r" % flood)
    check(flood["most_refusals"] <= 3, "more than three refusals: %r" % flood)
    log = program.output()
    if mode == "wrong_answers":
        check("NMS login refused from 192.168.0.2" in log, "no refusal logged")
        check("not-the-password" not in log, "the password was logged")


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
    check(all(c is not None and LOGIN_TIMEOUT - 1 <= c <= LOGIN_TIMEOUT + 3 for c in closed),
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


def main():
    if sys.argv[1] == "client":
        mode, port = sys.argv[2], int(sys.argv[3])
        if mode == "login":
            client_login(port, sys.argv[4])
        elif mode == "partial":
            client_partial_frames(port, int(sys.argv[4]))
        elif mode == "idle":
            client_idle(port, int(sys.argv[4]))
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
                if case == "memory":
                    case_memory(board, program, console)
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
