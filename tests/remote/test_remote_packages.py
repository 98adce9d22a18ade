#!/usr/bin/env python3
"""Software over the air and the hub's reset orders, on the remote in hubsim's network
(satnet.py): a package sender in the hub namespace (tests/packages/package_sender.py)
multicasts packages built by make_test_package on the outroute to the download group
239.192.0.0, port 9000, that the unit's package receiver joins; the announce names the unit
by its satellite address 10.57.0.2. An NMS peer (test_remote_nms.py's) in the hub namespace
receives the unit's events.

- bad packages, each refused with its log line while the board's files stay as they were
  (its install script, which would leave a record, never runs):
    untrusted   signed by a certificate the unit does not trust
    forged      signed by another key in the name of the unit's corporate certificate
    truncated   the container cut in the middle of an object (the session itself whole)
    other unit  announced to another unit's satellite address: ignored, no reply
- the good package, one piece of it left out at first: the unit asks the sender across the
  inroute to resend from there, the sender gets the session's completion, the package is
  verified and its install script runs in its directory under the board's /tmp; while the
  script runs, the hub's over-the-air reset order for another unit is counted and ignored
  and the one for this unit waits for the installation ("waiting for flash operation to
  finish"); the script ends, "PKG: Flash Completed" is logged, shows on an open console
  session and reaches the NMS peer as an event, the directory is removed, and only then is
  the reboot scheduled and made (the board's reboot stand-in).
- every container as it crossed, rebuilt from the sender's datagrams, read with
  tests/packages/package_wire.py: each signed one whole as made, the truncated one refused.

CASE tdma, scpc (make run's SCPC return remote), each with _delay (hubsim adds 270 ms each way).

Runs as root with openssl; usage: test_remote_packages.py SORVIK_BINARY SOURCE_DIR
HUBSIM_BINARY MAKE_TEST_PACKAGE CASE
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, TESTS)
sys.path.insert(0, os.path.join(TESTS, "mgmt"))
sys.path.insert(0, os.path.join(TESTS, "packages"))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
from satnet import HUB_ADDRESS, SatNetwork, read, wait_for  # noqa: E402
from sorvik_harness import ADMIN, RawConsole, readable, skip  # noqa: E402
from test_remote_nms import Peer, unit_did  # noqa: E402
import nms_peer  # noqa: E402
from package_sender import checksum  # noqa: E402
import mgmt_wire  # noqa: E402
import package_wire  # noqa: E402

UNIT = "10.57.0.2"
GROUP = "239.192.0.0"
PORT = 9000
SENDER = os.path.join(TESTS, "packages", "package_sender.py")
# The board's files a package could change (its logs, the simulator's files and hubsim's
# output aside).
WATCHED = ("bin", "etc", "lib", "opt", "pkg", "sbin", "sysopt", "usr", "tmp")


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def snapshot(board):
    """Path -> SHA-256 of every watched file of the board, and its directories."""
    out = {}
    for top in WATCHED:
        for root, dirs, files in os.walk(board.path(top)):
            for d in dirs:
                out[os.path.relpath(os.path.join(root, d), board.dir)] = "dir"
            for f in files:
                path = os.path.join(root, f)
                rel = os.path.relpath(path, board.dir)
                if rel == "tmp/hubsim.out":
                    continue
                with open(path, "rb") as stream:
                    out[rel] = hashlib.sha256(stream.read()).hexdigest()
    return out


def changes(before, after):
    return sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))


class Packages:
    """Builds the packages with make_test_package in a work directory."""

    def __init__(self, tool, source_dir, work):
        self.tool, self.work = tool, work
        self.key = os.path.join(source_dir, "pki", "test", "fixtures", "corporate_key.pem")
        self.count = 0

    def make(self, objects, key=None, signer=None):
        self.count += 1
        out = os.path.join(self.work, "package-%d.pkg" % self.count)
        args = [self.tool, out, key or self.key]
        if signer:
            args += ["--signer", signer]
        for name, text in objects:
            path = os.path.join(self.work, "object-%d-%s" % (self.count, name))
            with open(path, "w") as f:
                f.write(text)
            args.append("%s=%s" % (name, path))
        subprocess.run(args, check=True)
        return out

    def stranger(self):
        """A key and a self-signed certificate the unit has never seen."""
        key, cert = os.path.join(self.work, "stranger.key"), os.path.join(self.work, "stranger.pem")
        for command in (["genrsa", "-traditional", "-out", key, "2048"],
                        ["req", "-x509", "-new", "-key", key, "-out", cert, "-subj",
                         "/CN=another package signer", "-days", "30", "-sha1"]):
            subprocess.run(["openssl"] + command, check=True, capture_output=True)
        return key, cert


def send(net, package, did, targets=(UNIT,), drop=None):
    """The sender in the hub namespace, multicasting to the download group; its replies. What
    it sent is in package + ".sent" (one datagram a line)."""
    if os.path.exists(package + ".sent"):
        os.unlink(package + ".sent")
    args = [sys.executable, SENDER, package, GROUP, str(PORT), str(did), "--capture",
            package + ".sent"]
    for t in targets:
        args += ["--target", t]
    if drop is not None:
        args += ["--drop", str(drop)]
    out = net.in_ns(net.hub_ns, "timeout", "90", *args)
    expect(out.returncode == 0, "the sender failed: %s" % out.stderr)
    return out.stdout.split()


def sealed(raw):
    """The header checksum of a session message holds: its header's words sum to 0xFFFF."""
    return len(raw) >= 4 * (raw[0] & 15) and checksum(raw[:4 * (raw[0] & 15)]) == 0xFFFF


def completion(reply):
    """A status message of the session with code 0: the package arrived whole."""
    raw = bytes.fromhex(reply)
    return (len(raw) == 8 and raw[:2] == b"\x22\x10" and raw[4:] == b"\x00\x01\x00\x00" and
            sealed(raw))


def resend_request(reply, offset=None):
    """The unit's request to resend the session from offset (any offset when None)."""
    raw = bytes.fromhex(reply)
    return (len(raw) == 12 and raw[:2] == b"\x23\x20" and raw[4:8] == struct.pack(">HH", 1, 0)
            and (offset is None or raw[8:] == struct.pack(">I", offset)) and sealed(raw))


def completed(replies):
    """The session's replies end with its completion, after resend requests only (a piece
    the satellite lost)."""
    return (bool(replies) and completion(replies[-1]) and
            all(resend_request(r) for r in replies[:-1]))


def reset_order(did):
    """The hub's over-the-air reset order (309) for DID in an out-of-band broadcast packet."""
    return struct.pack(">HI", 0x7FFF, 0x7FFC0000) + struct.pack(">Ii", 309, did)


class HeldConsole:
    """A console session held open (through board-net's forward) that collects what the unit
    prints on it by itself."""

    def __init__(self, net):
        self.forward = subprocess.Popen([net.net, "forward", net.prefix, str(net.board.port)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 5
        while True:
            try:
                self.session = RawConsole(net.board.port)
                break
            except OSError:
                if time.monotonic() > deadline:
                    self.close()
                    raise
                time.sleep(0.1)  # until the forward listens
        self.session.login(ADMIN)

    def printed(self, text, timeout=20):
        def seen():
            while readable(self.session.source, 0.2) and self.session.receive():
                pass
            return text in self.session.text()
        wait_for(seen, "%r on the console" % text, timeout=timeout)

    def close(self):
        if getattr(self, "session", None):
            self.session.close()
        self.forward.terminate()
        self.forward.wait()


def hub_command(net, line):
    net.hub.stdin.write(line + "\n")
    net.hub.stdin.flush()


def reset_count(net):
    found = re.search(r"(?m)^\s*Reset\s*=\s*(\d+)", net.console("oob msgstats"))
    expect(found, "no Reset counter in oob msgstats")
    return int(found.group(1))


def log_after(net, mark):
    return net.program.output()[mark:]


def check_bad_packages(net, packages, did, record):
    script = "#!/bin/sh\necho ran > %s\nexit 0\n" % record
    objects = [("payload.bin", "a payload that must not be installed\n"),
               ("package_install.sh", script)]
    key, cert = packages.stranger()
    good = packages.make(objects)
    truncated = os.path.join(packages.work, "truncated.pkg")
    with open(good, "rb") as f:
        data = f.read()
    with open(truncated, "wb") as f:
        f.write(data[:len(data) // 2])
    cases = (
        # name, package, targets, the line the unit logs, whether the session completes
        ("untrusted", packages.make(objects, key=key, signer=cert), (UNIT,),
         "PKG: Package verify failed: file payload.bin signed with wrong key", True),
        ("forged", packages.make(objects, key=key), (UNIT,),
         "PKG: Package verify failed: Bad Signature for payload.bin", True),
        ("truncated", truncated, (UNIT,), "PKG: Package Decode Failure!!!", True),
        ("other unit", good, ("10.57.0.3",), "Ignored (target-list).", False),
    )
    for name, package, targets, line, completes in cases:
        before = snapshot(net.board)
        mark = len(net.program.output())
        replies = send(net, package, did, targets)
        # The container as it crossed, read by package_wire.py: the signed ones as made, the
        # half one refused.
        with open(package + ".sent") as f:
            sent = package_wire.from_datagrams(f)
        if name == "truncated":
            try:
                package_wire.read_container(sent)
                raise AssertionError("the reader took the truncated container")
            except package_wire.ContainerError:
                pass
        else:
            package_wire.hold(sent, objects)
        if completes:
            expect(completed(replies), "%s: the session's replies %s" % (name, replies))
        else:
            expect(replies == [], "%s: replies %s" % (name, replies))
        net.program.wait_output(line, timeout=20)
        later = log_after(net, mark)
        expect(line in later, "%s: no %r in the log after the session" % (name, line))
        for wrong in ("PKG: Flash Completed", "started install script") + (
                () if completes else ("Session Started",)):
            expect(wrong not in later, "%s: %r logged:\n%s" % (name, wrong, later))
        expect(not os.path.exists(record), "%s: the install script ran" % name)
        changed = changes(before, snapshot(net.board))
        expect(not changed, "%s changed the board: %s" % (name, changed))
        print("%s package refused: %s" % (name, line))


def check_install_and_resets(net, packages, did, peer, work):
    record = net.board.path("var/log/package-args")
    go = os.path.join(work, "go")
    # The script records its arguments, then waits (at most 60 s) for the test's word.
    script = ('#!/bin/sh\necho "$1 $2" > %s\ni=0\n'
              'while [ ! -e %s ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done\n'
              'echo installed >&2\nexit 0\n' % (record, go))
    objects = [("payload.bin", "the payload\n" * 200), ("package_install.sh", script)]
    package = packages.make(objects)
    console = HeldConsole(net)
    try:
        install(net, package, did, peer, record, go, console, objects)
    finally:
        console.close()


def install(net, package, did, peer, record, go, console, objects):
    mark = len(net.program.output())
    started = time.monotonic()
    # The third piece is left out until the unit asks for it (from byte 2000).
    replies = send(net, package, did, drop=2)
    expect(len(replies) >= 2 and resend_request(replies[0], 2000) and completed(replies),
           "the session's replies (resend requests, then the completion): %s" % replies)
    with open(package + ".sent") as f:
        package_wire.hold(package_wire.from_datagrams(f), objects)
    wait_for(lambda: os.path.exists(record) and read(record).strip(), "the install script's start",
             timeout=30)
    directory, megabytes = read(record).split()
    expect(re.match(re.escape(net.board.path("tmp")) + r"/sorvik_Pkg_Download_\w{6}$", directory),
           "the script's directory %s" % directory)
    expect(megabytes.isdigit(), "the size of /tmp: %s" % megabytes)
    expect(os.path.exists(os.path.join(directory, "payload.bin")), "no payload in %s" % directory)
    print("package multicast, verified and its script started in %.1f s" %
          (time.monotonic() - started))

    # The hub's reset orders while the script runs.
    count = reset_count(net)
    hub_command(net, "deliver /dev/fpga-rx1 %s" % reset_order(did + 1).hex())
    wait_for(lambda: reset_count(net) == count + 1, "the reset order for another unit")
    # An order that acts asks for the reset at once, which prints that it waits (before the
    # console's answer that counted the order).
    waiting = "OSLevelReset: waiting for flash operation to finish"
    expect(waiting not in log_after(net, mark), "another unit's reset order acted")
    hub_command(net, "deliver /dev/fpga-rx1 %s" % reset_order(did).hex())
    net.program.wait_output(waiting, timeout=20)
    event = peer("wait_datagram", port=nms_peer.EVENT_PORT, type=30,
                 text="Resetting Modem (OTA Command)", timeout=30)
    expect(event and event["sender"] == UNIT, "no reset event in the hub's network")
    # The reset keeps waiting while the script runs (its 5 s timer would have run by now).
    time.sleep(6)
    expect("reboot" not in net.board.calls(), "the reboot did not wait for the installation")

    with open(go, "w"):
        pass
    net.program.wait_output("PKG: Flash Completed\n", timeout=30)
    console.printed("PKG: Flash Completed")
    event = peer("wait_datagram", port=nms_peer.EVENT_PORT, type=30, text="PKG: Flash Completed",
                 timeout=30)
    expect(event and event["sender"] == UNIT, "no completion event in the hub's network")
    expect(nms_peer.decode_event(bytes.fromhex(event["body"]))["did"] == did,
           "the completion event's DID")
    wait_for(lambda: not os.path.exists(directory), "the removal of the package's directory")
    # The waiting reset runs at the end of the installation: its event, then the reboot.
    event = peer("wait_datagram", port=nms_peer.EVENT_PORT, type=30, text="Scheduling O/S Reboot",
                 timeout=30)
    expect(event and event["sender"] == UNIT, "no reboot event in the hub's network")
    wait_for(lambda: "reboot" in net.board.calls(), "the reboot after the installation",
             timeout=20)
    stats = net.console("dgm_pkg_rx stats")
    expect(re.search(r"RxPackets\D+[1-9]", stats), "dgm_pkg_rx stats:\n%s" % stats)
    # Every event that reached the hub's network, read by mgmt_wire.py: whole, the unit's.
    events = [mgmt_wire.decode(bytes.fromhex(d))
              for d in peer("wire")["datagrams"][str(nms_peer.EVENT_PORT)]]
    expect(events and all(m["type"] == 30 and m["did"] == did for m in events),
           "the events: %s" % events)
    print("installed and reported to the hub's network; the hub's reset order waited for it "
          "and then rebooted the unit")


def main(sorvik, source_dir, hubsim, tool, case):
    if not shutil.which("openssl"):
        skip("no openssl")
    stack, _, kind = case.partition("_")
    hub_args = ("--delay", "270") if kind == "delay" else ()
    if stack == "scpc":
        net_args = dict(scenario=os.path.join(source_dir, "sim", "run", "scpc", "hub.scenario"),
                        stack="scpc")
    else:
        traffic = os.path.join(HERE, "tdma_traffic")
        net_args = dict(scenario=os.path.join(traffic, "hub.scenario"),
                        hub_options=os.path.join(traffic, "hub.opt"),
                        remote_options=os.path.join(traffic, "remote.opt"))
    work = tempfile.mkdtemp(prefix="sorvik-ota-")
    try:
        net = SatNetwork(sorvik, source_dir, hubsim, "t8p", hub_args=hub_args, **net_args)
        with net:
            peer = None
            try:
                did = unit_did(net)
                peer = Peer(net)
                peer("login")
                peer("listen", port=nms_peer.EVENT_PORT)
                peer("notifications", change=[30, True])
                packages = Packages(tool, source_dir, work)
                check_bad_packages(net, packages, did, os.path.join(work, "bad-record"))
                check_install_and_resets(net, packages, did, peer, work)
            except AssertionError:
                print(net.hub_tail())
                print(net.program.output()[-4000:])
                raise
            finally:
                if peer:
                    peer.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("software over the air and reset orders from the hub (%s): passed" % case)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
