#!/usr/bin/env python3
"""The remote stacks on the simulated board: one scenario folder per return link (tdma, scpc)
with the board's options (remote.opt) and the lines the start-up must print (expected.log).
Checks the FPGA load words the board's script received, the console prompt, "remotestate",
and the remote's console commands.

A folder with a hub scenario (hub.scenario) instead runs the hub simulator's TDMA hub against
the board's hub socket: the remote hears of the demodulator's lock, is detected with the address
the hub assigned, joins the network, and leaves it when the hub falls silent.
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
import downstream  # noqa: E402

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


# The hub of tdma_hub/hub.scenario as hubsim plays it: the scenario's values and hubsim's
# defaults for those it leaves out (group 1, SI version 1, frame 1 of 3 timeslots, the
# acquisition carrier on frame 2; a TDMA timeslot of 2 Msym/s, 1125000 ticks, FEC 1, BPSK).
TDMA_HUB = {"did": 0x019CA112, "hdlc": 0x123, "vr": (100, 103, 100), "to": -5, "fo": 120,
            "po": 15, "acq_burst_offset": 3375000, "group": 1, "version": 1, "frame": 1,
            "timeslots": 3, "acq_frame": 2, "symbol_rate": 2000000, "duration": 1125000}


def check_tdma_downstream(capture):
    """Holds the TDMA hub's broadcasts that crossed to the remote to the independent reader
    (downstream.py): every one whole, with the scenario's values."""
    h = TDMA_HUB
    messages, others = downstream.decode_capture(capture)
    kinds = sorted({m["type"] for m in messages})
    print("tdma hub broadcasts: types %s, other packets %s" % (kinds, others))
    expect(kinds == [64, 222, 272, 273, 274], "types %s" % kinds)
    expect(not others, "other packets: %s" % others)
    tables = [m for m in messages if m["type"] in (272, 273, 274)]
    for m in tables:
        expect((m["network_id"], m["group"], m["table_version"]) == (0, h["group"], h["version"]), m)
    for m in (m for m in messages if m["type"] == 272):
        expect(m["ids"] == [h["frame"], h["acq_frame"]] and m["fixed"] == 0x80 and
               m["loop_byte"] == 0xE1 and m["trailer"] == 0, m)
    for m in (m for m in messages if m["type"] == 273):
        frames = {f["id"]: f for f in m["frames"]}
        expect(sorted(frames) == [h["frame"], h["acq_frame"]], m)
        expect(frames[h["frame"]]["timeslot_count"] == h["timeslots"] and
               frames[h["acq_frame"]]["timeslot_count"] == 1 and
               all(f["tc_top"] == 0x1F for f in m["frames"]), m)
        expect(frames[h["frame"]]["entries"][0][1] == h["timeslots"] - 1, m)
    for m in (m for m in messages if m["type"] == 274):
        expect(m["segment"] == 0 and m["last"] and m["end_word"] == 0, m)
        modes = {e["mode"]: e for e in m["entries"]}
        expect(sorted(modes) == [0, 1], m)  # a TDMA and an acquisition timeslot
        for e in m["entries"]:
            expect(e["symbol_rate"] == h["symbol_rate"] and
                   e["timeslot_duration"] == h["duration"] and e["fec"] == 1 and
                   e["modulation"] == 0 and e["pilot_top"] == 15, e)
        expect(modes[1]["burst_offset"] == h["acq_burst_offset"], m)
    for m in (m for m in messages if m["type"] == 64):
        expect(m["network_id"] == h["group"] and m["reference_inroute"] == h["frame"], m)
    plans = [m for m in messages if m["type"] == 222]
    for m in plans:
        expect(m["si_versions"] == (h["version"],) * 3 and m["superframe"] == h["group"] and
               m["frame"] == h["frame"] and (m["start"], m["end"]) == (0, h["timeslots"] - 1), m)
        expect([(u["id"], u["po"], u["nc"], u["to"], u["fo"]) for u in m["ucp"]] ==
               [(h["hdlc"], h["po"], 0, h["to"], h["fo"])], m)
        if "hdlc_map" in m:
            expect(m["hdlc_map"] == (h["did"], h["hdlc"]) + h["vr"], m)
    joining = [m for m in plans if "hdlc_map" in m]
    owned = [m for m in plans if m["slots"] == [h["vr"][2]] * h["timeslots"]]
    expect(joining and owned, "no acquiring plan or no plan of the remote's slots")
    sequences = [m["sequence"] for m in plans]
    expect(all(b == (a + 1) & 0xFFFF for a, b in zip(sequences, sequences[1:])), sequences[:20])


def stop_hub(hub, program, board):
    """Ends the hub simulator (when started) and the program, and removes the board."""
    if hub:
        hub.stdin.close()
        hub.kill()
        hub.wait()
    if program:
        program.stop()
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

        hub.stdin.write("silence\n")
        hub.stdin.flush()
        wait_state(console, "Waiting for Acquisition", 4)
        with open(capture) as f:
            check_tdma_downstream(f.read())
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
