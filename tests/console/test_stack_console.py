#!/usr/bin/env python3
"""The console commands of the running TDMA remote stack (tests/remote/tdma on a fresh board,
its LAN port in the test's namespace), through raw TCP sessions:

- builtins: the console's general commands (trace level, version, screen, echo, event loop,
  profiling, tick and time, buffer pool, heap, console and session control, the statistics
  and parameter lists), the start-up's "sn", "delay" and "laninfo", the stack manager's
  "options", and "TERMINATE";
- periodic: "pcmd" commands repeating in their session at their period, listed, deleted and
  cleared, checked against the session's level at every run;
- shell: the commands that run a board program ("ping", "ifconfig", "traceroute") with the
  board's stand-in replaced by one the case writes: its output reaches the session while the
  console keeps answering, and its end is reported;
- services: the uptimes, the interface counters, the random draw, the remote's own features
  map ("dfoe features"), the file lock of the template's model, the UDP query responder's
  refusal of time stamps on a remote (its time comes from the hub); the unit's credentials
  (an authority's trusted certificate, an intermediate one and a revocation list in the
  board's certificate stores) listed, the revocation list cleared, and all of it zeroized;
- fips: the FIPS unit (model 104): its start-up checks pass, the security parameters' window
  ("csp") opens and closes, and the commands behind it ask for it;
- rmtlock: the remote lock of a model-146 board (its SPI EEPROM), engaged and disengaged
  through the console's dialogue, kept across a restart, opened with the master unlock code,
  and burned.

usage: test_stack_console.py SORVIK_BINARY SOURCE_DIR CASE
"""

import hashlib
import hmac
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, TESTS)
sys.dont_write_bytecode = True  # keep the source tree clean

from sorvik_harness import (ADMIN, USER, Board, Program, RawConsole,  # noqa: E402
                            expect_equal, lan_port, program_version, read_text, release_label)

NOT_ACCESSIBLE = ("-- Command not accessible (use start_debug_mode to access restricted "
                  "commands) \n")
TICK_STAMP = r"\[\d\d:\d\d:\d\d:\d{3}\] "
WALL_STAMP = r"\[\d\d:\d\d:\d\d:\d{6}\] "


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def expect_match(pattern, text, what):
    m = re.fullmatch(pattern, text)
    expect(m, "%s: %r does not match %r" % (what, text, pattern))
    return m


class Stack:
    """The TDMA remote stack on a fresh board of the model (the template's own without one)."""

    def __init__(self, binary, source_dir, model=None):
        self.binary = binary
        self.board = Board(source_dir, model=model)
        with open(self.board.options, "a") as f:
            f.write("\n" + read_text(os.path.join(TESTS, "remote", "tdma", "remote.opt")))
        lan_port(self.board)
        self.program = None
        self.consoles = []

    def start(self):
        self.started = time.monotonic()
        self.program = Program(self.binary, self.board)
        self.program.wait_listening(timeout=30)

    def started_for(self):
        return time.monotonic() - self.started

    def login(self, who=ADMIN):
        console = RawConsole(self.board.port)
        self.consoles.append(console)
        console.login(who)
        return console

    def restart(self):
        for console in self.consoles:
            console.close()
        self.consoles = []
        self.program.stop()
        self.start()

    def close(self):
        for console in self.consoles:
            console.close()
        if self.program:
            self.program.stop()
        self.board.remove()


def run_stack(binary, source_dir, body, model=None):
    stack = Stack(binary, source_dir, model)
    try:
        stack.start()
        body(stack)
    finally:
        stack.close()


def timed(console, line, timeout=10.0):
    begin = time.monotonic()
    out = console.command(line, timeout)
    return out, time.monotonic() - begin


def check_trace_level(console):
    out = console.command("tlev")
    level = int(expect_match(r"Current global trace level is (\d)\n", out, "tlev").group(1))
    for line, answer in (
            ("tlev 6", "ERROR: Invalid global trace level: 6\n"
                       "       Global trace level remains: %d\n" % level),
            ("tlev -1", "ERROR: Invalid global trace level: -1\n"
                        "       Global trace level remains: %d\n" % level),
            ("tlev 2", "Changed global trace level to 2\n"),
            ("tlev", "Current global trace level is 2\n"),
            # A word that is no number reads as 0.
            ("tlev abc", "Changed global trace level to 0\n"),
            ("tlev", "Current global trace level is 0\n"),
            ("tlev %d" % level, "Changed global trace level to %d\n" % level)):
        expect_equal(answer, console.command(line), line)


def check_version(console):
    lines = ("Application: sorvik\nCode Version: %s\nBuild Comment: Final_Build\n"
             "Build Label: %s\n" % (".".join(program_version()), release_label()))
    expect_equal(lines, console.command("version"), "version")
    out = console.command("version full")
    expect(out.startswith(lines + "~~~~~~~~\n") and out.endswith("\n~~~~~~~~\n")
           and "BUILD INFO" in out, "version with the banner: %r" % out)


def check_echo_and_mute(stack, admin, user):
    """gecho reaches the log and every console; a session that said xoff hears no other
    session's echo until xon."""
    expect_equal("hello from admin \n", admin.command("gecho hello from admin"), "gecho")
    user.read_until(r"hello from admin \n")
    stack.program.wait_output("hello from admin \n")
    expect_equal("\n", admin.command("gecho"), "gecho without words")
    expect_equal("", user.command("xoff"), "xoff")
    admin.command("gecho while muted")
    stack.program.wait_output("while muted \n")
    expect_equal("", user.command("xon"), "xon")
    admin.command("gecho after xon")
    user.read_until(r"after xon \n")
    expect("while muted" not in user.text(), "a muted session heard the echo:\n" + user.text())


def check_console_control(admin, user):
    out = admin.command("console list")
    expect(out.startswith("Manager [Broadcast = On]: RMT:41234\n"
                          "   Server(telnet) [Broadcast = On]\n"), out)
    sessions = re.findall(r"(?m)^      Session \[Broadcast = On\]: (\w+)@telnet:127\.0\.0\.1;\d+$",
                          out)
    expect(sorted(sessions) == ["admin", "user"], "sessions listed: %r" % out)
    usage = "Usage: console list|clear|timestamp {on|off|kernel}\n"
    for line in ("console", "console bogus", "console timestamp"):
        expect_equal(usage, admin.command(line), line)
    expect_equal("", admin.command("console clear"), "console clear")
    expect_equal("", admin.command("console timestamp bogus"), "timestamp with another word")
    expect_equal("Serial Number: 41234\n\r", admin.command("sn"), "sn")
    # Every line of the session starts with the stamp of its mode: the tick, the wall clock.
    admin.command("console timestamp on")
    expect_match(TICK_STAMP + r"Serial Number: 41234\n\r", admin.command("sn"), "tick stamps")
    admin.command("console timestamp kernel")
    expect_match(WALL_STAMP + r"Serial Number: 41234\n\r", admin.command("sn"), "wall stamps")
    # The other session keeps its own mode.
    expect_equal("Serial Number: 41234\n\r", user.command("sn"), "sn of the other session")
    admin.command("console timestamp off")
    expect_equal("Serial Number: 41234\n\r", admin.command("sn"), "no stamps")
    expect_equal("\x1b[H\x1b[J", admin.command("clear"), "clear")


def check_time(console):
    out = console.command("tick")
    m = expect_match(r"Time Tick: \((\d+)\)\t\[(\d\d):(\d\d):(\d\d):(\d{3})\] \n", out, "tick")
    tick = int(m.group(1))
    h, mi, s, ms = (int(g) for g in m.group(2, 3, 4, 5))
    stamped = ((h * 60 + mi) * 60 + s) * 1000 + ms
    # The stamp is the tick's own time, read a moment later.
    expect(0 <= stamped - tick < 1000, "tick %d stamped %d" % (tick, stamped))
    later = int(expect_match(r"Time Tick: \((\d+)\)\t" + TICK_STAMP + r"\n",
                             console.command("tick"), "tick").group(1))
    expect(later >= tick, "the tick went back: %d, %d" % (tick, later))
    expect_match(r"System Time: " + WALL_STAMP + r"\n", console.command("sys_time"), "sys_time")


def check_event_loop(console):
    out = console.command("eloop")
    expect('"TelnetConsoleServer"' in out and '"TelnetConsoleSession"' in out
           and "\nBaseTimers:\n" in out, "eloop: %r" % out)
    expect_equal(out.split("\n")[0], console.command("eloop show").split("\n")[0], "eloop show")
    expect_equal("", console.command("eloop reset"), "eloop reset")
    expect_equal("usage: eloop [show|reset]\n", console.command("eloop bogus"), "eloop bogus")


def check_profiling(console):
    expect_equal("Profiling Enabled\n", console.command("profiling on"), "profiling on")
    begin = time.monotonic()
    # While enabled the period is open: the report has no period line.
    expect_equal("", console.command("profiling dump"), "report while enabled")
    time.sleep(0.3)
    expect_equal("Profiling Disabled\n", console.command("profiling off"), "profiling off")
    elapsed = (time.monotonic() - begin) * 1000
    out = console.command("profiling dump")
    period = int(expect_match(r"For past (\d+) \[msec\]\n", out, "report").group(1))
    expect(250 <= period <= elapsed + 100, "period %d ms, %d ms between" % (period, elapsed))
    expect_equal(out, console.command("profiling dump"), "the period stays")
    expect_equal("Usage:\ton|off|dump", console.command("profiling"), "profiling")
    expect_equal("Usage:\ton|off|dump", console.command("profiling bogus"), "profiling bogus")


def check_buffers(console):
    out = console.command("mem")
    m = expect_match(r"MssgBuf's Remaining: (\d+) out of (\d+)\n\n", out, "mem")
    expect(0 < int(m.group(1)) <= int(m.group(2)), out)
    expect_equal("MssgBuf debug has not been turned on\n", console.command("mem report"),
                 "report without debug")
    expect_equal("", console.command("mem report on"), "report on")
    # The buffer that carries this session's output is listed with its owner.
    expect(re.search(r"MssgBuf<\d+> allocated by <TelnetConsoleSession>\n",
                     console.command("mem report")), "buffers by owner")
    expect_equal("", console.command("mem report off"), "report off")
    expect_equal("MssgBuf debug has not been turned on\n", console.command("mem report"),
                 "report after off")
    expect_equal("", console.command("mem report bogus"), "report with another word")
    expect("TelnetConsoleSession" in console.command("mem dump"), "mem dump")
    expect_equal("mem [ dump | report [on|off] ]\n", console.command("mem bogus"), "mem bogus")
    usage = "Usage: heap report [{full|mark}]\n"
    expect_equal(usage, console.command("heap"), "heap")
    expect_equal(usage, console.command("heap bogus"), "heap bogus")
    expect_equal("", console.command("heap report mark"), "heap report mark")
    report = "\n\n\tMemory Report: N/A.\n"
    expect_equal(report, console.command("heap report"), "heap report")
    expect_equal(report, console.command("heap report full"), "heap report full")
    expect_equal("", console.command("heap report bogus"), "heap report with another word")


def check_lists(console):
    expect_equal("0. PACKET_SOCKET\n", console.command("stats"), "stats")
    out = console.command("params")
    expect(out.startswith("0. GLOBAL\n") and "\n7. TELNET\n" in out, "params: %r" % out)
    # A set's values: the global trace level is the GLOBAL set's debug_level.
    out = console.command("params GLOBAL")
    expect(re.search(r"debug_level\D+3\b", out), "params GLOBAL: %r" % out)


def check_delay(admin):
    """delay sleeps the whole program, whole seconds only."""
    _, short = timed(admin, "delay 500")
    _, long = timed(admin, "delay 2500", timeout=20)
    expect(long >= 1.9, "delay 2500 took %.2f s" % long)
    expect(short < long - 1.0, "delay 500 took %.2f s, delay 2500 %.2f s" % (short, long))
    expect_equal("", admin.command("delay 0"), "delay 0")
    expect_equal("", admin.command("delay"), "delay without a number")


def check_laninfo(stack, console):
    usage = "Usage: laninfo [<address> <netmask>]\n"
    for line in ("laninfo 10.1.2.3", "laninfo 10.1.2 255.255.255.0", "laninfo a b",
                 "laninfo 10.1.2.3 255.255.255.0 x"):
        expect_equal(usage, console.command(line), line)
    expect_equal("Address: <unknown> (bad)\nNetmask: <unknown> (bad)\n",
                 console.command("laninfo"), "laninfo without a LAN group")
    expect_equal("", console.command("laninfo 10.1.2.3 255.255.0.0"), "laninfo set")
    expect_equal("Address: 10.1.2.3\nNetmask: 255.255.0.0\n", console.command("laninfo"),
                 "laninfo after set")
    text = read_text(stack.board.options)
    lan = re.search(r"(?ms)^\[LAN\]\n(.*?)(?=^\[|\Z)", text)
    eth = re.search(r"(?ms)^\[ETH0_1\]\n(.*?)(?=^\[|\Z)", text)
    expect(lan and eth, "no LAN or ETH0_1 group written:\n" + text)
    for group, keys in ((lan.group(1), {"lan_ip": "10.1.2.3", "lan_subnet_ip": "255.255.0.0",
                                        "lan_gw_ip": "0.0.0.0"}),
                        (eth.group(1), {"address": "10.1.2.3", "netmask": "255.255.0.0",
                                        "gateway": "0.0.0.0"})):
        found = dict(re.findall(r"(?m)^\s*(\w+)\s*=\s*(\S+)", group))
        for key, value in keys.items():
            expect(found.get(key) == value, "%s = %r in:\n%s" % (key, found.get(key), text))


def check_options(stack, console):
    usage = ("Usage:\tshow [<group>] [<key>]     - display entries\n"
             "\tshowgroups                 - display group names\n")
    for line in ("options", "options bogus", "options set CONSOLE", "options del",
                 "options copy /sorvik.opt", "options copy /a /b /c"):
        expect_equal(usage, console.command(line), line)
    groups = console.command("options showgroups")
    for group in ("[CONSOLE]\n", "[OPTIONS_FILE]\n", "[TX]\n", "[cause_problems]\n"):
        expect(group in groups, "%s not in %r" % (group, groups))
    port = stack.board.port
    expect_equal("[CONSOLE]\n\tlisten_port = %d\n\n" % port,
                 console.command("options show CONSOLE"), "options show CONSOLE")
    # The keys whose names occur in the text given.
    expect_equal("[CONSOLE]\n\tlisten_port = %d\n\n" % port,
                 console.command("options show CONSOLE the_listen_port_key"), "key filter")
    expect_equal("[CONSOLE]\n\n", console.command("options show CONSOLE listen"),
                 "a text that holds no key name")
    expect_equal("Requested info not found!\n", console.command("options show NO_SUCH_GROUP"),
                 "a missing group")
    expect("[CONSOLE]" in console.command("options show"), "options show")
    # The registered instances are read only.
    expect_equal("Options set command not allowed\n",
                 console.command("options set CONSOLE listen_port 1"), "options set")
    expect_equal("Options del command not allowed\n", console.command("options del CONSOLE"),
                 "options del")
    expect("listen_port = %d" % port in read_text(stack.board.options), "set or del took effect")
    out = console.command("options list")
    expect(out.startswith("/etc/corvane/sorvik\n ") and "\nsorvik.opt\n" in out, out)
    out = console.command("options list /sorvik.opt")
    expect(out.startswith("/etc/corvane/sorvik/sorvik.opt\n") and "listen_port = %d" % port in out,
           "options list of the file: %r" % out[:300])
    expect_equal("Unable to open file\n", console.command("options list /no-such.opt"),
                 "list of a missing file")
    expect_equal("Unable to open file\n", console.command("options list /../../../etc/passwd"),
                 "list outside the directory")
    expect_equal("Successfully copied file", console.command("options copy /sorvik.opt /copy.opt"),
                 "copy")
    expect_equal(read_text(stack.board.options),
                 read_text(stack.board.path("etc/corvane/sorvik/copy.opt")), "the copy")
    expect_equal("Error copying file\n", console.command("options copy /none.opt /b.opt"),
                 "copy of a missing file")
    expect_equal("SorvikStackMgr: options read from disk successfully\n",
                 console.command("options reload"), "options reload")
    expect_equal("SorvikStackMgr: options written to disk successfully\n"
                 "You must reset for the changes to take effect\n",
                 console.command("options flash"), "options flash")


def case_builtins(binary, source_dir):
    def body(stack):
        admin = stack.login()
        user = stack.login(USER)
        check_trace_level(admin)
        check_version(admin)
        check_echo_and_mute(stack, admin, user)
        check_console_control(admin, user)
        expect_match(r"System Time: " + WALL_STAMP + r"\n", admin.command("sys_time"), "sys_time")
        check_laninfo(stack, admin)
        check_options(stack, admin)
        # The debug-only commands.
        for line in ("eloop", "profiling on", "tick", "mem", "heap report", "params", "delay 1",
                     "extras"):
            expect_equal(NOT_ACCESSIBLE, admin.command(line), line + " outside debug mode")
        admin.command("start_debug_mode")
        check_event_loop(admin)
        # The extras options: the same command, read only.
        expect(admin.command("extras").startswith("Usage:\tshow [<group>]"), "extras")
        expect_equal("Options del command not allowed\n", admin.command("extras del CONSOLE"),
                     "extras del")
        check_profiling(admin)
        check_time(admin)
        check_buffers(admin)
        check_lists(admin)
        check_delay(admin)
        # The user's level has none of the admin's commands.
        for line in ("console list", "tlev", "pcmd"):
            expect(user.command(line).startswith("Unknown Command"), line + " as user")
        # TERMINATE ends the program as SIGTERM does.
        admin.send_line("TERMINATE")
        expect_equal(0, stack.program.wait(timeout=30), "the exit status after TERMINATE")
        admin.wait_closed(timeout=10)

    run_stack(binary, source_dir, body)


PERIODIC_USAGE = "pcmd dump|clear|del [id]| [n mesc] command"


def periodic_runs(console, words, start):
    """The (tick, output) of every run of the periodic command of those words seen since the
    text position start."""
    pattern = (r"\n\n\[(\d\d):(\d\d):(\d\d):(\d{3})\] %s \n(.*?)(?=\n\n\[|\n\[RMT|\Z)"
               % re.escape(words))
    runs = []
    for m in re.finditer(pattern, console.text()[start:], re.S):
        h, mi, s, ms = (int(g) for g in m.group(1, 2, 3, 4))
        runs.append((((h * 60 + mi) * 60 + s) * 1000 + ms, m.group(5)))
    return runs


def wait_runs(console, words, start, count, timeout):
    deadline = time.monotonic() + timeout
    while len(periodic_runs(console, words, start)) < count:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError("fewer than %d runs of %r:\n%s"
                                 % (count, words, console.text()[start:]))
        try:
            console.read_until(r"\n\n" + TICK_STAMP + re.escape(words) + " \n.*\n",
                               timeout=left, start=len(console.text()) - 1)
        except AssertionError:
            pass
    return periodic_runs(console, words, start)


def case_periodic(binary, source_dir):
    def body(stack):
        console = stack.login()
        other = stack.login()
        for line in ("pcmd", "pcmd bogus", "pcmd del", "pcmd del x", "pcmd del 1 2"):
            expect_equal(PERIODIC_USAGE, console.command(line), line)
        expect_equal("", console.command("pcmd dump"), "dump of none")
        start = len(console.text())
        expect_equal('0 : "sys_time " every 1000 msec\n', console.command("pcmd 1000 sys_time"),
                     "the first periodic command")
        expect_equal('1 : "sn " every 0 msec\n', console.command("pcmd 0 sn"), "period 0")
        runs = wait_runs(console, "sys_time", start, 4, timeout=30)
        # Runs a period apart, each with the command's own output.
        for _, out in runs:
            expect_match(r"System Time: " + WALL_STAMP, out.rstrip("\n"), "run output")
        ticks = [tick for tick, _ in runs]
        gaps = [b - a for a, b in zip(ticks, ticks[1:])]
        expect(all(gap >= 900 for gap in gaps) and sum(gaps) / len(gaps) < 2500,
               "gaps between the runs: %r" % gaps)
        # Only this session runs them.
        expect("sys_time \n" not in other.text(), "another session ran the command")
        # The period-0 command is listed but never runs.
        expect(not periodic_runs(console, "sn", start), "the period-0 command ran")
        expect_equal('0 : "sys_time " every 1000 msec\n1 : "sn " every 0 msec\n',
                     console.command("pcmd dump"), "dump")
        expect_equal("", console.command("pcmd del 7"), "del of an id that does not exist")
        expect_equal("", console.command("pcmd del 0"), "del 0")
        expect_equal('1 : "sn " every 0 msec\n', console.command("pcmd dump"), "dump after del")
        # No run after the delete has been answered.
        after = len(console.text())
        console.command("pcmd 1000 mem")
        # A debug-only command is checked against the level at every run.
        runs = wait_runs(console, "mem", after, 2, timeout=30)
        for _, out in runs:
            expect_equal(NOT_ACCESSIBLE.rstrip("\n"), out.rstrip("\n"), "mem outside debug mode")
        expect(not periodic_runs(console, "sys_time", after), "a deleted command ran")
        console.command("start_debug_mode")
        debug = len(console.text())
        runs = wait_runs(console, "mem", debug, 2, timeout=30)
        expect(runs[-1][1].startswith("MssgBuf's Remaining: "), "mem in debug mode: %r" % runs)
        expect_equal("", console.command("pcmd clear"), "clear")
        expect_equal("", console.command("pcmd dump"), "dump after clear")
        cleared = len(console.text())
        # Ids keep growing after a clear.
        expect_equal('3 : "tick " every 400 msec\n', console.command("pcmd 400 tick"),
                     "the id after a clear")
        runs = wait_runs(console, "tick", cleared, 2, timeout=30)
        expect(re.match(r"Time Tick: \(\d+\)", runs[-1][1]), "tick run: %r" % runs)
        expect(not periodic_runs(console, "mem", len(console.text())), "mem after the clear")
        # The commands end with their session; the program carries on.
        console.close()
        stack.consoles.remove(console)
        expect_equal("Serial Number: 41234\n\r", other.command("sn"), "after the session ended")
        expect(stack.program.proc.poll() is None, "the program ended")

    run_stack(binary, source_dir, body)


def write_program(path, text):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + text)
    os.chmod(path, 0o755)


def case_shell(binary, source_dir):
    def body(stack):
        board = stack.board
        ping = board.path("bin/ping")
        ifconfig = board.path("sbin/ifconfig")
        traceroute = board.path("usr/bin/traceroute")
        gate = board.path("tmp/gate")
        console = stack.login()
        other = stack.login()
        expect_equal("Usage: ping <address>\n", console.command("ping x"), "ping usage")
        expect_equal("Usage: ping <address>\n", console.command("ping 1.2.3.4 5"), "ping usage")
        expect_equal("Usage: traceroute <host>\n", console.command("traceroute"),
                     "traceroute usage")

        # Standard output and error, in pieces larger than one read, then the exit code.
        lines = "".join("line %04d of the program's output\n" % i for i in range(200))
        write_program(ping, 'echo "args: $*"\ni=0\nwhile [ $i -lt 200 ]; do\n'
                            '  printf "line %04d of the program\'s output\\n" $i\n'
                            '  i=$((i+1))\ndone\necho "to stderr" >&2\nexit 3\n')
        start = len(console.text())
        expect_equal("", console.command("ping 10.0.0.9"), "ping starts")
        console.read_until(r"Shell command exited with code 3\n", timeout=20, start=start)
        out = console.text()[start:]
        expect("args: -c 4 10.0.0.9\n" in out, "ping's words: %r" % out[:200])
        expect(lines in out and "to stderr\n" in out, "ping's output: %r" % out)

        # The console answers while the program runs; the output goes to its own session.
        write_program(ifconfig, 'echo "first half $*"\nwhile [ ! -e %s ]; do sleep 0.05; done\n'
                                'echo "second half"\n' % gate)
        start = len(console.text())
        console.command("ifconfig eth0")
        console.read_until(r"first half eth0\n", timeout=20, start=start)
        expect_equal("Serial Number: 41234\n\r", console.command("sn"), "sn while it runs")
        expect_equal("Serial Number: 41234\n\r", other.command("sn"), "another session meanwhile")
        open(gate, "w").close()
        console.read_until(r"second half\n", timeout=20, start=start)
        expect("first half" not in other.text(), "the output reached another session")
        # Exit code 0 is not reported.
        console.command("sn")
        expect("exited with code" not in console.text()[start:], console.text()[start:])

        # A program killed by a signal.
        write_program(traceroute, "echo tracing $1\nkill -9 $$\n")
        start = len(console.text())
        console.command("traceroute 10.0.0.9")
        console.read_until(r"tracing 10\.0\.0\.9\n(.*\n)?Shell Failed: killed by signal 9\n",
                           timeout=20, start=start)

        # A program that cannot run: its child says so and ends with status 1.
        os.remove(ping)
        start = len(console.text())
        console.command("ping 10.0.0.9")
        console.read_until(r'Failed to exec "[^"\n]*/bin/ping": No such file or directory\n'
                           r"(.*\n)?Shell command exited with code 1\n", timeout=20, start=start)
        expect(stack.program.proc.poll() is None, "the program ended")

    run_stack(binary, source_dir, body)


def openssl(*args, cwd=None):
    subprocess.run(["openssl"] + list(args), check=True, cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def store_text(pem):
    """A certificate store of the program holding one PEM text."""
    return b"==0010==\n\n1\n1\n%d\n" % len(pem) + pem


CRL_CONFIG = """[ca]
default_ca = authority
[authority]
database = index.txt
crlnumber = crlnumber
default_md = sha1
default_crl_days = 30
"""


def lay_credentials(source_dir, board, did):
    """The unit's key and certificate from a hub authority (tools/hub-authority), an
    intermediate certificate that authority issued, and the authority's revocation list."""
    subprocess.run([os.path.join(source_dir, "tools", "hub-authority"), board.dir, str(did)],
                   check=True, stdout=subprocess.DEVNULL)
    ca = board.path("var/sim/hub-ca")
    certs = board.path("etc/corvane/certs")
    work = tempfile.mkdtemp(prefix="sorvik-credentials-")
    try:
        with open(os.path.join(work, "crl.cnf"), "w") as f:
            f.write(CRL_CONFIG)
        open(os.path.join(work, "index.txt"), "w").close()
        with open(os.path.join(work, "crlnumber"), "w") as f:
            f.write("01\n")
        openssl("genrsa", "-traditional", "-out", "mid.key", "2048", cwd=work)
        openssl("req", "-new", "-key", "mid.key", "-subj", "/CN=sorvik intermediate CA",
                "-out", "mid.csr", cwd=work)
        openssl("x509", "-req", "-in", "mid.csr", "-CA", os.path.join(ca, "ca_local_cert"),
                "-CAkey", os.path.join(ca, "ca_private_key"), "-set_serial", "11", "-days",
                "3650", "-sha1", "-out", "mid.pem", cwd=work)
        openssl("ca", "-config", "crl.cnf", "-gencrl", "-keyfile",
                os.path.join(ca, "ca_private_key"), "-cert", os.path.join(ca, "ca_local_cert"),
                "-out", "crl.pem", cwd=work)
        for source, store in (("mid.pem", "x509_untrusted_cert.txt"), ("crl.pem", "x509_crl.txt")):
            with open(os.path.join(work, source), "rb") as f:
                text = f.read()
            with open(os.path.join(certs, store), "wb") as f:
                f.write(store_text(text))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_uptime(stack, console):
    begin = time.monotonic()
    out = console.command("uptime")
    with open("/proc/uptime") as f:
        host = float(f.read().split()[0])
    m = expect_match(r"System Uptime: (?:(\d+) days )?(?:(\d+) hrs )?(?:(\d+) mins )?"
                     r"(\d+\.\d\d) secs\nApplication Uptime: (?:(\d+) days )?(?:(\d+) hrs )?"
                     r"(?:(\d+) mins )?(\d+\.\d\d) secs\n", out, "uptime")
    parts = [float(g or 0) for g in m.groups()]
    system = parts[0] * 86400 + parts[1] * 3600 + parts[2] * 60 + parts[3]
    application = parts[4] * 86400 + parts[5] * 3600 + parts[6] * 60 + parts[7]
    expect(abs(host - system) < 5, "system uptime %.2f, the host's %.2f" % (system, host))
    expect(0 <= application <= stack.started_for() + 1, "application uptime %.2f after %.2f s"
           % (application, stack.started_for()))
    expect(time.monotonic() - begin < 10, "uptime took long")


def case_services(binary, source_dir):
    def body(stack):
        console = stack.login()
        did = int(re.search(r"DID:\s+(\d+)", console.command("DID")).group(1))
        check_uptime(stack, console)
        # The interface counters of the LAN port the test made.
        out = console.command("eth")
        expect(re.search(r"(?m)^ixp1\tRX Bytes: \d+ Packets: \d+ Errors: 0 Drops: 0\n"
                         r"\tRX FIFO: 0 Frame: 0 Compressed: 0 Multicast: \d+\n\n"
                         r"\tTX Bytes: \d+ Packets: \d+ Errors: 0 Drops: 0\n", out), out)
        draws = set()
        for _ in range(4):
            draws.add(expect_match(r"\d+ \d+ \d+ \d+\n", console.command("random"), "random"))
        draws = {m.group(0) for m in draws}
        expect(len(draws) > 1, "the same four bytes every time: %r" % draws)

        # The remote's own features map: empty (no part of the remote announces a feature);
        # a bounce is a change, which its sequence number counts.
        def features_sn():
            out = console.command("dfoe features dump")
            return int(expect_match(r"this:    DFOE slave controller\nParent:\nChildren:\n"
                                    r"SN:  (\d+)\n\n", out, "features dump").group(1))
        sn = features_sn()
        for word in ("enable", "disable"):
            expect_equal("Features not in the features map\n",
                         console.command("dfoe features %s 1,2,3" % word), word)
        expect_equal(sn, features_sn(), "the sequence number after refused changes")
        console.command("dfoe bounce")
        expect_equal((sn + 1) % 2 ** 32, features_sn(), "the sequence number after a bounce")

        # A remote takes no time stamp from its UDP query responder: the package query behind
        # one is answered, and the clock was not set.
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sender.settimeout(10)
        address = responder_address(stack.board)
        sender.sendto(time_message(int(time.time()) + 5 * 86400), address)
        # Padded: without a management session the unit sends no more bytes than it got.
        sender.sendto(struct.pack(">I", 915) + bytes(1020), address)
        report = sender.recv(4096)
        expect(struct.unpack(">I", report[:4])[0] == 914, "not a package report: %r" % report[:8])
        expect(not [c for c in stack.board.calls() if c.startswith("settimeofday")],
               "the remote set its clock: %r" % stack.board.calls())
        sender.close()

        # This model's lock keeps its state in two hidden files, behind a password.
        expect_equal("Usage:\t status | lock <netkey> <password> | unlock <password>\n",
                     console.command("rmtlock lock net-key"), "lock usage")
        expect_equal("Remote lock is engaged. Keep the password word.\n",
                     console.command("rmtlock lock net-key pass-word"), "lock")
        expect_equal("Remote lock is engaged.\n", console.command("rmtlock status"), "status")
        expect_equal("Disengaging remote lock failed: Invalid password.\n",
                     console.command("rmtlock unlock other"), "unlock with another password")
        expect_equal("Disengaging remote lock succeeded.\n",
                     console.command("rmtlock unlock pass-word"), "unlock")
        expect_equal(NOT_ENGAGED, console.command("rmtlock status"), "status after unlock")

        lay_credentials(source_dir, stack.board, did)
        stack.restart()
        console = stack.login()
        certs = stack.board.path("etc/corvane/certs")
        log = stack.program.output()
        for fault in ("no TRUSTED cert", "Failed loading", "Failed to load CRL",
                      "Failed to untrusted"):
            expect(fault not in log, "%r at the start:\n%s" % (fault, log))
        out = console.command("x509 list certs")
        expect(out.startswith('local cert generated by CA "":\n  Subject:DID_%d, Issuer:sorvik '
                              'hub network CA\n' % did), out)
        expect_equal("Subject:DID_%d, Issuer:sorvik hub network CA\n"
                     "Subject:sorvik hub network CA, Issuer:sorvik hub network CA\n\n" % did,
                     console.command("x509 list chain"), "the chain to the trusted authority")
        for line, answer in (("x509", "Usage: x509 < list | clear | key_gen | csr >\n\n"),
                             ("x509 list", "Usage: x509 list < certs [-v: verbose] | crl | "
                                           "chain >\n\n"),
                             ("x509 clear", "Usage: x509 clear < trusted | untrusted | crl >\n\n"),
                             ("x509 csr", "Usage: x509 csr < print | save >\n\n")):
            expect_equal(answer, console.command(line), line)
        out = console.command("x509 csr print")
        expect(out.startswith("-----BEGIN CERTIFICATE REQUEST-----\n")
               and out.endswith("-----END CERTIFICATE REQUEST-----\n"), out)
        request = subprocess.run(["openssl", "req", "-noout", "-subject", "-verify"], input=out,
                                 capture_output=True, text=True)
        expect(request.returncode == 0 and "CN = DID_%d" % did in request.stdout,
               "the request: %s%s" % (request.stdout, request.stderr))
        # The revocation list goes; the trust sets are loaded again without it.
        console.command("x509 clear crl")
        expect("BEGIN X509 CRL" not in read_text(os.path.join(certs, "x509_crl.txt")),
               "the list is still stored")
        expect_equal("CRL not set\n\n\n", console.command("x509 list crl"), "crl after clear")
        expect(os.path.exists(os.path.join(certs, "x509_untrusted_cert.txt")),
               "the intermediate went with the list")
        expect_equal("1: SecureStorage\n2: SorvikKeyrollMgr\n3: SecureStorage\n4: Remote stack\n"
                     "5: CaHandler\n", console.command("zeroize"), "zeroize list")
        expect_equal("No zeroize entry named bogus\n", console.command("zeroize bogus"),
                     "zeroize of no entry")
        expect_equal("Zeroizing CaHandler\n\tzerozing RSA key...\n\tzerozing local cert...\n"
                     "\tzerozing trusted cert...\n\tzerozing untrusted cert...\n"
                     "\tzerozing CRL...\n", console.command("zeroize CaHandler"), "zeroize")
        expect_equal([], os.listdir(certs), "the stores after zeroize")
        # The wiped objects stay, without their names.
        out = console.command("x509 list certs")
        expect("DID_" not in out and "hub network CA" not in out, out)
        expect("Subject:, Issuer:" in console.command("x509 list chain"), "the wiped chain")

    run_stack(binary, source_dir, body)


def time_message(seconds):
    """The responder's time message outside FIPS mode: header 53 (version 0) and the signed
    64-bit seconds."""
    return struct.pack(">Iq", 53, seconds)


def responder_address(board):
    m = re.search(r"(?ms)^\[UDP_MNC\]\n.*?^listen_sockaddr = INET;([\d.]+);(\d+)$",
                  read_text(board.options))
    expect(m, "no UDP_MNC address in the board's options")
    return m.group(1), int(m.group(2))


CSP_REFUSAL = ("CSP not enabled\nPlease run the command \"csp enable\" if you wish to allow the "
               "display and editing of critical security parameters\n")


def case_fips(binary, source_dir):
    def body(stack):
        for line in ("startup ok sig: 0 /pkg/sorvik-sim/version",
                     "startup ok sig: 0 /pkg/sim-bsp/startup_manifest.xml", "KAT succeeded",
                     "FIPS mode initialization completed with no errors"):
            stack.program.wait_output(line, timeout=60)
        console = stack.login()
        expect_equal("sorvik %s\nFIPS mode on\n" % ".".join(program_version()),
                     console.command("status"), "status")
        for line in ("csp", "csp bogus"):
            expect_equal("Usage: enable|disable|status\n", console.command(line), line)
        expect_equal("CSP not enabled\n", console.command("csp status"), "csp status")
        level = console.command("tlev")
        # The two highest trace levels, the LAN address and the options are behind the window.
        for line in ("tlev 4", "tlev 5", "laninfo", "options show", "rmtlock status"):
            expect_equal(CSP_REFUSAL, console.command(line), line + " without the window")
        expect_equal(level, console.command("tlev"), "the level after the refusal")
        expect_equal("Changed global trace level to 2\n", console.command("tlev 2"),
                     "a lower level needs no window")
        expect_equal("CSP enabled\n", console.command("csp enable"), "csp enable")
        expect_match(r"CSP enabled \[1[45]:\d\d left\]\n", console.command("csp status"),
                     "csp status")
        expect_equal("Changed global trace level to 4\n", console.command("tlev 4"), "tlev 4")
        expect(console.command("options show CONSOLE").startswith("[CONSOLE]\n"), "options show")
        # The window is the session's own.
        other = stack.login()
        expect_equal(CSP_REFUSAL, other.command("tlev 5"), "another session's tlev 5")
        expect_equal("Changed global trace level to 3\n", console.command("tlev 3"), "tlev 3")
        expect_equal("CSP disabled\n", console.command("csp disable"), "csp disable")
        expect_equal("CSP not enabled\n", console.command("csp status"), "csp status after")
        expect_equal(CSP_REFUSAL, console.command("tlev 4"), "tlev 4 after the window")
        # ifconfig shows, never changes, in FIPS mode.
        write_program(stack.board.path("sbin/ifconfig"), 'echo "ifconfig $*"\n')
        start = len(console.text())
        out = console.command("ifconfig eth0 down")
        expect(out.startswith("ifconfig is read only\n"), out)
        # The program runs without the words that would change the interface.
        console.read_until(r"(\n|> )ifconfig \n", start=start)
        expect(console.text()[start:].count("ifconfig eth0") == 1, console.text()[start:])

    run_stack(binary, source_dir, body, model=104)


LOCK_USAGE = ("Usage:\t status | engage <netkey> | verify <netkey> | disengage <confirmation "
              "word> | burn\n")
NOT_ENGAGED = "Remote lock is NOT engaged. This remote is free to join any network.\n"
ALPHABET = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
LOCK_KEY = "5c" * 32


def master_code(did):
    """The DID's master unlock code under LOCK_KEY: radix-64 of the first 6 bytes of
    HMAC-SHA-256 (key, "unlock" || DID)."""
    mac = hmac.new(bytes.fromhex(LOCK_KEY), b"unlock" + did.to_bytes(4, "big"),
                   hashlib.sha256).digest()
    value = int.from_bytes(mac[:6], "big")
    return "".join(ALPHABET[(value >> (6 * (7 - i))) & 63] for i in range(8))


def verify(console, key):
    """The answer of "rmtlock verify" after the lock's two diagnostic lines, which give the
    lengths of the keys and never the keys."""
    out = console.command("rmtlock verify " + key)
    lines = out.splitlines(True)
    while lines and lines[0].startswith("RmtLock::VerifyNetKey: "):
        expect(re.fullmatch(r"RmtLock::VerifyNetKey: (stored|offered) key length \d+\n",
                            lines[0]), "diagnostic line %r" % lines[0])
        lines.pop(0)
    return "".join(lines)


def engage(console, key):
    out = console.command("rmtlock engage " + key)
    word = expect_match(r"The confirmation word is: (\S{8})\nPlease type:\n"
                        r"rmtlock engage <netkey> <confirmation word>\nto confirm\.\n"
                        r"WARNING: .*\nYou have 60 seconds to confirm it\.\n",
                        out, "engage").group(1)
    return word


def case_rmtlock(binary, source_dir):
    def body(stack):
        board = stack.board
        eeprom = board.path("dev/spi_eeprom")
        blank = bytes(32)
        expect_equal(blank, open(eeprom, "rb").read(), "the EEPROM at the start")
        console = stack.login()
        did = int(re.search(r"DID:\s+(\d+)", console.command("DID")).group(1))
        for line in ("rmtlock", "rmtlock bogus"):
            expect_equal(LOCK_USAGE, console.command(line), line)
        expect_equal(NOT_ENGAGED, console.command("rmtlock status"), "status")
        expect_equal("Usage:\t rmtlock verify <netkey>\n", console.command("rmtlock verify"),
                     "verify usage")
        expect_equal("Usage:\t rmtlock engage <netkey>\n", console.command("rmtlock engage"),
                     "engage usage")

        # A wrong confirmation ends the dialogue; nothing is written.
        word = engage(console, "net-key-1")
        expect_equal("Usage: To confirm:\nrmtlock engage <netkey> <confirmation word>\n",
                     console.command("rmtlock engage net-key-1"), "confirmation usage")
        expect_equal("Confirmation does NOT match. Engagement failed.\n",
                     console.command("rmtlock engage net-key-2 " + word), "another key")
        expect_equal(blank, open(eeprom, "rb").read(), "the EEPROM after a failed engage")
        expect_equal(NOT_ENGAGED, console.command("rmtlock status"), "status")

        word = engage(console, "net-key-1")
        expect_equal("Remote lock is engaged. Keep the confirmation word.\n",
                     console.command("rmtlock engage net-key-1 " + word), "engage")
        record = open(eeprom, "rb").read()
        expect(len(record) == 32 and record[:28] != blank[:28] and record[28:] == bytes(4),
               "the EEPROM record: %s" % record.hex())
        expect(b"net-key-1" not in record and word.encode() not in record, "a secret stored")
        expect_equal("Remote lock is engaged.\n", console.command("rmtlock status"), "status")
        out = console.command("rmtlock engage net-key-3")
        word2 = re.search(r"confirmation word is: (\S+)", out).group(1)
        expect_equal("Engaging remote lock failed. Remote lock is already engaged.\n",
                     console.command("rmtlock engage net-key-3 " + word2), "second engage")
        expect_equal("The netkey set on this remote matches net-key-1. The remote can join "
                     "this network.\n", verify(console, "net-key-1"), "verify")
        expect_equal("The netkey is NOT correct.\n", verify(console, "other"),
                     "verify of another key")
        expect_equal("You cannot try again immediately. Please wait for 60 seconds.\n",
                     verify(console, "net-key-1"), "verify back-off")
        expect_equal("Disengaging remote lock failed: Confirmation word is not correct.\n",
                     console.command("rmtlock disengage wrongwrd"), "a wrong word")
        expect_equal("You cannot try again immediately. Please wait for 60 seconds.\n",
                     console.command("rmtlock disengage " + word), "disengage back-off")
        expect_equal(record, open(eeprom, "rb").read(), "the record after a failed disengage")

        # The lock is in the EEPROM; the back-off was in memory.
        stack.restart()
        console = stack.login()
        expect_equal("Remote lock is engaged.\n", console.command("rmtlock status"),
                     "status after a restart")
        expect_equal("The netkey set on this remote matches net-key-1. The remote can join "
                     "this network.\n", verify(console, "net-key-1"), "verify after a restart")
        expect_equal("Disengaging remote lock succeeded.\n",
                     console.command("rmtlock disengage " + word), "disengage")
        expect_equal(blank, open(eeprom, "rb").read(), "the EEPROM after disengage")
        expect_equal(NOT_ENGAGED, console.command("rmtlock status"), "status")

        # The master unlock code opens a lock whose word is lost.
        with open(board.path("etc/corvane/remote_lock_key"), "w") as f:
            f.write(LOCK_KEY + "\n")
        os.chmod(board.path("etc/corvane/remote_lock_key"), 0o600)
        word = engage(console, "net-key-4")
        console.command("rmtlock engage net-key-4 " + word)
        expect_equal("Disengaging remote lock succeeded.\n",
                     console.command("rmtlock disengage " + master_code(did)), "master code")
        expect_equal(blank, open(eeprom, "rb").read(), "the EEPROM after the master code")
        expect_equal("Disengaging remote lock failed: Remote lock has NOT been engaged.\n",
                     console.command("rmtlock disengage " + master_code(did)),
                     "disengage of no lock")

        # Burning: only an engaged lock, only with its confirmation word.
        expect(console.command("rmtlock burn").startswith("Please type:\nrmtlock burn "
                                                          "<confirmation word>\nto confirm.\n"),
               "burn")
        expect_equal("To confirm:\nrmtlock burn <confirmation word>\n",
                     console.command("rmtlock burn"), "burn confirmation usage")
        # No lock: no word matches the blank record's check; the burn stays pending.
        expect_equal("Locking remote failed. Confirmation word does NOT match.\n",
                     console.command("rmtlock burn anything"), "burn of no lock")
        word = engage(console, "net-key-5")
        console.command("rmtlock engage net-key-5 " + word)
        console.command("rmtlock burn")
        expect_equal("Locking remote failed. Confirmation word does NOT match.\n",
                     console.command("rmtlock burn " + master_code(did)), "burn with the master")
        lock = board.path("proc/board_info/eeprom1/lock")
        expect(not os.path.exists(lock), "burned without the word")
        expect_equal("Locking remote succeeded.\n", console.command("rmtlock burn " + word),
                     "burn")
        expect_equal(b"lock\0", open(lock, "rb").read(), "what the burn wrote")
        # The board's kernel now reports the EEPROM locked.
        with open(board.path("proc/board_info/eeprom1/status"), "w") as f:
            f.write("locked\n")
        expect_equal("Remote lock is permanently engaged.\n", console.command("rmtlock status"),
                     "status after the burn")
        console.command("rmtlock burn")
        expect_equal("Locking remote failed. Remote lock has been BURNED before.\n",
                     console.command("rmtlock burn " + word), "a second burn")

        # Below admin there is no rmtlock.
        user = stack.login(USER)
        expect(user.command("rmtlock status").startswith("Unknown Command"), "rmtlock as user")
        # The program ends cleanly with the lock's state in the EEPROM.
        console.send_line("TERMINATE")
        expect_equal(0, stack.program.wait(timeout=30), "the exit status after TERMINATE")
        expect(open(eeprom, "rb").read()[:28] != blank[:28], "the lock went at the end")

    run_stack(binary, source_dir, body, model=146)


if __name__ == "__main__":
    sorvik, source, case = sys.argv[1:4]
    globals()["case_" + case](sorvik, source)
    print("%s: passed" % case)
