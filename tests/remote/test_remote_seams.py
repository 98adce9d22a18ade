#!/usr/bin/env python3
"""The wiring between the running remote's parts, on the simulated board with the hub
simulator's TDMA hub (scenario folder seams/: the board's options remote.opt, a mobile mesh
remote with an antenna client, and the hub's hub.scenario). Once the remote is in the
network:

- the hub's VR assignment (VRs 100 to 103, 102 the remote's) is the pull engine's free VR 2
  (its "free_vrid");
- the management server lists the satellite side's information provider (key 2) after "Get
  Ethernet Stats" (48), and a request for key 2 is not answered;
- the FPGA transmit driver's pull-down limit, derived from the timeplan's slot count, is the
  same after the NMS reloads the stack (a variable reset of level 0 on the management stream);
- an NMS mesh debug request finds the process's mesh ARP table (status 4, the peer is not
  in it; without a table it would be 6);
- a position broadcast of the hub reaches the antenna client's skew control (its counter
  and the satellite longitude it computes);
- a new key and host certificate ("x509 key_gen") reach the link-encryption session, which
  then announces the new certificate's identifier;
- a second console session's start is reported as an event on the first console.

usage: test_remote_seams.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY
"""
import os
import re
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "mgmt"))
sys.dont_write_bytecode = True  # keep the source tree clean
import test_nms_handlers as nms_peer  # noqa: E402
from sorvik_harness import ADMIN, Board, Program, lan_port, RawConsole, wait_for  # noqa: E402
from test_remote import wait_state  # noqa: E402
from test_nms_handlers import words  # noqa: E402

CASE = os.path.join(HERE, "seams")
DID = 0x019CA112  # model 103, serial 41234
# The board's management server, reached on the loopback address of the test's namespace.
nms_peer.BOARD_ADDRESS = "127.0.0.1"


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


class Nms(nms_peer.Peer):
    """A logged-in management session (TLSv1, admin) on the board's management port."""

    def send(self, body):
        self.sock.sendall(nms_peer.frame(body))

    def close(self):
        self.sock.close()


def connect_nms(port, timeout=20.0):
    deadline = time.monotonic() + timeout
    while True:
        try:
            return Nms(port)
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def pulldown_limit(console):
    out = console.command("fpga tx params")
    found = re.search(r"pulldown_limit\D*?(-?\d+)", out)
    expect(found, "no pulldown_limit in:\n" + out)
    return int(found.group(1))


def check_pulldown_limit(console, nms, program):
    joined = pulldown_limit(console)
    expect(joined != 20, "the limit is still the option's default 20")
    # Level 0: the stack reloads from the options file and the beam state. The status
    # request after it is answered once the reset has been handled.
    nms.send(words(151, DID, 0))
    nms.send(words(2))
    answer = nms.read_frame()
    expect(answer is not None and answer[:4] == words(1), "no status answer: %r" % answer)
    expect("failed to reload stack config" not in program.output(), program.output())
    after = pulldown_limit(console)
    expect(after == joined, "limit %d before the reload, %d after" % (joined, after))
    return joined


def check_mesh_debug(nms):
    # Peer 10.30.0.9 on VLAN 1, enable: the table has no such peer.
    nms.send(words(119, DID, 77, 0x0A1E0009, 1, 1))
    answer = nms.read_frame()
    expect(answer is not None and answer[:12] == words(120, DID, 77),
           "no mesh debug answer: %r" % answer)
    status = struct.unpack(">I", answer[16:20])[0]
    expect(status == 4, "mesh debug status %d (6: no mesh ARP table)" % status)


def check_information_providers(nms):
    """The satellite side's information provider (113 under key 2) is registered after
    "Get Ethernet Stats" (48), and answers nothing: the status asked after it is the next
    answer."""
    nms.send(words(117))
    answer = nms.read_frame()
    expect(answer is not None and answer[:4] == words(118), "no provider list: %r" % answer)
    count = struct.unpack(">I", answer[4:8])[0]
    keys = list(struct.unpack(">%dI" % count, answer[8:8 + 4 * count]))
    expect(keys == [48, 2], "information providers %s" % keys)
    # Words A and B, the key, word D, the correlation, word F, the reset flag, a last word.
    nms.send(words(113, 0, 0, 2, 0, 0x5151, 0, 0, 0))
    nms.send(words(2))
    answer = nms.read_frame()
    expect(answer is not None and answer[:4] == words(1),
           "the key-2 request was answered: %r" % answer)


def check_free_vr(console):
    """The hub's VR assignment (VRs 100 to 103, 102 the remote's) gives the pull engine its
    free VR: the assigned one above the low one."""
    out = console.command("pull_engine stats")
    found = re.search(r"free_vrid\D*?(-?\d+)", out)
    expect(found, "no free_vrid in:\n" + out)
    expect(int(found.group(1)) == 2, "free_vrid %s, not 102 - 100" % found.group(1))


def skew_counter(console):
    out = console.command("skew stats")
    found = re.search(r"num_geo_sat_update\D*?(\d+)", out)
    expect(found, "no num_geo_sat_update in:\n" + out)
    return int(found.group(1))


def check_position(console, hub):
    """A position broadcast of the hub reaches the antenna client's skew control."""
    before = skew_counter(console)
    # Hub then satellite position (x, y, z as floats); the satellite lies at 0.5 rad east.
    x, y = 42164.0 * 0.8775825619, 42164.0 * 0.4794255386
    body = words(69) + struct.pack(">6f", 6378.0, 0.0, 0.0, x, y, 0.0)
    packet = struct.pack(">HI", 0x7FFF, 0x7FFC0000) + body
    hub.stdin.write("deliver /dev/fpga-rx1 %s\n" % packet.hex())
    hub.stdin.flush()
    wait_for(lambda: skew_counter(console) == before + 1, "the position at the skew control",
             timeout=5)
    data = console.command("skew skew_data")
    found = re.search(r"Current Satellite long (-?[\d.]+)", data)
    expect(found and abs(float(found.group(1)) - 0.5) < 1e-3, data)


def host_cert_id(console):
    out = console.command("encs dump_cert local")
    found = re.search(r"Host Cert (\d+):", out)
    expect(found, "no host certificate in:\n" + out)
    return int(found.group(1))


def check_host_cert(console):
    """A new key and host certificate reach the link-encryption session at once: it announces
    the new certificate's identifier, not the one it took at start."""
    before = host_cert_id(console)
    out = console.command("x509 key_gen")
    expect("Key-Gen process started by console" in out, out)
    wait_for(lambda: host_cert_id(console) != before, "the new host certificate's identifier",
             timeout=60)


def check_session_events(board, console):
    second = RawConsole(board.port)
    try:
        second.login(ADMIN)
        wait_for(lambda: (console.command("") or True) and
                 re.search(r"telnet:127\.0\.0\.1;\d+ started", console.text()),
                 "the second session's start on the first console", timeout=5)
    finally:
        second.close()


def main():
    sorvik, source_dir, hubsim = sys.argv[1:4]
    board = Board(source_dir)
    program = hub = nms = None
    try:
        with open(board.options, "a") as f:
            f.write("\n" + open(os.path.join(CASE, "remote.opt")).read())
        lan_port(board)
        program = Program(sorvik, board)
        program.wait_listening(timeout=30)
        console = RawConsole(board.port)
        console.login(ADMIN)
        wait_state(console, "Waiting for Acquisition", 10)
        hub = subprocess.Popen([hubsim, "--root", board.dir, "--wait", "10", "--tdma",
                                os.path.join(CASE, "hub.scenario")],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        wait_state(console, "In Network", 20)
        console.command("start_debug_mode")
        nms = connect_nms(board.mnc_port)
        check_free_vr(console)
        check_information_providers(nms)
        limit = check_pulldown_limit(console, nms, program)
        check_mesh_debug(nms)
        check_position(console, hub)
        check_host_cert(console)
        check_session_events(board, console)
        print("seams: the pull engine's free VR from the hub's assignment, the satellite "
              "side's information provider, pull-down limit %d kept across the reload, mesh "
              "table reached, position at the antenna client, new host certificate announced, "
              "session events logged: passed" % limit)
        return 0
    finally:
        if nms:
            nms.close()
        if hub:
            hub.stdin.close()
            hub.kill()
            hub.wait()
        if program:
            program.stop()
        board.remove()


if __name__ == "__main__":
    sys.exit(main())
