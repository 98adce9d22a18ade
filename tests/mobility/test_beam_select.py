#!/usr/bin/env python3
"""Beam selection in the real sorvik: the boot stack on the simulated board (in network
namespaces, as tests/boot runs it), a mobile remote with beams east and west and no beam
state, positions as NMEA datagrams on the GPS socket and a map server on the board's
loopback. The first fix brings a map request; the map's cells hold only beam 1, so the next
fix switches to "east": the event on the console, beam_state.opt and the service restart;
the request, the map and the thanks that crossed at the map server read whole with
map_wire.py, the request's bounds those of the fix and the default span.
Case held_switch (the same scenario): a package sender on the LAN announces a package, sends
its first piece and falls silent (and once more when the map is asked for); the switch
waits for the download, the session ends at its time-out ("Failed! (timeout)", 60 s of
silence) and the switch goes on to the restart.

CASE no_map: the same remote whose map server never answers (nothing listens on its port):
fixes along a track, each taken ("latlong" follows them), each asking for a map again, and
"Need a new maplet..." said once, not at every fix.

Runs as root with tshark, busybox and socat; skipped otherwise (exit 77, a failure under CI).

usage: test_beam_select.py SORVIK_BINARY SOURCE_DIR CASE
"""

import contextlib
import os
import re
import shutil
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "boot"))
sys.dont_write_bytecode = True  # keep the source tree clean

import map_wire  # noqa: E402
import test_boot  # noqa: E402
from sorvik_harness import Board, free_port, read_ref, readable, skip  # noqa: E402

# The namespaces of this test, apart from those of the other boot tests.
test_boot.PREFIX = "t53"
test_boot.BOARD_NS = "t53b"
test_boot.LAN_NS = "t53l"
test_boot.LAN_PORT = "t53l0"

GPS_SOCKET = "var/run/corvane/gps_link"
STATE_FILE = "etc/corvane/sorvik/beam_state.opt"
# 10 degrees north on the prime meridian, a valid fix.
BODY = "GPRMC,123519,A,1000.000,N,00000.000,E,022.4,084.4,281226,003.1,W"


def checksum(body):
    value = 0
    for c in body.encode():
        value ^= c
    return value


SENTENCE = "$%s*%02X" % (BODY, checksum(BODY))
# The no_map case's fixes: 10 degrees and i minutes north.
TRACK_FIXES = 8


def track_sentence(i):
    body = BODY.replace("1000.000,N", "10%02d.000,N" % i)
    return "$%s*%02X" % (body, checksum(body))


def send_fix(board, sentence=SENTENCE):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    try:
        sock.sendto(sentence.encode(), board.path(GPS_SOCKET))
    except OSError:
        pass  # the socket is not bound yet
    finally:
        sock.close()


@contextlib.contextmanager
def program_beside_map_server(binary, board, scenario, map_port, request_file):
    """The program on the boot stack's LAN with the scenario's map server on the board's
    loopback (its requests written to request_file, what crossed to request_file + ".cap"):
    yields the program and its console."""
    with test_boot.Lan(board.source_dir, binary, board) as net:
        server = subprocess.Popen(
            ["ip", "netns", "exec", test_boot.BOARD_NS, sys.executable,
             os.path.join(HERE, "map_server.py"), str(map_port),
             os.path.join(scenario, "map.txt"), request_file, "--capture",
             request_file + ".cap"],
            stdout=subprocess.PIPE, text=True)
        program = None
        try:
            if server.stdout.readline().strip() != "listening":
                raise AssertionError("the map server did not start")
            program = net.start(binary)
            yield program, test_boot.wait_console(board, program)
        finally:
            if program:
                program.stop()
            if server.poll() is None:
                server.kill()
            server.wait()


def case_beam_select(binary, board, scenario, map_port):
    request_file = board.path("tmp/map-request")
    with program_beside_map_server(binary, board, scenario, map_port, request_file) as (
            program, console):
        # Fixes once a second until the map request comes.
        test_boot.wait_for(lambda: send_fix(board) or os.path.exists(request_file),
                           "a map request", timeout=30)
        with open(request_file) as f:
            request = f.read()
        if not request.startswith("MAP: 10000 "):
            raise AssertionError("unexpected map request %r" % request)

        # The map is in; the next fixes check the beam and switch.
        event = 'Switching to beam "east" based on Map or Location'

        def switched():
            send_fix(board)
            if readable(console.source, 0.3):
                console.receive()
            return event in console.text()

        test_boot.wait_for(switched, "the switch event on the console", timeout=30)
        # What crossed, read by map_wire.py: the request for the fix's position (10 N, 0 E)
        # and the default span, the map whole, the client's thanks.
        with open(request_file + ".cap") as f:
            exchanges = map_wire.read_capture(f.read())
        with open(os.path.join(scenario, "map.txt"), "rb") as f:
            served = f.read()
        wanted = {"request": {"version": 1, "name": "",
                              "bounds": map_wire.expected_request(10000, 0, 10000, 10000)},
                  "answer": served, "thanks": b"THANKS\n\0"}
        if exchanges != [wanted]:
            raise AssertionError("the map exchange %r, the scenario's %r" % (exchanges, wanted))
        with open(board.path(STATE_FILE)) as f:
            state = f.read()
        selected = state.split("[SELECTED]", 1)[-1].split("[", 1)[0]
        if "[SELECTED]" not in state or not re.search(r"(?m)^\s*beam\s*=\s*1\s*$", selected):
            raise AssertionError("beam_state.opt does not select beam 1:\n" + state)
        test_boot.wait_for(
            lambda: any("corvane_sorvik restart" in line for line in board.calls()),
            "the service restart in sim-calls.log", timeout=30)
        console.close()



def case_held_switch(binary, board, scenario, map_port):
    request_file = board.path("tmp/map-request")
    package = board.path("tmp/held.pkg")
    with open(package, "wb") as f:
        f.write(bytes(range(256)) * 12)
    with program_beside_map_server(binary, board, scenario, map_port, request_file) as (
            program, console):
        test_boot.wait_for(lambda: "listen_address" in console.command("dgm_pkg_rx params"),
                           "the package receiver", timeout=30)
        def start_session():
            subprocess.run(["ip", "netns", "exec", test_boot.LAN_NS, sys.executable,
                            os.path.join(os.path.dirname(HERE), "packages",
                                         "package_sender.py"),
                            package, "192.168.0.1", "9000", str(board.did()), "--stop",
                            "1"], check=True, timeout=30)

        # The session holds from before the first fix; announced again once the map is
        # on its way, it starts anew, so that the switch comes well within its time-out.
        start_session()
        test_boot.wait_for(lambda: "Session Started" in program.output(), "the session")
        test_boot.wait_for(lambda: send_fix(board) or os.path.exists(request_file),
                           "a map request", timeout=30)
        start_session()
        waiting = "Image downloading.....wait before pointing antenna.."

        def held():
            send_fix(board)
            if readable(console.source, 0.3):
                console.receive()
            return waiting in console.text() + program.output()

        test_boot.wait_for(held, "the switch waiting for the download", timeout=30)
        if any("corvane_sorvik restart" in line for line in board.calls()):
            raise AssertionError("restarted during the download")
        test_boot.wait_for(lambda: "Failed! (timeout)" in program.output(),
                           "the session's time-out", timeout=90)
        test_boot.wait_for(
            lambda: any("corvane_sorvik restart" in line for line in board.calls()),
            "the service restart after the session's end", timeout=30)
        console.close()



def case_no_map(binary, board, scenario, map_port):
    with test_boot.Lan(board.source_dir, binary, board) as net:
        program = net.start(binary)
        try:
            console = test_boot.wait_console(board, program)
            for i in range(TRACK_FIXES):
                wanted = 10 + i / 60.0

                def taken():
                    send_fix(board, track_sentence(i))
                    m = re.search(r"latlong = ([0-9.]+) N", console.command("latlong"))
                    return m and abs(float(m.group(1)) - wanted) < 1e-5

                test_boot.wait_for(taken, "fix %d in latlong (%f N)" % (i, wanted), timeout=20)
            console.close()
            said = program.output().count("Need a new maplet...")
            if said != 1:
                raise AssertionError("\"Need a new maplet...\" said %d times over %d fixes:\n%s"
                                     % (said, TRACK_FIXES, program.output()[-3000:]))
        finally:
            program.stop()


# The board options of each case's scenario folder.
FOLDERS = {"held_switch": "beam_select", "no_map": "beam_select"}


def main():
    binary, source_dir, case = sys.argv[1:4]
    if os.geteuid() != 0 or not all(shutil.which(p) for p in ("tshark", "busybox", "socat")):
        skip("%s needs root, tshark, busybox and socat" % case)
    scenario = os.path.join(HERE, FOLDERS.get(case, case))
    board = Board(source_dir, boot=True)
    board.source_dir = source_dir
    map_port = free_port()
    try:
        with open(board.options, "a") as f:
            f.write(read_ref(scenario, "board.opt"))
            f.write("port = %d\n" % map_port)
        globals()["case_" + case](binary, board, scenario, map_port)
    finally:
        board.remove()
    print("%s: passed" % case)


if __name__ == "__main__":
    main()
