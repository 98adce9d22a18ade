#!/usr/bin/env python3
"""The remote stacks on the simulated board: one scenario folder per return link (tdma, scpc)
with the board's options (remote.opt) and the lines the start-up must print (expected.log).
Checks the FPGA load words the board's script received, the console prompt, "remotestate",
and the remote's console commands.

A folder with a hub scenario (hub.scenario) instead runs the hub simulator's TDMA hub against
the board's hub socket: the remote hears of the demodulator's lock, is detected with the address
the hub assigned, joins the network, leaves it when the hub goes away, is acquired anew by a
hub that starts again, and leaves it when the hub falls silent; what crossed meanwhile is
read whole both ways (downstream.py, linkframes.py) with the scenario's values.
usage: test_remote.py SORVIK_BINARY SOURCE_DIR CASE [HUBSIM_BINARY]
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, HERE)
from sorvik_harness import ADMIN, Board, Program, lan_port, RawConsole  # noqa: E402
import hub_broadcasts  # noqa: E402
import satellite_line  # noqa: E402

LOAD_WORDS = "nomesh 0 0 0 0 ss_disable tx_ss_disable dvbs2 1 x "


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def read(case, name):
    with open(os.path.join(HERE, case, name)) as f:
        return f.read()


def check_tdma(console):
    expect(console.command("acq").startswith("Usage: acq {on|off|toggle} {hold_acq_burst}\n"),
           "acq usage")
    out = console.command("acq on hold_acq_burst")
    expect(out.startswith("Print Hold ACQ Burst is: ON"), out)
    console.command("start_debug_mode")
    out = console.command("rmtstat")
    expect(out.startswith("Printing Remote Status messages is ON\n"), out)
    out = console.command("rmtstat")
    expect(out.startswith("Printing Remote Status messages is OFF\n"), out)
    out = console.command("phy read 40")
    expect("Reg 40\tValue 0 0x0\n" in out, out)


def modem_state(console):
    state = console.command("remotestate")
    for line in state.splitlines():
        if line.startswith("  Modem State:"):
            return line.split(":", 1)[1].strip(), state
    raise AssertionError("no modem state in:\n" + state)


# The modem state of a remote out of the network, in the order it shows them: the receiver
# locks on the outroute a moment after start; then the return mode's next step.
LOCK_STATES = {"tdma": ("Waiting for RXer Lock", "Waiting for Acquisition"),
               "scpc": ("Waiting for RXer Lock", "Waiting for Authorization")}


def wait_state(console, wanted, timeout):
    deadline = time.monotonic() + timeout
    while True:
        shown, state = modem_state(console)
        if shown == wanted:
            return state
        if time.monotonic() > deadline:
            raise AssertionError("not %r within %s s:\n%s" % (wanted, timeout, state))
        time.sleep(0.1)


def stop_hub(hub, program, board):
    """Ends the hub simulator (when started) and the program, and removes the board."""
    if hub:
        hub.stdin.close()
        hub.kill()
        hub.wait()
    if program:
        program.stop()
    if board:
        board.remove()


def run_hub(sorvik, hubsim, source_dir, case):
    board = Board(source_dir)
    program = hub = None
    try:
        with open(board.options, "a") as f:
            f.write("\n" + read(case, "remote.opt"))
        lan_port(board)
        program = Program(sorvik, board)
        program.wait_listening(timeout=30)
        console = RawConsole(board.port)
        console.login(ADMIN)
        shown, state = modem_state(console)
        expect(shown in ("Waiting for RXer Lock", "Waiting for Acquisition"), state)
        # The demodulator locks on the board's outroute: the layer hears of it.
        wait_state(console, "Waiting for Acquisition", 10)
        backup = board.path("etc/corvane/sorvik/sorvik.opt.bak")
        expect(not os.path.exists(backup), "a backup before the network")

        capture = board.path("tmp/downstream.cap")
        hub = subprocess.Popen([hubsim, "--root", board.dir, "--wait", "10", "--tdma",
                                os.path.join(HERE, case, "hub.scenario"), "--capture", capture],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        state = wait_state(console, "Detected", 10)
        expect("  Assigned HDLC:    0x123\n" in state, state)
        expect("  Assigned UID:     0x64 - 0x67, 0x64\n" in state, state)
        log = program.output() + console.text()
        expect("HDLC Address Updated to 291, VR-ID: [100-103] [100]" in log, log)
        # The acquisition carrier's timing word and the receive chain's ground delay give the
        # frame start delay; the hub's timing correction (-5) moves it.
        state = wait_state(console, "In Network", 10)
        expect("  FSD:              3372143\n" in state, state)
        expect("  Assigned HDLC:    0x123\n" in state, state)
        expect(os.path.exists(backup), "no sorvik.opt.bak")
        # One hello (an event: the consoles are told), at the first correction after the
        # joining one.
        hello = "REMOTE HELLO (revision: "
        deadline = time.monotonic() + 5
        while hello not in console.text() and time.monotonic() < deadline:
            modem_state(console)
            time.sleep(0.1)
        time.sleep(0.5)
        modem_state(console)
        hellos = console.text().count(hello)
        expect(hellos == 1, "%d hellos in:\n%s" % (hellos, console.text()))

        # The hub goes away: the remote, hearing no timeplan, leaves the network; a hub that
        # starts again acquires it anew (it reports its phase from the start: acquiring, the
        # acquisition burst, in the network).
        stop_hub(hub, None, None)
        hub = None
        wait_state(console, "Waiting for Acquisition", 10)
        hub_log = board.path("var/log/hubsim-again.log")
        with open(hub_log, "w") as out:
            hub = subprocess.Popen([hubsim, "--root", board.dir, "--wait", "10", "--tdma",
                                    os.path.join(HERE, case, "hub.scenario")],
                                   stdin=subprocess.PIPE, stdout=out, text=True)
        wait_state(console, "In Network", 20)
        with open(hub_log) as f:
            lines = [l.split(" /")[0].strip() for l in f
                     if l.startswith(("tdma phase", "burst acq"))]
        expect(lines[:3] == ["tdma phase acquiring", "burst acq", "tdma phase in_network"],
               "the hub that started again: %r" % lines)

        hub.stdin.write("silence\n")
        hub.stdin.flush()
        wait_state(console, "Waiting for Acquisition", 4)
        with open(capture) as f:
            text = f.read()
        hub_broadcasts.check_tdma(text, os.path.join(HERE, case, "hub.scenario"))
        # No data end here: what the remote sent is the control plane's.
        satellite_line.check(text, "tdma", os.path.join(HERE, case, "hub.scenario"))
        print("%s remote: passed" % case)
    finally:
        stop_hub(hub, program, board)


def run(sorvik, source_dir, case):
    board = Board(source_dir)
    program = None
    try:
        with open(board.options, "a") as f:
            f.write("\n" + read(case, "remote.opt"))
        lan_port(board)
        program = Program(sorvik, board)
        program.wait_listening(timeout=30)
        console = RawConsole(board.port)
        console.login(ADMIN)
        # Read once right after login: the receiver may have locked already, else the lock
        # must follow.
        unlocked, locked = LOCK_STATES[case]
        shown, state = modem_state(console)
        expect(shown in (unlocked, locked), state)
        expect("\n[RMT:41234] admin@telnet:" in console.text(),
               "not the remote's console:\n" + console.text())
        log = program.output()
        for line in read(case, "expected.log").splitlines():
            expect(line + "\n" in log, "no %r in:\n%s" % (line, log))
        kind = "corvane_" + case
        loads = [c for c in board.calls() if c.startswith("load_fpgas_remote.sh")]
        expect(loads == ["load_fpgas_remote.sh " + LOAD_WORDS + kind], "load calls: %r" % loads)
        if case == "scpc":
            expect("/usr/sbin/load_fpgas_remote.sh" not in log, "SCPC printed its load line")
        expect("  Upstream Mode:    %s\n" % kind in state, state)
        if shown == unlocked:
            wait_state(console, locked, 10)
        if case == "tdma":
            check_tdma(console)
        print("%s remote: passed" % case)
    finally:
        if program:
            program.stop()
        board.remove()


if __name__ == "__main__":
    if os.path.exists(os.path.join(HERE, sys.argv[3], "hub.scenario")):
        run_hub(sys.argv[1], sys.argv[4], sys.argv[2], sys.argv[3])
    else:
        run(sys.argv[1], sys.argv[2], sys.argv[3])
