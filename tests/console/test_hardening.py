#!/usr/bin/env python3
"""The console of the real sorvik under attack and under unlucky use: connection floods,
password guessing, logins that stall, line ends and telnet subnegotiations.

usage: test_hardening.py SORVIK_BINARY SOURCE_DIR CASE
"""

import os
import re
import resource
import select
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the source tree clean

from sorvik_harness import (ADMIN, PROMPT, Program, RawConsole, Telnet, lan_port,  # noqa: E402
                            readable, run_case)

REFUSAL = b"Too many sessions waiting to log in, try later\r\n"
# Seconds an operator's login may take while many addresses guess (measured: 2.4–4.3 s);
# the bound leaves room for a loaded machine.
OPERATOR_LIMIT = 10.0


def set_console_options(board, **values):
    """Adds key = value lines to the board's [CONSOLE] group."""
    with open(board.options) as f:
        text = f.read()
    lines = "".join("%s = %s\n" % item for item in values.items())
    text, n = re.subn(r"(?m)^\[CONSOLE\]\n", "[CONSOLE]\n" + lines, text)
    assert n == 1, "the board's options have no [CONSOLE] group"
    with open(board.options, "w") as f:
        f.write(text)


def raise_descriptor_limit(wanted):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < wanted:
        raise AssertionError("the descriptor limit %d is below %d" % (hard, wanted))
    if soft == resource.RLIM_INFINITY or soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))


def read_available(sock, timeout):
    """What the socket gives within timeout; None once it is closed by the peer."""
    data = b""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return data
        if not readable(sock, left):
            return data
        try:
            chunk = sock.recv(4096)
        except ConnectionResetError:
            return None if not data else data + b"<closed>"
        if not chunk:
            return data + b"<closed>"
        data += chunk


def read_for(sock, needle, timeout=2.0):
    """What the socket gives until needle shows, the peer closes, or timeout passes."""
    data = b""
    deadline = time.monotonic() + timeout
    while needle not in data and not data.endswith(b"<closed>"):
        left = deadline - time.monotonic()
        if left <= 0:
            break
        more = read_available(sock, min(left, 0.05))
        data += b"<closed>" if more is None else more
    return data


def fresh_telnet_login(port, limit):
    """A real telnet client logs in as admin; the seconds it took."""
    started = time.monotonic()
    telnet = Telnet(port)
    try:
        telnet.login(ADMIN)
    finally:
        telnet.close()
    took = time.monotonic() - started
    if took > limit:
        raise AssertionError("the login took %.1f s" % took)
    return took


def loopback_source(i):
    """The i-th of many loopback source addresses (127.0.1.2 on), one per connection."""
    return "127.0.%d.%d" % (1 + i // 250, 2 + i % 250)


def network_source(i):
    """The i-th of many loopback source addresses each in a /24 of its own (127.200.0.1 on)."""
    return "127.%d.%d.1" % (200 + i // 256, i % 256)


def connect_from(port, source):
    return socket.create_connection(("127.0.0.1", port), timeout=5, source_address=(source, 0))


def case_flood_descriptors(binary, board):
    """1100 idle connections from as many addresses (a limit high enough to keep them all) do
    not stop a fresh login: the program serves descriptors above 1023."""
    raise_descriptor_limit(4096)
    set_console_options(board, max_login_sessions=1200)
    program = Program(binary, board)
    idle = []
    try:
        program.wait_listening()
        for i in range(1100):
            idle.append(connect_from(board.port, loopback_source(i)))
        # The newest idle one is served: its greeting comes.
        last = RawConsole.__new__(RawConsole)
        last.sock, last.source, last.raw = idle[-1], idle[-1], b""
        last.read_until(r"Username: $")
        fresh_telnet_login(board.port, 5.0)  # a silent head start, and a loaded machine
        if "bad(" in program.output():
            raise AssertionError("a descriptor was refused:\n" + program.output()[-2000:])
    finally:
        for s in idle:
            s.close()
        program.stop()


def case_flood_limit(binary, board):
    """Silent connections never keep a login out: 16 from the login's own address and 16 from
    others, then a login succeeds at once. Sessions that have spoken keep a slot for their
    head start only: with 16 of them waiting, a new connection waits parked and then gets its
    prompt in the slot of one of them."""
    raise_descriptor_limit(4096)
    program = Program(binary, board)
    held = []
    try:
        program.wait_listening()
        for i in range(16):
            held.append(socket.create_connection(("127.0.0.1", board.port), timeout=5))
            held.append(connect_from(board.port, loopback_source(i)))
        fresh_telnet_login(board.port, 5.0)  # a silent head start, and a loaded machine
        # The silent ones go: those of the login's address now rank before every newcomer
        # (it logged in), and would take the slots of the sessions below by right.
        for s in held:
            s.close()
        held = []

        speaking = []
        for i in range(16):
            s = connect_from(board.port, loopback_source(100 + i))
            held.append(s)
            got = read_for(s, b"Username: ")
            if b"Username: " not in got:
                raise AssertionError("connection %d was not greeted: %r" % (i, got))
            s.sendall(b"adm")
            speaking.append(s)
        for s in speaking:
            if b"adm" not in read_for(s, b"adm"):
                raise AssertionError("no echo of the typed name")
        parked = connect_from(board.port, loopback_source(200))
        held.append(parked)
        got = read_for(parked, b"Username: ", timeout=5.0)
        if b"Username: " not in got:
            raise AssertionError("the parked connection got no prompt: %r" % got)
        closed = sum(read_available(s, 0.05) is None or
                     (read_available(s, 0.01) or b"").endswith(b"<closed>") for s in speaking)
        if closed > 1:
            raise AssertionError("%d sessions that spoke were dropped for one new one" % closed)
    finally:
        for s in held:
            s.close()
        program.stop()


class Reconnecting(threading.Thread):
    """A hostile peer from one address that connects again whenever its connection ends;
    hold(sock) is what it does with each connection."""

    def __init__(self, port, source, stop):
        threading.Thread.__init__(self, daemon=True)
        self.port, self.source, self.stop = port, source, stop
        self.connections = 0

    def run(self):
        while not self.stop.is_set():
            try:
                s = socket.create_connection(("127.0.0.1", self.port), timeout=5,
                                             source_address=(self.source, 0))
            except OSError:
                time.sleep(0.02)
                continue
            self.connections += 1
            try:
                self.hold(s)
            except OSError:
                pass
            finally:
                s.close()


class Holder(Reconnecting):
    """Keeps a pre-login slot the way its kind says."""

    def __init__(self, port, source, kind, stop):
        Reconnecting.__init__(self, port, source, stop)
        self.kind = kind

    def hold(self, s):
        if self.kind == "one_byte":
            s.sendall(b"a")
        started = time.monotonic()
        while not self.stop.is_set():
            if self.kind == "typing":
                s.sendall(b"x")
            if self.kind == "reconnecting" and time.monotonic() - started > 0.3:
                return
            if readable(s, 0.25 if self.kind == "typing" else 0.1) and not s.recv(4096):
                return


def operator_logins(port, count, limit, source=None):
    """count fresh logins as admin in turn, each within limit seconds: their times."""
    times = []
    for _ in range(count):
        started = time.monotonic()
        console = RawConsole(port, source=source)
        try:
            console.read_until(r"Username: $", timeout=limit)
            console.login(ADMIN)
        finally:
            console.close()
        took = time.monotonic() - started
        if took > limit:
            raise AssertionError("a login took %.1f s (after %s)" % (took, times))
        times.append(took)
    return times


def holders_case(binary, board, kind):
    """16 holders of one kind from the operator's own address, then 16 from as many other
    addresses: 20 of 20 operator logins, each within 5 s."""
    raise_descriptor_limit(4096)
    program = Program(binary, board)
    try:
        program.wait_listening()
        for sources in (["127.0.0.1"] * 16, ["127.0.2.%d" % (i + 1) for i in range(16)]):
            stop = threading.Event()
            holders = [Holder(board.port, source, kind, stop) for source in sources]
            for h in holders:
                h.start()
            time.sleep(0.5)  # the holders take the slots first
            try:
                times = operator_logins(board.port, 20, 5.0)
            finally:
                stop.set()
                for h in holders:
                    h.join()
            print("%s holders from %s: 20 of 20 logins, slowest %.2f s, mean %.2f s; "
                  "%d holder connections" % (kind, "127.0.0.1" if len(set(sources)) == 1
                                             else "16 addresses", max(times),
                                             sum(times) / len(times),
                                             sum(h.connections for h in holders)))
    finally:
        program.stop()


def case_holders_silent(binary, board):
    holders_case(binary, board, "silent")


def case_holders_one_byte(binary, board):
    holders_case(binary, board, "one_byte")


def case_holders_typing(binary, board):
    holders_case(binary, board, "typing")


def case_holders_reconnecting(binary, board):
    holders_case(binary, board, "reconnecting")


def case_connection_events(binary, board):
    """1000 connections opened and closed within 10 s: a logged-in console is told of a few
    dozen connections at most; those that never logged in are not events at all. The
    recovery stack runs here: its manager reports the console's connections."""
    raise_descriptor_limit(4096)
    with open(board.options, "a") as f:
        with open(os.path.join(os.path.dirname(HERE), "startup", "boot_recovery.opt")) as opt:
            f.write(opt.read())
    os.unlink(board.path("pkg/sim-bsp/version"))
    lan_port(board)  # the recovery stack comes up only with its LAN port
    program = Program(binary, board)
    try:
        program.wait_listening()
        watcher = RawConsole(board.port)
        watcher.login(ADMIN)
        start = len(watcher.text())
        started = time.monotonic()
        for i in range(1000):
            s = connect_from(board.port, loopback_source(i % 300))
            s.close()
            # 125 a second: the loop accepts them as they come (no retried handshakes).
            time.sleep(max(0.0, started + (i + 1) * 0.008 - time.monotonic()))
        took = time.monotonic() - started
        # Some log in, too.
        for _ in range(3):
            operator_logins(board.port, 1, 5.0)
        time.sleep(1.0)
        while readable(watcher.sock, 0.3) and watcher.receive():
            pass
        lines = [l for l in watcher.text()[start:].splitlines() if "telnet:" in l]
        print("1000 connections in %.1f s: %d event lines on the logged-in console"
              % (took, len(lines)))
        if took > 10:
            raise AssertionError("the connections took %.1f s" % took)
        if len(lines) > 24:
            raise AssertionError("%d event lines:\n%s" % (len(lines), "\n".join(lines[:40])))
        if not any("started" in l for l in lines):
            raise AssertionError("the logins were not reported:\n" + "\n".join(lines))
        watcher.close()
    finally:
        program.stop()


class Guesser(Reconnecting):
    """Guesses the admin password as fast as the program lets it; notes when each refusal
    came."""

    def __init__(self, port, source, stop, refusals):
        Reconnecting.__init__(self, port, source, stop)
        self.refusals = refusals

    def hold(self, s):
        got = b""
        while not self.stop.is_set():
            if not readable(s, 0.2):
                continue
            chunk = s.recv(4096)
            if not chunk:
                return
            got += chunk
            if got.endswith(b"Username: "):
                s.sendall(b"admin\rguess\r")
            n = got.count(b"Access Denied")
            if n:
                now = time.monotonic()
                self.refusals.extend((now, self.source) for _ in range(n))
                got = got.replace(b"Access Denied", b"")


# Pairs of wrong passwords (an unknown name, then admin) the name timing compares.
NAME_PAIRS = 20


def refusals_differ(unknown, known):
    """Whether the refusals of an unknown name and of admin (the seconds of each pair, taken
    in turn) tell the names apart. A loaded machine adds jitter of tens of ms to either at
    random; a refusal that skips the hash is faster in nearly every pair and by a good part
    of the whole. So both must hold: the unknown name faster in at least 17 of 20 pairs (a
    fair coin does that once in 800 runs) and its median more than a tenth below admin's."""
    faster = sum(1 for u, k in zip(unknown, known) if u < k)
    median = sorted(unknown)[len(unknown) // 2], sorted(known)[len(known) // 2]
    return faster * 20 >= 17 * len(unknown) and median[0] < 0.9 * median[1]


def refusal_time(port, source, name):
    """Seconds from a wrong password's line end to its refusal, for the user name given."""
    console = RawConsole(port, source=source)
    try:
        console.read_until(r"Username: $")
        console.send_line(name)
        console.read_until(r"Password: $")
        start = len(console.text())
        sent = time.monotonic()
        console.send_line("wrong-guess")
        console.read_until(r"Access Denied", start=start)
        return time.monotonic() - sent
    finally:
        console.close()


def operators_apart(port, count):
    """count operators log in at once, each from an address of its own, in a process of
    their own (not behind the guessers' threads for the interpreter's lock): the seconds
    each took, or its error."""
    import multiprocessing
    import traceback
    context = multiprocessing.get_context("fork")
    answers = context.Queue()

    def run():
        results = []

        def operator(i):
            try:
                results.append(operator_logins(port, 1, OPERATOR_LIMIT,
                                               source="127.0.%d.1" % (20 + i))[0])
            except Exception as e:  # noqa: BLE001 - reported by the caller
                results.append("%s" % (traceback.format_exception_only(type(e), e)[-1].strip()))
        threads = [threading.Thread(target=operator, args=(i,)) for i in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        answers.put(results)
    process = context.Process(target=run)
    process.start()
    results = answers.get(timeout=OPERATOR_LIMIT + 60)
    process.join()
    return [r if isinstance(r, float) else AssertionError(r) for r in results]


def guessing_case(binary, board, addresses):
    """Guessers from the given number of addresses: at most one password check a second from
    any address and LoginGuard's shared rate over all of them; 20 operators (each from an
    address and network block of its own) log in meanwhile, each within OPERATOR_LIMIT, all
    of them, or a share (at least 4) where the guessers each have a /24 of their own. Before
    it, a wrong password for an unknown name takes as long as one for admin."""
    raise_descriptor_limit(8192)
    program = Program(binary, board)
    stop = threading.Event()
    guessers = []
    try:
        program.wait_listening()
        # In turn, and slower than the shared rate of checks, so that neither waits for it.
        unknown, known = [], []
        for i in range(NAME_PAIRS):
            for name, times in (("nosuchuser", unknown), ("admin", known)):
                times.append(refusal_time(board.port, "127.0.8.%d" % (len(unknown) +
                                                                     len(known) + 1), name))
                time.sleep(0.2)
        print("refusal of an unknown name %.1f ms, of admin %.1f ms (medians of %d)"
              % (sorted(unknown)[NAME_PAIRS // 2] * 1000, sorted(known)[NAME_PAIRS // 2] * 1000,
                 NAME_PAIRS))
        if refusals_differ(unknown, known):
            raise AssertionError("the refusals differ: %s and %s ms"
                                 % (["%.1f" % (t * 1000) for t in unknown],
                                    ["%.1f" % (t * 1000) for t in known]))

        refusals = []
        # Up to 250 in one /24 (whose failures they share); more, each in a /24 of its own.
        sources = [network_source(i) if addresses > 250 else loopback_source(i)
                   for i in range(addresses)]
        guessers = [Guesser(board.port, source, stop, refusals) for source in sources]
        for g in guessers:
            g.start()
        # The guessers hold the slots first: each has connected, and their networks have
        # had refusals, all of them or (of more) 300: more than the door's places (16
        # running, 256 parked), so that the guessers' first connections, whose addresses
        # tie with a new operator's, have been answered (however long a loaded machine
        # takes to get there; every one of 1100 would take minutes at the shared rate). On a
        # machine loaded several times over its cores the checks run at 2-4 a second, and
        # 300 networks took up to 200 s.
        blocks = min(300, len({s.rsplit(".", 1)[0] for s in sources}))
        deadline = time.monotonic() + 300
        while True:
            refused = {source.rsplit(".", 1)[0] for _, source in list(refusals)}
            if all(g.connections for g in guessers) and len(refused) >= blocks:
                break
            if time.monotonic() > deadline:
                raise AssertionError("the guessers never all got going: %d of %d connected, "
                                     "refusals from %d networks"
                                     % (sum(1 for g in guessers if g.connections), addresses,
                                        len(refused)))
            time.sleep(0.1)
        started = time.monotonic()
        results = operators_apart(board.port, 20)
        time.sleep(max(0.0, started + 10 - time.monotonic()))
        ended = time.monotonic()
        stop.set()
        window = [r for r in refusals if started <= r[0] <= ended]
        rate = len(window) / (ended - started)
        by_address = {}
        for at, source in sorted(refusals):
            by_address.setdefault(source, []).append(at)
        closest = min((b - a for times in by_address.values()
                       for a, b in zip(times, times[1:])), default=None)
        failed = [r for r in results if isinstance(r, Exception)]
        times = [r for r in results if not isinstance(r, Exception)]
        print("%d guessing addresses: %.1f checks a second over all, closest two from one "
              "address %s s apart; operators %d of 20 in, slowest %.1f s"
              % (addresses, rate, "%.2f" % closest if closest is not None else "-",
                 len(times), max(times) if times else 0))
        # Guessers each in a /24 of their own reconnect as soon as they are refused, and the
        # listener's backlog of 16 can be full when an operator's SYNs come: a new operator
        # keeps a share, not every login (18 to 20 of 20 seen), the door is not shut.
        required = 20 if addresses <= 250 else 4
        if len(times) < required:
            raise AssertionError("%d of 20 operator logins failed: %s" % (len(failed), failed[0]))
        if rate > 10:
            raise AssertionError("%.1f checks a second" % rate)
        if closest is not None and closest < 0.9:
            raise AssertionError("two checks from one address %.2f s apart" % closest)
    finally:
        stop.set()  # the guessers are daemons: they end with the program's connections
        program.stop()


def case_guessing_1(binary, board):
    guessing_case(binary, board, 1)


def case_guessing_64(binary, board):
    guessing_case(binary, board, 64)


def case_guessing_1100(binary, board):
    guessing_case(binary, board, 1100)


class FreshGuesser(threading.Thread):
    """Guesses the admin password once per connection, each from an address never used
    before, in a network (IPv4 /24, IPv6 /64) never used before: the next of sources()."""

    def __init__(self, port, sources, stop, refusals):
        threading.Thread.__init__(self, daemon=True)
        self.port, self.sources, self.stop, self.refusals = port, sources, stop, refusals

    def run(self):
        while not self.stop.is_set():
            source = next(self.sources)
            try:
                s = connect_any(self.port, source)
            except OSError:
                continue
            try:
                got = read_for(s, b"Username: ", timeout=20)
                if not got.endswith(b"Username: "):
                    continue
                s.sendall(b"admin\rguess\r")
                if b"Access Denied" in read_for(s, b"Access Denied", timeout=20):
                    self.refusals.append(time.monotonic())
            except OSError:
                pass
            finally:
                s.close()


def connect_any(port, source):
    """A connection to the console from source: over IPv6 (to ::1) for an IPv6 source."""
    family = socket.AF_INET6 if ":" in source else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    s.settimeout(5)
    if family == socket.AF_INET6:
        s.setsockopt(socket.SOL_IP, 15, 1)  # IP_FREEBIND: any address of the local route
    try:
        s.bind((source, 0))
        s.connect(("::1" if family == socket.AF_INET6 else "127.0.0.1", port))
    except OSError:
        s.close()
        raise
    return s


def fresh_sources(v6):
    """Addresses never used before, each in a network of its own (127.100.0.0 on; or
    2001:db8:N::1, one /64 each)."""
    i = 0
    lock = threading.Lock()
    while True:
        with lock:
            i += 1
            n = i
        yield "2001:db8:%x:%x::1" % (n // 65536, n % 65536) if v6 else \
            "127.%d.%d.1" % (100 + n // 256, n % 256)


def wait_refusals(refusals, count, limit):
    """Waits until the guessers have had count guesses refused (at most limit s)."""
    end = time.monotonic() + limit
    while len(refusals) < count:
        if time.monotonic() > end:
            raise AssertionError("%d guesses refused in %.0f s" % (len(refusals), limit))
        time.sleep(0.05)


def timed_login(port, source, limit):
    """One login as admin from source: its seconds, or the error."""
    started = time.monotonic()
    console = RawConsole.__new__(RawConsole)
    try:
        console.sock = connect_any(port, source)
        console.source, console.raw = console.sock, b""
        console.read_until(r"Username: $", timeout=limit)
        console.send_line(ADMIN[0])
        console.read_until(r"Password: $", timeout=limit)
        start = len(console.text())
        console.send_line(ADMIN[1])
        console.read_until(r"\n> ", timeout=max(0.1, limit - (time.monotonic() - started)),
                           start=start)
        console.sock.close()
    except (OSError, AssertionError, EOFError) as e:
        return "%s after %.1f s" % (str(e)[:80], time.monotonic() - started)
    return time.monotonic() - started


def parallel_logins(port, sources, limit):
    results = [None] * len(sources)

    def one(i):
        results[i] = timed_login(port, sources[i], limit)
    threads = [threading.Thread(target=one, args=(i,)) for i in range(len(sources))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results


# Seconds within which an operator from an address that logged in before gets in while
# guessers use new addresses; the seconds a new operator's login is given.
KNOWN_LIMIT = 5.0
NEW_LIMIT = 30.0


def fresh_guessing_case(binary, board, v6):
    """128 guessers, each guess from an address never used before in a network never used
    before. 20 operators from addresses that logged in before the guessing (each of its own
    network) log in within KNOWN_LIMIT s, all of them; 20 operators from addresses and
    networks never seen get at least half of their logins within NEW_LIMIT s."""
    raise_descriptor_limit(8192)
    if v6:
        # The console listens on every IPv6 address (the board's options keep it to 127.0.0.1).
        with open(board.options) as f:
            text = f.read()
        with open(board.options, "w") as f:
            f.write(text.replace("sorvik_console_from_localhost_only = 1",
                                 "sorvik_console_from_localhost_only = 0"))
        subprocess.run(["ip", "-6", "route", "add", "local", "2001:db8::/32", "dev", "lo"],
                       check=True)
    program = Program(binary, board)
    stop = threading.Event()
    try:
        program.wait_listening()
        prefix = "2001:db8:ffff:%x::1" if v6 else "127.50.%d.1"
        known = [prefix % i for i in range(20)]
        new = [("2001:db8:fffe:%x::1" if v6 else "127.60.%d.1") % i for i in range(20)]
        for source in known:
            took = timed_login(board.port, source, 10.0)
            if not isinstance(took, float):
                raise AssertionError("the first login from %s failed: %s" % (source, took))
        refusals = []
        sources = fresh_sources(v6)
        guessers = [FreshGuesser(board.port, sources, stop, refusals) for _ in range(128)]
        for g in guessers:
            g.start()
        wait_refusals(refusals, 16, 60)  # the guessers hold every slot and are being answered
        started = time.monotonic()
        before = len(refusals)
        results = {}
        for name, group, limit in (("known", known, KNOWN_LIMIT), ("new", new, NEW_LIMIT)):
            results[name] = parallel_logins(board.port, group, limit)
        rate = (len(refusals) - before) / (time.monotonic() - started)
        stop.set()
        figures = {}
        for name, group in results.items():
            times = [r for r in group if isinstance(r, float)]
            figures[name] = (len(times), max(times) if times else 0.0,
                             [r for r in group if not isinstance(r, float)][:2])
        print("%s guessing from new addresses: %.1f checks a second; operators that logged "
              "in before %d of 20 in, slowest %.1f s; new operators %d of 20 in, slowest %.1f s"
              % ("IPv6" if v6 else "IPv4", rate, figures["known"][0], figures["known"][1],
                 figures["new"][0], figures["new"][1]))
        if figures["known"][0] < 20:
            raise AssertionError("operators that logged in before: %r" % (figures["known"],))
        if figures["new"][0] < 10:
            raise AssertionError("new operators: %r" % (figures["new"],))
        if rate > 10:
            raise AssertionError("%.1f checks a second" % rate)
        if not refusals:
            raise AssertionError("no guess was refused")
    finally:
        stop.set()  # the guessers are daemons: they end with the program's connections
        program.stop()


def case_fresh_guessing_v4(binary, board):
    fresh_guessing_case(binary, board, False)


def case_fresh_guessing_v6(binary, board):
    fresh_guessing_case(binary, board, True)


def own_address_case(binary, board, count, logins, limit, least):
    """count guessers on the operator's own address (127.0.0.1, as every client of make run
    is), each guessing as fast as the program lets it and reconnecting; the operator, who
    logged in from it before, logs in logins times in turn: at least least of them within
    limit s each. A connection that has not failed waits for at most the address's current
    delay (8 s at most), not behind the guessers' queued guesses."""
    program = Program(binary, board)
    stop = threading.Event()
    try:
        program.wait_listening()
        operator_logins(board.port, 1, 5.0)
        refusals = []
        guessers = [Guesser(board.port, "127.0.0.1", stop, refusals) for _ in range(count)]
        for g in guessers:
            g.start()
        wait_refusals(refusals, 1, 60)  # the address has failed: its delay has grown
        times = []
        for _ in range(logins):
            times.append(timed_login(board.port, "127.0.0.1", limit))
            if len([t for t in times if not isinstance(t, float)]) > logins - least:
                break  # the count can no longer be reached
        stop.set()
        done = [t for t in times if isinstance(t, float)]
        print("%d guessers on the operator's address: %d of %d logins within %.0f s, slowest "
              "%.1f s, mean %.1f s; %d guesses refused%s"
              % (count, len(done), logins, limit, max(done) if done else 0,
                 sum(done) / len(done) if done else 0, len(refusals),
                 "".join("; " + t for t in times if not isinstance(t, float))[:300]))
        if len(done) < least:
            raise AssertionError("%d of %d logins: %s" % (len(done), logins, times))
        if not refusals:
            raise AssertionError("no guess was refused")
    finally:
        stop.set()
        program.stop()


def case_own_address_3(binary, board):
    own_address_case(binary, board, 3, 20, 10.0, 20)


def case_own_address_30(binary, board):
    """The figure for 30 guessers (run by hand: a guesser holds each slot of the address)."""
    own_address_case(binary, board, 30, 5, 20.0, 0)


def case_login_timeout(binary, board):
    """A connection that sends nothing is closed after the configured login time-out; one
    that logged in stays."""
    set_console_options(board, login_timeout=3)
    program = Program(binary, board)
    try:
        program.wait_listening()
        silent = RawConsole(board.port)
        opened = time.monotonic()
        silent.read_until(r"Username: $")
        member = RawConsole(board.port)
        member.login(ADMIN)
        silent.wait_closed(10)
        took = time.monotonic() - opened
        if not 2.5 <= took <= 6:
            raise AssertionError("closed after %.1f s" % took)
        time.sleep(1)
        member.command("status")
        member.close()
    finally:
        program.stop()


def case_guessing(binary, board):
    """Three wrong passwords close the connection, each refusal waiting longer before the next
    prompt; the refusals are logged at the default level with the address, never the
    password; a right password on a new connection works once the address's delay is over."""
    program = Program(binary, board)
    try:
        program.wait_listening()
        console = RawConsole(board.port)
        prompts = []
        failed_at = None
        for attempt in range(3):
            console.read_until(r"Username: $")
            prompts.append(time.monotonic())
            console.send_line("admin")
            console.read_until(r"Password: $")
            start = len(console.text())
            console.send_line("guess-%d" % attempt)
            console.read_until(r"Access Denied\n", start=start)
            if failed_at is None:
                failed_at = time.monotonic()
        console.wait_closed(5)
        if prompts[2] - failed_at < 2.0:
            raise AssertionError("the third prompt came %.2f s after the first refusal"
                                 % (prompts[2] - failed_at))
        console.close()
        fresh = RawConsole(board.port)
        fresh.login(ADMIN)
        fresh.close()
        out = program.output()
        refusals = re.findall(r"login refused for \S+ from 127\.0\.0\.1", out)
        if len(refusals) != 3:
            raise AssertionError("%d refusal lines in:\n%s" % (len(refusals), out))
        if "guess-" in out:
            raise AssertionError("a typed password is in the log:\n" + out)
    finally:
        program.stop()


def case_reconnect_guessing(binary, board):
    """100 connections from one address, one guess each, within 10 s: a handful of checks,
    each later than the one before by a growing delay, each with one log line at the default
    level; all the while a login from another address succeeds at once.

    The checks are timed by their log lines, read between connections: a connection lives
    0.1 s, and one whose check began near its end may be gone before the answer comes."""
    program = Program(binary, board)
    refusal = re.compile(r"login refused for \S+ from 127\.0\.0\.1 ")
    try:
        program.wait_listening()
        started = time.monotonic()
        answers = []
        checks = []
        other_took = None
        for i in range(100):
            if i == 50:
                other = RawConsole(board.port, source="127.0.0.2")
                t0 = time.monotonic()
                other.login(ADMIN)
                other_took = time.monotonic() - t0
                other.close()
            try:
                s = socket.create_connection(("127.0.0.1", board.port), timeout=5)
            except OSError as e:
                raise AssertionError("connection %d: %s" % (i, e))
            try:
                s.sendall(b"admin\rguess-%d\r" % i)
                deadline = time.monotonic() + 0.1
                got = b""
                while time.monotonic() < deadline and b"Access Denied" not in got:
                    more = read_available(s, deadline - time.monotonic())
                    if more is None:
                        break
                    got += more
                    if got.endswith(b"<closed>"):
                        break
                if b"Access Denied" in got:
                    answers.append(time.monotonic() - started)
            finally:
                s.close()
            logged = len(refusal.findall(program.output()))
            while len(checks) < logged:
                checks.append(time.monotonic() - started)
        took = time.monotonic() - started
        time.sleep(0.2)
        logged = len(refusal.findall(program.output()))
        print("100 guesses in %.1f s: checks at %s, answers seen at %s; the other address "
              "logged in in %.2f s" % (took, ", ".join("%.1f" % c for c in checks),
                                       ", ".join("%.1f" % a for a in answers), other_took))
        if took > 12:
            raise AssertionError("the guesses took %.1f s" % took)
        if logged != len(checks):
            raise AssertionError("%d refusal lines after the last guess, %d before"
                                 % (logged, len(checks)))
        if not 2 <= len(checks) <= 6:
            raise AssertionError("%d checks at %s" % (len(checks), checks))
        if not 1 <= len(answers) <= len(checks):
            raise AssertionError("%d answers seen for %d checks" % (len(answers), len(checks)))
        # The k-th failure holds the address's next check back 1, 2, 4, 8 s. A check whose
        # connection went away before the verdict counts no failure (it holds the next one
        # back 1 s): the gaps are at least the schedule, give or take the 0.1 s steps.
        gaps = [b - a for a, b in zip(checks, checks[1:])]
        for k, gap in enumerate(gaps, 1):
            if gap < min(2 ** (k - 1), 8) - 0.15:
                raise AssertionError("check %d came %.2f s after the one before: checks at %s"
                                     % (k + 1, gap, checks))
        if other_took > 1.0:
            raise AssertionError("the login from 127.0.0.2 took %.2f s" % other_took)
        if "guess-" in program.output():
            raise AssertionError("a typed password is in the log")
    finally:
        program.stop()


def case_busy_logins(binary, board):
    """While ten connections guess passwords as fast as they can, a logged-in session's
    "status" stays quick: the hashes run off the event loop."""
    program = Program(binary, board)
    stop = threading.Event()

    def guess():
        while not stop.is_set():
            try:
                with socket.create_connection(("127.0.0.1", board.port), timeout=5) as s:
                    s.settimeout(0.2)
                    while not stop.is_set():
                        s.sendall(b"admin\rwrong\r")
                        try:
                            if not s.recv(4096):
                                break
                        except socket.timeout:
                            pass
            except OSError:
                time.sleep(0.01)

    guessers = [threading.Thread(target=guess) for _ in range(10)]
    try:
        program.wait_listening()
        console = RawConsole(board.port)
        console.login(ADMIN)
        for t in guessers:
            t.start()
        time.sleep(0.5)
        expected = console.command("status")
        sock = console.sock
        times = []
        for _ in range(300):
            start = time.monotonic()
            sock.sendall(b"status\r")
            answer = b""
            while not answer.endswith(b"\r\n> "):
                if not readable(sock, 5):
                    raise AssertionError("no answer to status: %r" % answer)
                answer += sock.recv(65536)
            times.append(time.monotonic() - start)
            if expected.splitlines()[0].encode() not in answer:
                raise AssertionError("status answered %r" % answer)
        times.sort()
        p99 = times[int(len(times) * 0.99) - 1]
        print("status p99 during guessing: %.2f ms" % (p99 * 1000))
        if p99 > 0.05:
            raise AssertionError("status p99 %.1f ms" % (p99 * 1000))
    finally:
        stop.set()
        for t in guessers:
            if t.is_alive():
                t.join()
        program.stop()


def log_in_with_line_ends(port, after_name, after_password):
    """A raw client logged in as admin, its name and password ended as given."""
    console = RawConsole(port)
    console.read_until(r"Username: $")
    console.sock.sendall(ADMIN[0].encode() + after_name)
    console.read_until(r"Password: $")
    console.sock.sendall(ADMIN[1].encode() + after_password)
    console.read_until(PROMPT)
    return console


def case_line_ends(binary, board):
    """"status\\r" runs after a password ended by CR LF; a name ended by CR and a password
    ended by LF log in; a subnegotiation's payload never reaches the command line."""
    program = Program(binary, board)
    try:
        program.wait_listening()
        console = log_in_with_line_ends(board.port, b"\r\n", b"\r\n")
        start = len(console.text())
        console.sock.sendall(b"\xff\xfa\x18\x00help\xff\xf0status\r")
        console.read_until(PROMPT, start=start)
        text = console.text()[start:]
        if not text.startswith("status\n") or "Unknown Command" in text:
            raise AssertionError("status after CR LF and a subnegotiation:\n" + text)
        console.close()
        log_in_with_line_ends(board.port, b"\r", b"\n").close()
    finally:
        program.stop()


if __name__ == "__main__":
    run_case(globals())
