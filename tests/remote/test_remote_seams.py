#!/usr/bin/env python3
"""The wiring between the running remote's parts, on the simulated board with the hub
simulator's TDMA hub (scenario folder seams/: the board's options remote.opt, a mobile mesh
remote with an antenna client, and the hub's hub.scenario). Once the remote is in the
network:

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
import socket
import ssl
import struct
import subprocess
import sys
import time
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the source tree clean
from sorvik_harness import ADMIN, Board, Program, RawConsole, wait_for  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)

CASE = os.path.join(HERE, "seams")
DID = 0x019CA112  # model 103, serial 41234
CIPHERS = "DHE-RSA-AES256-SHA:AES256-SHA@SECLEVEL=0"


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def words(*values):
    return b"".join(struct.pack(">I", v & 0xFFFFFFFF) for v in values)


def xdr_string(text):
    data = text.encode()
    return struct.pack(">I", len(data)) + data + b"\0" * (-len(data) % 4)


class Nms:
    """A logged-in management session (TLSv1, admin) on the board's management port."""

    def __init__(self, port):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = ssl.TLSVersion.TLSv1
        context.set_ciphers(CIPHERS)
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        raw = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock = context.wrap_socket(raw)
        expect(self.read_frame()[:4] == words(13), "no password challenge")
        self.send(words(14) + xdr_string("admin") + xdr_string("board-admin"))
        expect(self.read_frame() == words(16, 1), "login refused")

    def send(self, body):
        self.sock.sendall(struct.pack(">i", len(body)) + body)

    def read_exact(self, count, timeout):
        self.sock.settimeout(timeout)
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                break
            data += chunk
        return data

    def read_frame(self, timeout=10.0):
        """The next body other than a keep-alive, or None when none comes in time."""
        while True:
            try:
                head = self.read_exact(4, timeout)
            except (socket.timeout, ssl.SSLError):
                return None
            if len(head) < 4:
                return None
            body = self.read_exact(struct.unpack(">i", head)[0], timeout)
            if body[2:4] != b"\x27\x0f":
                return body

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


def modem_state(console):
    state = console.command("remotestate")
    for line in state.splitlines():
        if line.startswith("  Modem State:"):
            return line.split(":", 1)[1].strip(), state
    raise AssertionError("no modem state in:\n" + state)


def wait_state(console, wanted, timeout):
    deadline = time.monotonic() + timeout
    while True:
        shown, state = modem_state(console)
        if shown == wanted:
            return state
        if time.monotonic() > deadline:
            raise AssertionError("not %r within %s s:\n%s" % (wanted, timeout, state))
        time.sleep(0.1)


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
        limit = check_pulldown_limit(console, nms, program)
        check_mesh_debug(nms)
        check_position(console, hub)
        check_host_cert(console)
        check_session_events(board, console)
        print("seams: pull-down limit %d kept across the reload, mesh table reached, position "
              "at the antenna client, new host certificate announced, session events logged: "
              "passed" % limit)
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
