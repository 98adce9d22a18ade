#!/usr/bin/env python3
"""The console of the real sorvik on a fresh simulated board, through a raw TCP client and
through the system's telnet client.

usage: test_console.py SORVIK_BINARY SOURCE_DIR CASE
"""

import os
import re
import signal
import socket
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the source tree clean

from sorvik_harness import ADMIN, USER, Board, Program, RawConsole, Telnet  # noqa: E402


def ref(name):
    with open(os.path.join(HERE, name)) as f:
        return f.read()


def expect_equal(expected, actual, what):
    if expected != actual:
        raise AssertionError("%s:\nexpected %r\nactual   %r" % (what, expected, actual))


def case_raw_console(binary, board):
    """version, tlev and the CSP-free options view of an admin; TERMINATE ends the program."""
    program = Program(binary, board)
    try:
        program.wait_listening()
        console = RawConsole(board.port)
        console.login(ADMIN)
        expect_equal(ref("version.ref"), console.command("version"), "version")
        expect_equal(ref("tlev.ref"), console.command("tlev"), "tlev")
        shown = console.command("options show SECURITY admin_password")
        if not re.search(r"admin_password = \$cvn3\$", shown):
            raise AssertionError("admin does not see the hash:\n" + shown)
        console.send_line("TERMINATE")
        console.wait_closed()
        expect_equal(0, program.wait(), "exit status after TERMINATE")
    finally:
        program.stop()


def case_pcmd(binary, board):
    """"pcmd 1000 sys_time" runs once a second."""
    program = Program(binary, board)
    try:
        program.wait_listening()
        console = RawConsole(board.port)
        console.login(ADMIN)
        expect_equal('0 : "sys_time " every 1000 msec\n', console.command("pcmd 1000 sys_time"),
                     "pcmd listing")
        start = len(console.text())
        run = r"\n\n\[(\d\d):(\d\d):(\d\d):(\d\d\d)\] sys_time \nSystem Time: \[[\d:]+\] \n"
        console.read_until("(?s)" + "(.*?)".join([run] * 4), timeout=8, start=start)
        ticks = [((int(h) * 60 + int(m)) * 60 + int(s)) * 1000 + int(ms)
                 for h, m, s, ms in re.findall(run, console.text()[start:])]
        # One run a second on a grid that does not drift; each run may come a little late.
        gaps = [b - a for a, b in zip(ticks, ticks[1:])]
        span = ticks[-1] - ticks[0]
        if not all(500 <= gap <= 1500 for gap in gaps) or not 2700 <= span <= 3300:
            raise AssertionError("runs not a second apart: %s" % gaps)
        expect_equal('0 : "sys_time " every 1000 msec\n', console.command("pcmd dump"), "dump")
    finally:
        program.stop()


def case_telnet(binary, board):
    """The real telnet client: a refused login, a user's view, the logout."""
    program = Program(binary, board)
    telnet = None
    try:
        program.wait_listening()
        telnet = Telnet(board.port)
        telnet.read_until(r"Username: $")
        telnet.type("admin")
        telnet.read_until(r"Password: $")
        telnet.type("wrong")
        telnet.read_until(r"Access Denied\nUsername: $")
        telnet.type(USER[0])
        telnet.read_until(r"Password: $")
        telnet.type(USER[1])
        telnet.read_until(r"\n\[console\] user@telnet:[^\n]*\n> $")
        expect_equal(ref("version.ref"), telnet.command("version"), "version as user")
        expect_equal("Unknown Command: 'tlev'\n", telnet.command("tlev"), "tlev as user")
        shown = telnet.command("options show SECURITY")
        if "$cvn3$" in shown or "password = ********" not in shown:
            raise AssertionError("secrets shown to a user:\n" + shown)
        telnet.type("exit")
        telnet.wait_exit()
        if program.proc.poll() is not None:
            raise AssertionError("sorvik ended with the session:\n" + program.output())
    finally:
        if telnet:
            telnet.close()
        program.stop()


def case_passwd(binary, board):
    """An admin changes the user's password: the options file is rewritten and the next
    login takes the new password."""
    program = Program(binary, board)
    try:
        program.wait_listening()
        with open(board.options) as f:
            before = re.search(r"(?m)^\s*password = (\$cvn3\$\S+)$", f.read())
        admin = RawConsole(board.port)
        admin.login(ADMIN)
        start = len(admin.text())
        admin.send_line("passwd user")
        admin.read_until(r"New password: $", start=start)
        admin.send_line("fresh-secret")
        admin.read_until(r"Retype new password: $", start=start)
        admin.send_line("fresh-secret")
        admin.read_until(r"password change successful\.\n(.|\n)*> $", start=start)
        with open(board.options) as f:
            saved = f.read()
        hash_line = r"(?m)^\s*password = (\$cvn3\$\S+)$"
        m = re.search(hash_line, saved)
        if "fresh-secret" in saved or not m or m.group(1) == before.group(1):
            raise AssertionError("options file after the change:\n" + saved)
        old = RawConsole(board.port)
        old.read_until(r"Username: $")
        old.send_line(USER[0])
        old.read_until(r"Password: $")
        old.send_line(USER[1])
        old.read_until(r"Access Denied\nUsername: $")
        new = RawConsole(board.port)
        new.login((USER[0], "fresh-secret"))
    finally:
        program.stop()


def case_port_taken(binary, board):
    """With the console's port taken the start fails with status 1."""
    blocker = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    blocker.bind(("127.0.0.1", board.port))
    blocker.listen(1)
    program = Program(binary, board)
    try:
        expect_equal(1, program.wait(), "exit status")
        out = program.output()
        for text in ("Fail to initialize console server in Sorvik\n",
                     "InitTelnetConsole call failed"):
            if text not in out:
                raise AssertionError("no %r in:\n%s" % (text, out))
    finally:
        program.stop()
        blocker.close()


def case_signals(binary, board):
    """SIGTERM and SIGINT end the program normally."""
    for sig in (signal.SIGTERM, signal.SIGINT):
        program = Program(binary, board)
        try:
            program.wait_listening()
            os.kill(program.proc.pid, sig)
            expect_equal(0, program.wait(), "exit status after signal %d" % sig)
            if "receive signal %d\n" % sig not in program.output():
                raise AssertionError("no signal line in:\n" + program.output())
        finally:
            program.stop()


def case_command_line(binary, board):
    """--version and an unknown word end at once with status 0."""
    program = Program(binary, board, ["--VERSION"])
    expect_equal(0, program.wait(), "--version status")
    lines = program.output().splitlines()
    expect_equal(["Code Version: 14.0.2.7", "Build Comment: Final_Build",
                  "Build Label: KZQ-14_0_2_7-Build-21", "~~~~~~~~"], lines[1:5], "--version")
    program = Program(binary, board, ["bogus"])
    expect_equal(0, program.wait(), "usage status")
    if "usage:\n\tsorvik [debug]\n" not in program.output():
        raise AssertionError("no usage in:\n" + program.output())


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    binary, source_dir, case = sys.argv[1:4]
    board = Board(source_dir)
    try:
        CASES[case](binary, board)
    finally:
        board.remove()
    print("%s: passed" % case)


if __name__ == "__main__":
    main()
