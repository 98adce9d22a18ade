#!/usr/bin/env python3
"""The board devices of a running TDMA remote, seen in the board's files: the remote of
tests/remote/tdma_hub joins the hub simulator's TDMA hub and leaves it when the hub falls
silent.

- /proc/fpga/hdlc/address holds the low 16 bits of the unit's serial number (the board's
  serial is given bits above 16 for it) from the start and while in the network (a DVB-S2
  remote keeps it when the hub assigns its link address);
- the local frequency control measures the board's oscillator on its FLL counters once the
  NCR has converged, and its report unmutes the transmitter;
- /proc/cpld/led/front/network holds 1 (on) steadily while the remote is in the network
  with its transmitter on, and goes out once the hub is silent and the remote is back
  waiting for acquisition.

usage: test_remote_devices.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
from sorvik_harness import ADMIN, Board, Program, lan_port, RawConsole, expect_equal, wait_for  # noqa: E402
from test_remote import expect, read, stop_hub, wait_state  # noqa: E402

CASE = "tdma_hub"
# Model 103 with a serial above 16 bits: its low 16 bits are the tdma_hub board's 41234.
SERIAL = 0x2A112
DID = (103 << 18) | SERIAL
LED = "proc/cpld/led/front/network"
HDLC = "proc/fpga/hdlc/address"
# From the first timeplan to the local frequency control's first report: the NCR window,
# the FLL gate and the timer's random first expiry, with room to spare.
LFC_SECONDS = 25


def contents(board, name):
    """The file's value; the program rewrites a register file in place, so an empty read
    (caught in the middle of a write) is read again."""
    deadline = time.monotonic() + 1
    while True:
        try:
            with open(board.path(name)) as f:
                text = f.read().strip()
        except OSError:
            return None
        if text or time.monotonic() > deadline:
            return text


def steady(board, name, value, seconds, console):
    """Whether the file holds value all through the next seconds (the network LED blinks
    with a period of two seconds while the remote is out of the network)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        shown = contents(board, name)
        if shown != value:
            return "%s is %r, not %r" % (name, shown, value)
        console.command("remotestate")  # keeps the session's events read
    return None


def main(sorvik, source_dir, hubsim):
    board = Board(source_dir)
    program = hub = None
    try:
        with open(board.path("proc/board_info/serial_number"), "w") as f:
            f.write("%d\n" % SERIAL)
        with open(board.options, "a") as f:
            f.write("\n" + read(CASE, "remote.opt") + "\n")
        scenario = board.path("tmp/hub.scenario")
        with open(scenario, "w") as f:
            for line in read(CASE, "hub.scenario").splitlines():
                f.write(("did = 0x%08X" % DID if line.startswith("did =") else line) + "\n")

        lan_port(board)
        program = Program(sorvik, board)
        program.wait_listening(timeout=30)
        console = RawConsole(board.port)
        console.login(ADMIN)
        low16 = str(SERIAL & 0xFFFF)
        wait_for(lambda: contents(board, HDLC) == low16, "the serial's low 16 bits in " + HDLC,
                 timeout=10)
        wait_state(console, "Waiting for Acquisition", 10)

        hub = subprocess.Popen([hubsim, "--root", board.dir, "--wait", "10", "--tdma", scenario],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        state = wait_state(console, "In Network", 20)
        expect("  Assigned HDLC:    0x123\n" in state, state)
        console.command("start_debug_mode")
        # The transmitter stays muted, and the LED off, until the local frequency control
        # reports the oscillator's error: a window of 5 ticks of 1 s for the NCR to converge
        # after the first timeplan, then a gate of 6 ticks on the board's FLL counters.
        wait_for(lambda: "Tx Mute State: Unmuted\n" in console.command("tx lfo"),
                 "the transmitter unmuted for the FLL", timeout=LFC_SECONDS)
        wait_for(lambda: contents(board, LED) == "1", "the network LED on", timeout=5)
        # The board's counters: 10,000,010 oscillator counts on 10,000,000 reference counts.
        stats = console.command("lfc stats")
        expect("last_ppb = 1000\n" in stats and "NCR State: ncr-converged\n" in stats, stats)
        fault = steady(board, LED, "1", 3, console)
        expect(fault is None, "%s while in the network" % fault)
        expect_equal(low16, contents(board, HDLC), HDLC + " in the network")

        hub.stdin.write("silence\n")
        hub.stdin.flush()
        wait_state(console, "Waiting for Acquisition", 5)
        wait_for(lambda: contents(board, LED) == "0", "the network LED out", timeout=5)
        print("remote devices: passed")
        return 0
    except AssertionError:
        if program:
            print(program.output()[-4000:])
        raise
    finally:
        stop_hub(hub, program, board)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
