#!/usr/bin/env python3
"""The console of the real sorvik on a fresh simulated board, through a raw TCP client and
through the system's telnet client.

usage: test_console.py SORVIK_BINARY SOURCE_DIR CASE
"""

import os
import re
import socket
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the source tree clean

from sorvik_harness import (ADMIN, USER, Program, RawConsole, Telnet,  # noqa: E402
                            expect_equal, program_version, read_ref, release_label,
                            run_case)


def ref(name):
    return read_ref(HERE, name)


def case_raw_console(binary, board):
    """On the simulated board the program runs the error stack: an admin's console has the one
    command "status", which names the reason; other commands are unknown; the program keeps
    running after the session ends."""
    program = Program(binary, board)
    try:
        program.wait_listening()
        console = RawConsole(board.port)
        console.login(ADMIN)
        if "\n[ErrorStack] admin@telnet:" not in console.text():
            raise AssertionError("not the error stack's console:\n" + console.text())
        expect_equal(ref("status.ref"), console.command("status"), "status")
        expect_equal(ref("help.ref"), console.command("help"), "help")
        for word in ("tlev", "version", "TERMINATE", "options"):
            expect_equal("Unknown Command: '%s'\n" % word, console.command(word), word)
        console.send_line("exit")
        console.wait_closed()
        if program.proc.poll() is not None:
            raise AssertionError("sorvik ended with the session:\n" + program.output())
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
        telnet.read_until(r"\n\[ErrorStack\] user@telnet:[^\n]*\n> $")
        expect_equal(ref("status.ref"), telnet.command("status"), "status as user")
        expect_equal("Unknown Command: 'tlev'\n", telnet.command("tlev"), "tlev as user")
        telnet.type("exit")
        telnet.wait_exit()
        if program.proc.poll() is not None:
            raise AssertionError("sorvik ended with the session:\n" + program.output())
    finally:
        if telnet:
            telnet.close()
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


def case_command_line(binary, board):
    """--version and an unknown word end at once with status 0; an options file that cannot
    be read ends the start with status 1."""
    program = Program(binary, board, ["--VERSION"])
    expect_equal(0, program.wait(), "--version status")
    lines = program.output().splitlines()
    expect_equal(["Code Version: " + ".".join(program_version()), "Build Comment: Final_Build",
                  "Build Label: " + release_label(), "~~~~~~~~"], lines[1:5], "--version")
    if not re.match(r"sorvik BUILD INFO:  built \S+ \S+ \S+ \S+$", lines[5]):
        raise AssertionError("build banner: %r" % lines[5])
    expect_equal("~~~~~~~~", lines[6], "--version banner end")
    for words in (["foo"], ["debug", "bogus"], ["-cfg"]):
        program = Program(binary, board, words)
        expect_equal(0, program.wait(), "usage status of %s" % words)
        expect_equal("Starting Sorvik...\n" + ref("usage.ref"), program.output(),
                     "usage of %s" % words)
    program = Program(binary, board, ["-cfg", "/nope", "debug"])
    expect_equal(1, program.wait(), "status with a missing options file")
    if "Cannot access config file /nope: No such file or directory.\n" not in program.output():
        raise AssertionError("no access message in:\n" + program.output())
    with open(board.path("etc/corvane/sorvik/broken.opt"), "w") as f:
        f.write("not an options text\n")
    program = Program(binary, board, ["-cfg", "/etc/corvane/sorvik/broken.opt", "debug"])
    expect_equal(1, program.wait(), "status with a broken options file")
    if ("Failed to load config file /etc/corvane/sorvik/broken.opt!:Line 1: Missing group "
            "name\n") not in program.output():
        raise AssertionError("no load message in:\n" + program.output())


if __name__ == "__main__":
    run_case(globals())
