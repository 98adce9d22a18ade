#!/usr/bin/env python3
"""make run's terminal, driven through its entry tools/run-board as a user would: the TDMA
remote on a fresh board, its LAN namespace and the hub namespace of the hub simulator.

Once the console is up: "remotestate" says In Network within 90 s; "txstate" says "Tx Mute:
False" within 60 s and "BTP Seq-Num UnAvailable" stays 0; from the LAN, three pings to the hub
network are answered at 56 and at 1000 bytes, a TCP transfer to the hub network arrives byte
for byte, and dig at the unit's DNS proxy gets the hub's dnsmasq answer; "silence" at the hub
(tools/hub) takes the remote out of the network and "speak" brings it back. The screen has
none of an unhealthy unit's lines. Then run-board is killed (SIGKILL): a second run starts
cleanly over what the first one left, the remote joins again, and after Ctrl-C (SIGINT) no
process, namespace or veth of either run is left; before that Ctrl-C, the second run shows
the watchdog as the board has it: sorvik_monitor beside sorvik, which it started through the
service script, and a program killed (SIGKILL) is started again by it and comes back into
the network. Last the SCPC return remote (STACK=scpc)
on a fresh board: In Network, pings answered at 56 and at 1000 bytes, dig answered, and
again nothing left after Ctrl-C. Then the TDMA remote without root (as
nobody, when user namespaces are allowed; run-board, its tools and the programs copied where
nobody can read them, the board laid by the checkout's owner, so that a checkout in a folder
nobody cannot enter is no hindrance): the console on the host's port, In Network, nothing of
the run left after Ctrl-C.

With --goodput: make run as it is by default (the satellite's 270 ms each way), clear and
with ENC=linkenc: hubsim's satellite has the delay, ten pings from the LAN to the hub network
take at least its round trip, and iperf3 TCP up and down (20 s after the first 5, cubic) gets
at least 0.8 of what the satellite carries each way.

With --fips: make run MODEL=104, the unit in FIPS mode (DELAY=0): its start-up checks and
known-answer tests pass, it comes In Network, and its hub signs the network key with the test
corporate key, whose certificate the unit's customer store trusts beside the hub network
authority's: a signed key an hour ahead (tools/hub) is taken and its time sets the board's
clock; one whose body is not what was signed, one signed by another key and one in a
certificate another hub issued itself are refused with the signature's or the store's
reason and "NetKey message is not valid", and set no clock; the LAN still reaches the hub
network; nothing is left after Ctrl-C.

Runs as root (inside tools/isolated) with ping, dig and dnsmasq (and iperf3); skipped
otherwise.
usage: test_make_run.py BUILD_DIR SOURCE_DIR [--goodput | --fips]
"""
import contextlib
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the source tree clean
from sorvik_harness import (ADMIN, RawConsole, memory_folder, read_text as read,  # noqa: E402
                            remove_folder, skip, wait_for)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "models"))
from test_fips_unit import NETKEY_REFUSALS, expect_in_order  # noqa: E402

LAN_NS, HUB_NS, BOARD_NS = "sorvikl", "sorvikh", "sorvikb"
HUB_ADDRESS = "10.58.0.1"
CONSOLE_PORT = 2323
# Lines of an unhealthy screen: a model that does not allow the type, a missing serial line,
# a board without the key pair, certificate and trusted certificate of a unit in its
# network, options without a default route or without the VR they report demand for, a
# device without its periodic work.
UNHEALTHY = ("incapable of being", "Allowing three hour run", "Failed to open device",
             "Error State", "Unknown Modem Type", "RSA Keypair not found", "no TRUSTED cert",
             "no routes were sync'd", "No VR found", "Error activating timer")
# The transfer's receiver in the hub network: the digest and length of what it received.
RECEIVER = """
import hashlib, socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], 5001)); s.listen(1); print("listening", flush=True)
c, _ = s.accept(); h = hashlib.sha256(); n = 0
while True:
    b = c.recv(65536)
    if not b: break
    h.update(b); n += len(b)
print(n, h.hexdigest(), flush=True)
"""
SENDER = """
import socket, sys
data = open(sys.argv[2], "rb").read()
c = socket.create_connection((sys.argv[1], 5001), timeout=60); c.sendall(data); c.close()
"""


AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def in_ns(namespace, *command, timeout=60):
    return subprocess.run(["ip", "netns", "exec", namespace] + list(command),
                          capture_output=True, text=True, timeout=timeout)


class Terminal:
    """One run of tools/run-board on the board directory."""

    def __init__(self, source_dir, build, board, log, stack="tdma", as_nobody=False, env=None):
        self.source_dir = source_dir
        self.board = board
        self.log = log
        command = [os.path.join(source_dir, "tools", "run-board"), build, board, stack]
        if as_nobody:
            command = AS_NOBODY + command
        self.proc = subprocess.Popen(
            command, env=dict(os.environ, **(env or {})),
            stdout=open(log, "w"), stderr=subprocess.STDOUT, start_new_session=True)

    def output(self):
        return read(self.log)

    def wait_up(self):
        wait_for(lambda: "the terminal is up" in self.output() or self.proc.poll() is not None,
                 "the console", timeout=60)
        expect(self.proc.poll() is None, "run-board ended:\n" + self.output())
        self.expect_healthy()

    def in_network(self):
        """Once the console is up: a logged-in console, after "remotestate" says In Network
        (within 90 s)."""
        self.wait_up()
        console = RawConsole(CONSOLE_PORT)
        console.login(ADMIN)
        wait_state(console, True, 90)
        return console

    def expect_healthy(self):
        screen = self.output()
        for line in UNHEALTHY:
            expect(line not in screen, "%r on the screen:\n%s" % (line, screen))

    def stop(self):
        """Ctrl-C; then no process of the run may be left."""
        pids = run_pids(self.board)
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(60)
        return pids

    def end(self, seconds=30):
        """At a test's end: Ctrl-C to a run still going, SIGKILL past the seconds."""
        if self.proc.poll() is not None:
            return
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()

    def hub(self, *line):
        return subprocess.run([os.path.join(self.source_dir, "tools", "hub"), "--board",
                               self.board] + list(line), capture_output=True, text=True,
                              check=True).stdout


def modem_state(console):
    state = console.command("remotestate")
    for line in state.splitlines():
        if line.startswith("  Modem State:"):
            return line.split(":", 1)[1].strip()
    raise AssertionError("no modem state in:\n" + state)


def txstate_field(text, name):
    """The value of a "txstate" line ("Name<tabs>: value"), or None."""
    for line in text.splitlines():
        key, colon, value = line.partition(":")
        if colon and key.strip() == name:
            return value.strip()
    return None


def transmits_healthily(console, terminal):
    """The TDMA remote's "txstate" says "Tx Mute: False" within 60 s (the local frequency
    control unmutes the transmitter some seconds after the first timeplan: no watchdog mute on
    a transmitting unit), and "BTP Seq-Num UnAvailable" is 0 then and still 0 once the hub
    has played 16 more frames (16 more timeplans)."""
    state = [""]

    def unmuted():
        state[0] = console.command("txstate")
        return txstate_field(state[0], "Tx Mute") == "False"

    try:
        wait_for(unmuted, "Tx Mute: False", timeout=60)
    except AssertionError:
        raise AssertionError("txstate:\n" + state[0])
    expect(txstate_field(state[0], "BTP Seq-Num UnAvailable") == "0", "txstate:\n" + state[0])

    def frames():
        words = terminal.hub("tdma", "state").split()
        return int(words[words.index("frames") + 1])

    start = frames()
    wait_for(lambda: frames() >= start + 16, "16 more frames", timeout=30)
    later = console.command("txstate")
    expect(txstate_field(later, "BTP Seq-Num UnAvailable") == "0", "txstate:\n" + later)


def wait_state(console, in_network, timeout):
    wait_for(lambda: (modem_state(console) == "In Network") == in_network,
             "In Network" if in_network else "out of the network", timeout=timeout)


def pings(size):
    out = in_ns(LAN_NS, "ping", "-n", "-c", "3", "-i", "0.3", "-W", "3", "-s", str(size),
                HUB_ADDRESS).stdout
    return " 3 received" in out, out


def answered_pings(size):
    answered, out = wait_for(lambda: (lambda r: r if r[0] else None)(pings(size)),
                             "pings of %d bytes" % size, timeout=30)
    expect(answered, out)


def dig_answered(board):
    answer = ""
    for _ in range(5):
        answer = in_ns(LAN_NS, "dig", "+noedns", "+tries=1", "+time=3", "-b", "192.168.0.2",
                       "@192.168.0.1", "hub.sorvik.test", "A").stdout
        if "status: NOERROR" in answer:
            break
    expect("status: NOERROR" in answer and HUB_ADDRESS in answer, "dig:\n" + answer)
    expect("query[A] hub.sorvik.test" in read(os.path.join(board, "var/log/dnsmasq.log")),
           "dnsmasq was not asked")


def transfer(workdir):
    """A TCP transfer from the LAN host to the hub network, compared byte for byte: a
    megabyte, some seconds of make run's inroute (1.15 Mbit/s)."""
    data = os.path.join(workdir, "transfer.bin")
    size = 1024 * 1024 + 7
    with open(data, "wb") as f:
        f.write(os.urandom(size))
    with open(data, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    receiver = subprocess.Popen(["ip", "netns", "exec", HUB_NS, sys.executable, "-c", RECEIVER,
                                 HUB_ADDRESS], stdout=subprocess.PIPE, text=True)
    try:
        expect(receiver.stdout.readline().strip() == "listening", "no receiver")
        sent = in_ns(LAN_NS, sys.executable, "-c", SENDER, HUB_ADDRESS, data, timeout=90)
        expect(sent.returncode == 0, "the transfer failed:\n" + sent.stderr)
        got = receiver.stdout.readline().split()
        expect(got == [str(size), digest], "received %r" % got)
    finally:
        receiver.kill()
        receiver.wait()


def descendants(pid):
    """(pid, command name) of every process below pid."""
    parents = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        parents[int(entry)] = (int(stat.rsplit(")", 1)[1].split()[1]),
                               stat[stat.index("(") + 1:stat.rindex(")")])
    found, below = [], {pid}
    grew = True
    while grew:
        grew = False
        for child, (parent, name) in parents.items():
            if parent in below and child not in below:
                below.add(child)
                found.append((child, name))
                grew = True
    return found


def supervised(terminal, board):
    """The watchdog runs beside the program, as on the board, and started it through the
    service script; a program that dies (SIGKILL) is started again by it and the remote comes
    back into the network. Returns the pids of the board's processes."""
    def board_processes():
        return [p for pid in run_pids(board) for p in descendants(pid)]

    def named(name):
        return [pid for pid, n in board_processes() if n == name]

    wait_for(lambda: named("sorvik_monitor") and named("sorvik"), "the watchdog and the program")
    start = "service corvane_sorvik start sorvik -cfg /etc/corvane/sorvik/sorvik.opt"
    calls = read(os.path.join(board, "var/log/sim-calls.log"))
    expect(calls.count(start) == 1, "the watchdog's starts:\n" + calls)
    first = named("sorvik")
    expect(len(first) == 1, "programs: %r" % first)
    os.kill(first[0], signal.SIGKILL)
    wait_for(lambda: read(os.path.join(board, "var/log/sim-calls.log")).count(start) == 2,
             "the watchdog's restart", timeout=60)
    again = wait_for(lambda: [p for p in named("sorvik") if p != first[0]], "the program again",
                     timeout=30)
    expect(len(again) == 1, "programs: %r" % again)
    console = wait_for(lambda: login(), "the console again", timeout=60)
    wait_state(console, True, 90)
    console.close()
    return [pid for pid, _ in board_processes()]


def login():
    """A logged-in console, or None while it does not answer."""
    try:
        console = RawConsole(CONSOLE_PORT)
        console.login(ADMIN)
        return console
    except (OSError, AssertionError):
        return None


def run_pids(board):
    pids = []
    for line in read(board + ".run").splitlines():
        if line.split() and line.split()[0].isdigit():
            pids.append(int(line.split()[0]))
    return pids


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def leftovers():
    names = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    veths = subprocess.run(["ip", "-o", "link", "show", "type", "veth"], capture_output=True,
                           text=True).stdout
    return [n for n in names.split() if n.startswith("sorvik")] + veths.split()


def stage_for_nobody(plain, source_dir, build):
    """What a run of nobody's needs, where nobody can read it (the checkout may lie in a
    folder nobody cannot enter, a root user's home or a mktemp -d): run-board and its tools
    with the run's scenarios (sim/run) as the top of a tree, and the programs it starts in a
    build folder. The board is laid by the checkout's owner and then handed to nobody.
    Returns the tree's top and the build folder."""
    top = os.path.join(plain, "top")
    shutil.copytree(os.path.join(source_dir, "tools"), os.path.join(top, "tools"))
    shutil.copytree(os.path.join(source_dir, "sim", "run"), os.path.join(top, "sim", "run"))
    programs = os.path.join(plain, "build")
    for name in ("control/sorvik", "monitor/sorvik_monitor", "sim/hubsim/hubsim"):
        os.makedirs(os.path.dirname(os.path.join(programs, name)), exist_ok=True)
        shutil.copy2(os.path.join(build, name), os.path.join(programs, name))
    return top, programs


# The satellite's delay each way that make run gives unless DELAY says otherwise, ms.
SATELLITE_DELAY_MS = 270
# iperf3 across the satellite: 20 s after TCP's first 5 (its slow start over the 0.55 s round
# trip), with Linux's default congestion control (as bench/satellite_goodput.py).
IPERF_SECONDS, IPERF_OMIT = 20, 5
# The least goodput, as a share of what hubsim's satellite carries: TCP's payload is at most
# 0.94 of the inroute (1448 bytes of a 1500-byte packet cut into 90-byte segments) and 0.96 of
# the outroute; 0.93 is measured both ways, clear and encrypted, at load 10-40 on 15 cores.
LEAST_GOODPUT = 0.8


@contextlib.contextmanager
def terminals():
    """A work folder for a case's runs, and the list they join: on a failure each run's screen
    is printed; at the end each run still going is ended and the folder removed."""
    workdir = memory_folder("sorvik-run-")
    runs = []
    try:
        yield workdir, runs
    except AssertionError:
        for run in runs:
            print(run.output()[-6000:])
        raise
    finally:
        for run in runs:
            run.end()
        remove_folder(workdir)


def capacity(board):
    """hubsim's "capacity inroute BPS outroute BPS delay MS" line, as numbers by name."""
    for line in read(os.path.join(board, "var/log/hubsim.log")).splitlines():
        words = line.split()
        if words[:1] == ["capacity"] and len(words) == 7:
            return {words[i]: int(words[i + 1]) for i in (1, 3, 5)}
    raise AssertionError("hubsim gave no capacity")


def delayed_pings():
    """Ten pings from the LAN to the hub network, each answered once and none faster than a
    round trip over the geostationary hop; the round trips."""
    def answered():
        out = in_ns(LAN_NS, "ping", "-n", "-c", "10", "-i", "0.3", "-W", "5",
                    HUB_ADDRESS).stdout
        return out if " 10 received" in out else None

    out = wait_for(answered, "ten pings answered", timeout=60)
    times = [float(w.split("=")[1]) for w in out.split() if w.startswith("time=")]
    expect(len(times) == 10 and "duplicates" not in out and
           min(times) >= 2 * SATELLITE_DELAY_MS, "ping:\n" + out)
    return times


def tcp_goodput(reverse):
    """iperf3 TCP from the LAN to the hub network (reverse: from the hub network to the LAN):
    the receiver's goodput, bit/s, over its intervals after the first IPERF_OMIT seconds."""
    server = subprocess.Popen(["ip", "netns", "exec", HUB_NS, "iperf3", "-s", "-1", "-J", "-p",
                               "5201"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: in_ns(HUB_NS, "ss", "-Hltn", "sport = :5201").stdout.strip() or
                 server.poll() is not None, "iperf3's server")
        result = in_ns(LAN_NS, "iperf3", "-c", HUB_ADDRESS, "-p", "5201", "-t",
                       str(IPERF_SECONDS), "-O", str(IPERF_OMIT), "-C", "cubic", "-J",
                       "--get-server-output", *(["-R"] if reverse else []), timeout=120)
        report = json.loads(result.stdout)
        expect("error" not in report, "iperf3: %s" % report.get("error"))
        receiver = report if reverse else report["server_output_json"]
        counted = [i["sum"] for i in receiver["intervals"] if not i["sum"]["omitted"]]
        return (sum(i["bytes"] for i in counted) * 8 / sum(i["seconds"] for i in counted))
    finally:
        server.kill()
        server.wait()


def goodput(build, source_dir):
    """make run as it is by default, clear and with ENC=linkenc: the satellite's delay in
    hubsim's capacity and in the pings' round trips, and iperf3 TCP up and down at least
    LEAST_GOODPUT of what the satellite carries each way."""
    for tool in ("ping", "iperf3", "dnsmasq", "socat"):
        if os.geteuid() != 0 or not shutil.which(tool):
            skip("not root or no %s" % tool)
    with terminals() as (workdir, runs):
        board = os.path.join(workdir, "board")
        for enc in ("", "linkenc"):
            shutil.rmtree(board, ignore_errors=True)
            subprocess.run([os.path.join(source_dir, "tools", "lay-board"), board], check=True)
            terminal = Terminal(source_dir, build, board,
                                os.path.join(workdir, "%s.out" % (enc or "clear")),
                                env={"ENC": enc, "DELAY": ""})
            runs.append(terminal)
            terminal.in_network().close()
            cap = capacity(board)
            expect(cap["delay"] == SATELLITE_DELAY_MS, "hubsim's satellite: %r" % cap)
            times = delayed_pings()
            up, down = tcp_goodput(False), tcp_goodput(True)
            print("%s: ping %.0f-%.0f ms, up %.0f of %d bit/s (%.2f), down %.0f of %d (%.2f)" %
                  (enc or "clear", min(times), max(times), up, cap["inroute"],
                   up / cap["inroute"], down, cap["outroute"], down / cap["outroute"]),
                  flush=True)
            if min(up / cap["inroute"], down / cap["outroute"]) < LEAST_GOODPUT:
                # Where the rest went: the hub's data end, the remote's link layer, queue and
                # LAN port.
                print(terminal.hub("data", "state"))
                console = login()
                if console:
                    for command in ("ll stats", "qos sl 0 stats", "pasoc stats"):
                        print(console.command(command))
                    console.close()
            expect(up >= LEAST_GOODPUT * cap["inroute"], "%s: up %.0f bit/s" % (enc, up))
            expect(down >= LEAST_GOODPUT * cap["outroute"], "%s: down %.0f bit/s" % (enc, down))
            terminal.expect_healthy()
            pids = terminal.stop()
            expect(not [p for p in pids if alive(p)], "processes of the run left")
        print("make run goodput: passed")
        return 0


def fips(build, source_dir):
    """make run MODEL=104: the FIPS unit In Network, its hub's signed network key taken and
    spoilt ones refused."""
    for tool in ("ping", "dnsmasq", "socat"):
        if os.geteuid() != 0 or not shutil.which(tool):
            skip("not root or no %s" % tool)
    with terminals() as (workdir, runs):
        board = os.path.join(workdir, "board")
        subprocess.run([os.path.join(source_dir, "tools", "lay-board"), board, "104"],
                       check=True)
        terminal = Terminal(source_dir, build, board, os.path.join(workdir, "run.out"),
                            env={"MODEL": "104", "DELAY": "0"})
        runs.append(terminal)
        console = terminal.in_network()
        console.close()
        expect_in_order(terminal.output(), [
            "startup ok sig: 0 /pkg/sorvik-sim/version \n", "Firmware KAT passed\n",
            "KAT succeeded\n", "FIPS mode initialization completed with no errors\n"])
        expect("fips:     tools/hub command netkey" in terminal.output(), "no fips: line")
        calls = os.path.join(board, "var/log/sim-calls.log")

        def clock_set(seconds):
            return "settimeofday %d\n" % seconds in read(calls)

        ahead = int(time.time()) + 3600
        terminal.hub("command", "netkey", "net-key-1", str(ahead))
        wait_for(lambda: clock_set(ahead), "the clock set from the signed network key",
                 timeout=30)
        for fault, reasons in NETKEY_REFUSALS:
            ahead += 3600
            mark = len(terminal.output())
            terminal.hub("command", "netkey", "net-key-1", str(ahead), fault)
            refused = "NetKey message is not valid: timestamp is (%d)\n" % ahead
            wait_for(lambda: refused in terminal.output()[mark:], "%s refused" % fault,
                     timeout=30)
            expect_in_order(terminal.output()[mark:], reasons + [refused])
            expect(not clock_set(ahead), "the clock set from a %s signature" % fault)
        screen = terminal.output()
        expect(screen.count("Invalid signature\n") == 2 and
               screen.count("failed CustomerCert::Check") == 1,
               "a good signature refused, or a spoilt one twice:\n" + screen[-6000:])
        expect("Error decoding NetKey" not in screen, screen[-6000:])
        answered_pings(56)
        terminal.expect_healthy()
        pids = terminal.stop()
        expect(not [p for p in pids if alive(p)], "processes of the run left")
        expect(not leftovers(), "left: %r" % leftovers())
        print("make run fips: passed")
        return 0


def main(build, source_dir):
    for tool in ("ping", "dig", "dnsmasq", "socat"):
        if os.geteuid() != 0 or not shutil.which(tool):
            skip("not root or no %s" % tool)
    with terminals() as (workdir, runs):
        board = os.path.join(workdir, "board")
        subprocess.run([os.path.join(source_dir, "tools", "lay-board"), board], check=True)
        first = Terminal(source_dir, build, board, os.path.join(workdir, "first.out"))
        runs.append(first)
        console = first.in_network()
        transmits_healthily(console, first)
        for size in (56, 1000):
            answered_pings(size)
        transfer(workdir)
        dig_answered(board)
        first.expect_healthy()
        expect(first.hub("data", "state").startswith("data down "), "no data state")
        first.hub("silence")
        wait_state(console, False, 15)
        expect("tdma phase silent" in first.hub("tdma", "state"), "the hub is not silent")
        first.hub("speak")
        wait_state(console, True, 30)
        console.close()

        # A killed run leaves its processes and namespaces; the next run starts over them.
        pids = run_pids(board)
        os.kill(first.proc.pid, signal.SIGKILL)
        first.proc.wait()
        # As make run lays the board: what the killed run left is stopped first.
        subprocess.run([os.path.join(source_dir, "tools", "run-board"), "--clean", board],
                       check=True)
        subprocess.run([os.path.join(source_dir, "tools", "lay-board"), board], check=True)
        second = Terminal(source_dir, build, board, os.path.join(workdir, "second.out"))
        runs.append(second)
        console = second.in_network()
        answered_pings(56)
        console.close()
        board_pids = supervised(second, board)
        pids += second.stop() + board_pids
        left = [p for p in pids if alive(p)]
        expect(not left, "processes of the runs left: %r" % left)
        expect(not leftovers(), "left: %r" % leftovers())

        # The SCPC return remote against the hub simulator's SCPC hub, on a fresh board.
        shutil.rmtree(board)
        subprocess.run([os.path.join(source_dir, "tools", "lay-board"), board], check=True)
        scpc = Terminal(source_dir, build, board, os.path.join(workdir, "scpc.out"), "scpc")
        runs.append(scpc)
        console = scpc.in_network()
        for size in (56, 1000):
            answered_pings(size)
        dig_answered(board)
        scpc.expect_healthy()
        expect("scpc-hub phase in_network" in scpc.hub("scpc-hub", "state"),
               "the SCPC hub has not let the remote in")
        console.close()
        pids = scpc.stop()
        left = [p for p in pids if alive(p)]
        expect(not left, "processes of the SCPC run left: %r" % left)
        expect(not leftovers(), "left: %r" % leftovers())

        # Without root: sorvik in a user namespace of its own, hubsim on the host.
        userns = subprocess.run(AS_NOBODY + ["unshare", "--user", "--map-root-user", "--net",
                                             "true"], capture_output=True).returncode == 0
        if userns:
            plain = os.path.join(workdir, "plain")
            os.mkdir(plain)
            os.chmod(workdir, 0o755)
            top, programs = stage_for_nobody(plain, source_dir, build)
            board = os.path.join(plain, "board")
            subprocess.run([os.path.join(source_dir, "tools", "lay-board"), board], check=True)
            subprocess.run(["chown", "-R", "nobody:nogroup", plain], check=True)
            unprivileged = Terminal(top, programs, board, os.path.join(workdir, "plain.out"),
                                    as_nobody=True)
            runs.append(unprivileged)
            console = unprivileged.in_network()
            console.close()
            expect("not root" in unprivileged.output(), "no word of the run without root")
            unprivileged.expect_healthy()
            pids = unprivileged.stop()
            left = [p for p in pids if alive(p)]
            expect(not left, "processes of the run without root left: %r" % left)
        else:
            print("no user namespaces: the run without root is not tried")
        print("make run: passed")
        return 0


if __name__ == "__main__":
    modes = {(): main, ("--goodput",): goodput, ("--fips",): fips}
    if len(sys.argv) not in (3, 4) or tuple(sys.argv[3:]) not in modes:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(modes[tuple(sys.argv[3:])](os.path.abspath(sys.argv[1]),
                                        os.path.abspath(sys.argv[2])))
