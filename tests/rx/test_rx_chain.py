#!/usr/bin/env python3
"""The receive chain of a Zenta remote (model 103, DVB-S2) on the simulated board with its
chip models: the receive decoder's image load through the real loader files and the
decoder's console page, with the board's receive scenario (var/sim/rx.opt). The recovery
stack is asked for on the command line, so the modem control and its devices are made
after the console's commands were reset and their pages stay reachable. It sets up the
own-host tunnel, so each case runs in a network namespace of its own (t52-<case>, and
t57s-<case> for the operating stack's cases).

usage: test_rx_chain.py SORVIK_BINARY SOURCE_DIR CASE
cases: image_load       the image's bytes in dev/nios_prog, the byte 2 in proc/fpga/image_type,
                        the log lines, the decoder "running" on "rx ambrett", and the
                        demodulator's lock on the scenario's carrier
       decoder_halted   the scenario's halted decoder: "rx ambrett" shows it "halted"
       temperature      the operating TDMA stack (plain "debug"): "diag temperature" reads the
                        board's temperature sensor model
       halted_reset     the operating TDMA stack with the halted decoder: the health monitor
                        schedules the reset and, 5 s later, the service script is called
"""

import bz2
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the source tree clean

from sorvik_harness import ADMIN, Board, Program, lan_port, RawConsole  # noqa: E402

OPTIONS = """
[OPTIONS_FILE]
modem_type = Remote
product_mode = dvbs2

[cause_problems]
allow_invalid_config = 1
"""
IMAGE = "opt/corvane/sorvik/fpga_images/zenta_tdma.ambrett.bin.bz2"
SCENARIO = "var/sim/rx.opt"


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def decoder_state(console):
    """The decoder's state on its console page ("running" or "halted")."""
    # The page reads every MODCOD counter of the decoder: slow on a loaded machine.
    page = console.command("rx ambrett", timeout=30.0)
    for line in page.splitlines():
        words = line.split()
        if words[:2] == ["[info]", "State"]:
            return words[2]
    raise AssertionError("no decoder state on the page:\n" + page)


def start(sorvik, board, scenario_lines="", args=("debug", "recovery")):
    if scenario_lines:
        with open(board.path(SCENARIO), "a") as f:
            f.write(scenario_lines)
    with open(board.options, "a") as f:
        f.write(OPTIONS)
    lan_port(board)
    program = Program(sorvik, board, args)
    program.wait_listening(20)
    # A fresh board first makes its RSA key pair, which takes a while on a busy machine.
    program.wait_output("Ambrett Program -- Success", 60)
    console = RawConsole(board.port)
    console.login(ADMIN)
    return program, console


def case_image_load(sorvik, board):
    program, console = start(sorvik, board)
    try:
        log = program.output()
        expect("\nLoading Ambrett image=zenta_tdma\n" in log, log)
        with open(board.path(IMAGE), "rb") as f:
            image = bz2.decompress(f.read())
        with open(board.path("dev/nios_prog"), "rb") as f:
            loaded = f.read()
        expect(loaded == image, "dev/nios_prog holds %r, the image is %r" % (loaded, image))
        with open(board.path("proc/fpga/image_type"), "rb") as f:
            kind = f.read()
        expect(kind == b"\x02", "proc/fpga/image_type holds %r" % kind)
        # Two readings of the decoder's heartbeat a page apart: it moves.
        expect(decoder_state(console) == "running", "the decoder is not running")
        expect(decoder_state(console) == "running", "the decoder stopped")
        # The out-of-band layer's acquisition steps find the FPGA demodulator locked.
        program.wait_output("Modem Demod is locked - DEMOD_WAIT_LOCK\n", 10)
    finally:
        console.close()
        program.stop()


def case_decoder_halted(sorvik, board):
    program, console = start(sorvik, board, "decoder_halted = 1\n")
    try:
        expect(decoder_state(console) == "halted", "the halted decoder shows running")
    finally:
        console.close()
        program.stop()


def case_temperature(sorvik, board):
    program, console = start(sorvik, board, args=("debug",))
    try:
        # The sensor is read on the device's periodic timer: 0 until its first reading.
        deadline = time.monotonic() + 10
        out = console.command("diag temperature")
        while out == "Board Temperature : 0.000000 \n" and time.monotonic() < deadline:
            time.sleep(0.2)
            out = console.command("diag temperature")
        expect(out == "Board Temperature : 25.000000 \n", repr(out))
    finally:
        console.close()
        program.stop()


RESET_LINE = "Scheduling Sorvik Reset - Ambrett Heart Not Beating"


def service_calls(board):
    return [c for c in board.calls() if c.startswith("service")]


def case_halted_reset(sorvik, board):
    program, console = start(sorvik, board, "decoder_halted = 1\n", args=("debug",))
    try:
        program.wait_output(RESET_LINE, 30)
        scheduled = time.monotonic()
        expect(service_calls(board) == [], "a service call at once: %r" % board.calls())
        deadline = scheduled + 15
        while not service_calls(board) and time.monotonic() < deadline:
            time.sleep(0.1)
        waited = time.monotonic() - scheduled
        calls = service_calls(board)
        expect(calls, "no service call in:\n%s" % "\n".join(board.calls()))
        expect(waited >= 4.5, "the service script ran after %.1f s" % waited)
        print("service call after %.1f s: %s" % (waited, calls[0]))
    finally:
        console.close()
        program.stop()


def inner(sorvik, source_dir, case):
    test = globals()["case_" + case]
    board = Board(source_dir)
    try:
        test(sorvik, board)
    finally:
        board.remove()
    print("%s: passed" % case)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--inner":
        inner(*sys.argv[2:])
        return 0
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    case = sys.argv[3]
    prefix = "t57s-" if case in ("temperature", "halted_reset") else "t52-"
    namespace = prefix + case.split("_")[-1]
    subprocess.run(["ip", "netns", "del", namespace], stderr=subprocess.DEVNULL)
    subprocess.run(["ip", "netns", "add", namespace], check=True)
    try:
        subprocess.run(["ip", "-n", namespace, "link", "set", "lo", "up"], check=True)
        return subprocess.run(["ip", "netns", "exec", namespace, sys.executable,
                               os.path.abspath(__file__), "--inner"] + sys.argv[1:]).returncode
    finally:
        subprocess.run(["ip", "netns", "del", namespace])


if __name__ == "__main__":
    sys.exit(main())
