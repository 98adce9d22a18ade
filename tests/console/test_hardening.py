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
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the source tree clean

from sorvik_harness import (ADMIN, PROMPT, Program, RawConsole, Telnet,  # noqa: E402
                            readable, run_case)

REFUSAL = b"Too many sessions waiting to log in, try later\r\n"


def set_console_options(board, **values):
    """Adds key = value lines to the board's [CONSOLE] group."""
    with open(board.options) as f:
        text = f.read()
    lines = "".join("%s = %s\n" % item for item in values.items())
    text, n = re.subn(r"(?m)^\[CONSOLE\]\n", "[CONSOLE]\n" + lines, text)
    assert n == 1, "the board's options have no [CONSOLE] group"
    with open(board.options, "w") as f:
        f.write(text)


def show_level_4(board):
    """The program's log shows level-4 lines (the default level is 3)."""
    with open(board.options, "a") as f:
        f.write("\n[GLOBAL]\ndebug_level = 4\n")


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


def case_flood_descriptors(binary, board):
    """1100 idle connections (a limit high enough to keep them all) do not stop a fresh login:
    the program serves descriptors above 1023."""
    raise_descriptor_limit(4096)
    set_console_options(board, max_login_sessions=1200)
    program = Program(binary, board)
    idle = []
    try:
        program.wait_listening()
        for _ in range(1100):
            idle.append(socket.create_connection(("127.0.0.1", board.port), timeout=5))
        # The newest idle one is served: its greeting comes.
        last = RawConsole.__new__(RawConsole)
        last.sock, last.source, last.raw = idle[-1], idle[-1], b""
        last.read_until(r"Username: $")
        fresh_telnet_login(board.port, 2.0)
        if "bad(" in program.output():
            raise AssertionError("a descriptor was refused:\n" + program.output()[-2000:])
    finally:
        for s in idle:
            s.close()
        program.stop()


def case_flood_limit(binary, board):
    """Beyond 16 sessions waiting to log in, a connection gets the one-line refusal and is
    closed; once the waiting ones have gone, a fresh login works at once."""
    raise_descriptor_limit(4096)
    program = Program(binary, board)
    idle = []
    try:
        program.wait_listening()
        for _ in range(1100):
            idle.append(socket.create_connection(("127.0.0.1", board.port), timeout=5))
        greeted = []
        refused = 0
        for s in idle:
            got = read_available(s, 0.5 if len(greeted) < 16 else 0.05) or b""
            if REFUSAL in got and got.endswith(b"<closed>"):
                refused += 1
            elif b"Username: " in got:
                greeted.append(s)
        if len(greeted) != 16 or refused != 1100 - 16:
            raise AssertionError("%d greeted, %d refused" % (len(greeted), refused))
        for s in greeted:
            s.close()
        time.sleep(0.2)
        fresh_telnet_login(board.port, 2.0)
    finally:
        for s in idle:
            s.close()
        program.stop()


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
    prompt; the refusals are logged with the address, never the password; a right password on
    a new connection works."""
    show_level_4(board)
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
