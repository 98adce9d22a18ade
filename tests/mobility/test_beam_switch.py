#!/usr/bin/env python3
"""The mobile remote switching beams under traffic (tests/remote/satnet.py, prefix t81s):
hubsim serves two beams, two outroutes on two frequencies with their own inroute groups and
timeplans into the one hub network (beam 1: 1200 MHz, beam 2: 1300 MHz); the remote's
options hold both beams ([MODEM_PARAMETERS:N] with each beam's rx_freq), the map server of
make run (sim/mapserver) in the hub's network serves a map whose cell west of 1 degree east
holds beam 1 and whose cell east of it holds beam 2, so that the map crosses the satellite
(the server sees the unit's satellite address), and a GPS receiver on the serial line gives
the position. The board's service script is make run's (sim/run/service): the program's own
service restart stops it and starts it again.

- The remote joins beam 1, fetches its map across the satellite, and carries a 3 MB TCP
  transfer from the hub's network (resumable.py: it asks again from what it has when the
  path breaks), an iperf3 TCP run from the LAN to the hub's network, and pings every 0.2 s.
- The vessel moves east across 1 degree: the selector switches to beam 2 ("Map or
  Location"), the program's service restart ends it cleanly and starts it anew, it tunes beam
  2's frequency, acquires there and is In Network again; the transfer completes byte-exact
  (SHA-256 at both ends), iperf3 carries bytes before and after the switch; the outage (the
  last echo before the switch to the first after, and iperf3's longest run of empty
  seconds) is printed.
- Beam 2 falls silent at the hub ("beam 2 off") once the selector has seen the remote in the
  network there: out of the network for the net-state timeout, the beam is lost and the
  selector falls back to beam 1 ("Out of Net" on the console), the program restarts itself, and
  the remote is In Network on beam 1 again with its echoes; the times are printed.
- What crossed the satellite (hubsim --capture), read by an independent reader
  (tests/remote/downstream.py): every broadcast whole, each with the values of its beam's
  scenario (tests/remote/hub_broadcasts.py).

Runs as root with socat, ping, ethtool, iperf3; skipped (exit 77) otherwise.
usage: test_beam_switch.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
sys.path.insert(0, TESTS)
sys.path.insert(0, os.path.join(TESTS, "remote"))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
import hub_broadcasts  # noqa: E402
import track  # noqa: E402
from satnet import HUB_ADDRESS, SatNetwork, read, wait_for  # noqa: E402
from sorvik_harness import ADMIN, STOP_SECONDS, RawConsole, free_port, readable, skip  # noqa: E402

CASE = os.path.join(HERE, "beam_switch")
TRAFFIC = os.path.join(TESTS, "remote", "tdma_traffic")
PREFIX = "t81s"
FREQUENCIES = {1: 1200000000, 2: 1300000000}
# West of the border of the map's two cells (1 degree east) until the test lets it go.
START, STEP = (10.0, 0.95), (0.0, 0.02)
TRANSFER_PORT = 5201
IPERF_PORT = 5202
IPERF_SECONDS = 100
# The unit's satellite address (tests/remote/tdma_data's [SAT0_1]): its own host's
# connections to the hub's network come from it.
UNIT_SAT_ADDRESS = "10.57.0.2"
MAP_SERVER = os.path.join(os.path.dirname(TESTS), "sim", "mapserver", "map_server.py")
SERVICE = os.path.join(os.path.dirname(TESTS), "sim", "run", "service")
TRANSFER_SIZE = 3 * 1024 * 1024
NET_STATE_TIMEOUT_MS = 25000  # beam_switch/remote.opt


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


class HeldTrack(track.Track):
    """A track that stands at its start until go(), then moves on at its step a second."""

    def __init__(self, start, step):
        super().__init__(start, step)
        self.went = None

    def go(self):
        self.went = time.monotonic()

    def at(self, seconds):
        moving = 0.0 if self.went is None else time.monotonic() - self.went
        return super().at(moving)


def write_temp(text, suffix):
    f = tempfile.NamedTemporaryFile("w", suffix=suffix, delete=False)
    f.write(text)
    f.close()
    return f.name


def modem_groups(board_options):
    """The board's [MODEM_PARAMETERS], once per beam with that beam's rx_freq."""
    text = read(board_options)
    m = re.search(r"(?ms)^\[MODEM_PARAMETERS\]\n(.*?)(?=^\[)", text)
    expect(m, "no [MODEM_PARAMETERS] on the board")
    body = re.sub(r"(?m)^rx_freq\s*=.*\n", "", m.group(1))
    return "".join("\n[MODEM_PARAMETERS:%d]\n%srx_freq = %d\n" % (n, body, f)
                   for n, f in sorted(FREQUENCIES.items()))


def board_programs(board_dir):
    """The pids of the programs named sorvik of this board (its SORVIK_SYSROOT)."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/comm" % entry) as f:
                if f.read().strip() != "sorvik":
                    continue
            with open("/proc/%s/stat" % entry) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                if b"SORVIK_SYSROOT=" + board_dir.encode() in f.read().split(b"\0"):
                    found.append(int(entry))
        except (OSError, IndexError):
            pass
    return found


class ServiceProgram:
    """The program as the board's service script started it (not this test's child): its
    output is what the script's log holds from its "Starting Sorvik..." after offset."""

    class Proc:
        def __init__(self, pid):
            self.pid = pid

        def poll(self):
            try:
                with open("/proc/%d/stat" % self.pid) as f:
                    return None if f.read().rsplit(")", 1)[1].split()[0] != "Z" else 0
            except OSError:
                return 0

    def __init__(self, board, log, offset, pid):
        self.board, self.log, self.offset = board, log, offset
        self.proc = self.Proc(pid)

    def output(self):
        text = read(self.log)[self.offset:]
        at = text.find("Starting Sorvik...")
        return text[at:] if at >= 0 else ""

    def stop(self):
        if self.proc.poll() is not None:
            return 0
        os.kill(self.proc.pid, signal.SIGTERM)
        deadline = time.monotonic() + STOP_SECONDS
        while self.proc.poll() is None:
            if time.monotonic() > deadline:
                os.kill(self.proc.pid, signal.SIGKILL)
                raise AssertionError("sorvik did not end within %d s of SIGTERM (killed)"
                                     % STOP_SECONDS)
            time.sleep(0.05)
        return 0


class BeamNetwork(SatNetwork):
    def __init__(self, sorvik, source_dir, hubsim, files):
        self.files = files
        super().__init__(sorvik, source_dir, hubsim, PREFIX, files["beam1"],
                         ("--tdma", files["beam2"], "--reconnect"), os.path.join(TRAFFIC, "hub.opt"),
                         files["remote"])
        self.socat = self.replay = self.map_server = None
        self.track = HeldTrack(START, STEP)
        self.outputs = []  # the output of each run of the program before this one
        self.forward = self.session = None
        self.events_before = ""  # the console text of the sessions before this one

    def prepare(self, net):
        # The options need the board's own [MODEM_PARAMETERS] and the map server in the hub's
        # network.
        port = free_port()
        with open(self.board.options, "a") as f:
            f.write(modem_groups(self.board.options))
            f.write("\n[MAPSERVER_0]\nhostname = %s\nport = %d\n" % (HUB_ADDRESS, port))
        # The remote starts on beam 1 (without a state file it would take the highest).
        with open(self.board.path("etc/corvane/sorvik/beam_state.opt"), "w") as f:
            f.write("[SELECTED]\nbeam = 1\n")
        # The board's service script is make run's: the program's own restart is real.
        service = self.board.path("sbin/service")
        with open(service, "w") as f:
            f.write("#!/bin/sh\nexec %s \"$@\"\n" % SERVICE)
        os.chmod(service, 0o755)
        self.service_log = self.board.path("tmp/service-sorvik.out")
        os.environ["SORVIK_RUN_BUILD"] = os.path.dirname(os.path.dirname(
            os.path.abspath(self.sorvik)))
        os.environ["SORVIK_RUN_OUT"] = self.service_log
        # The hub's namespace has no address of the hub's network yet (hubsim makes its tun
        # later): the server listens on all of the namespace's.
        self.map_server = self.popen(
            self.hub_ns, sys.executable, MAP_SERVER, os.path.join(CASE, "map.txt"), "--port",
            str(port), stdout=subprocess.PIPE, text=True)
        expect(self.map_server.stdout.readline().startswith("listening "),
               "the map server did not start")
        self.map_lines = []
        threading.Thread(target=self.read_map_lines, daemon=True).start()
        line = self.board.path("dev/ttyS1")
        peer = self.board.path("var/sim/ttyS1-peer")
        os.makedirs(os.path.dirname(peer), exist_ok=True)
        os.makedirs(os.path.dirname(line), exist_ok=True)
        self.socat = subprocess.Popen(["socat", "pty,link=%s,rawer" % line,
                                       "pty,link=%s,rawer" % peer],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(line) and os.path.exists(peer), "the serial line", 10)
        self.replay = track.Replay(peer, self.track)
        self.replay.start()

    def read_map_lines(self):
        for line in self.map_server.stdout:
            self.map_lines.append(line)

    def console_text(self):
        """What a logged-in console session has shown (its events), over every run of the
        program: a session is opened when there is none (or the program restarted)."""
        if self.forward is None:
            self.forward = subprocess.Popen([self.net, "forward", self.prefix,
                                             str(self.board.port)],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.session is None:
            try:
                session = RawConsole(self.board.port)
                session.login(ADMIN)
                self.session = session
            except (OSError, EOFError, AssertionError):
                return self.events_before
        try:
            while readable(self.session.source, 0.1):
                self.session.receive()
        except (OSError, EOFError):
            pass
        return self.events_before + self.session.text()

    def close_session(self):
        if self.session:
            self.events_before += self.session.text()
            self.session.close()
            self.session = None

    def logged_in(self):
        """Whether a console session is open on the program as it runs now (one is opened
        when there is none)."""
        self.console_text()
        return self.session is not None

    def hub_command(self, line):
        self.hub.stdin.write(line + "\n")
        self.hub.stdin.flush()

    def restarts(self):
        return sum("corvane_sorvik restart" in line for line in self.board.calls())

    def service_restart(self, before, timeout):
        """Waits for the program's own service restart: the board's service script ends the
        program (cleanly: its own shutdown on SIGTERM) and starts it again, which then is
        the program."""
        wait_for(lambda: self.restarts() > before, "the service restart", timeout)
        offset = len(read(self.service_log))
        old = self.program
        wait_for(lambda: old.proc.poll() is not None, "the program's end", STOP_SECONDS)
        if isinstance(old.proc, subprocess.Popen):  # this test's child: its status
            expect(old.proc.returncode == 0, "the program ended with %s on the restart"
                   % old.proc.returncode)
        self.outputs.append(old.output())
        self.close_session()
        pids = wait_for(lambda: board_programs(self.board.dir), "the program anew", 30)
        expect(len(pids) == 1, "programs of the board: %r" % pids)
        self.program = ServiceProgram(self.board, self.service_log, offset, pids[0])


    def __exit__(self, *exc):
        if self.replay:
            self.replay.stop()
        self.close_session()
        for proc in (self.map_server, self.socat, self.forward):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
        return super().__exit__(*exc)


class Prober(threading.Thread):
    """Pings the hub from the LAN every 0.2 s and keeps the times of the echoes."""

    def __init__(self, net):
        super().__init__(daemon=True)
        self.net, self.echoes, self.stopped = net, [], threading.Event()

    def run(self):
        while not self.stopped.is_set():
            at = time.monotonic()
            if self.net.in_ns(self.net.lan_ns, "ping", "-n", "-c", "1", "-W", "1",
                              HUB_ADDRESS).returncode == 0:
                self.echoes.append(at)
            self.stopped.wait(max(0.0, 0.2 - (time.monotonic() - at)))

    def outage(self, after):
        """The longest time between two echoes after the given time."""
        times = [t for t in self.echoes if t >= after]
        gaps = [(b - a, a, b) for a, b in zip(times, times[1:])]
        return max(gaps) if gaps else None


def in_network_on(net, beam):
    return read(net.hub_log).count("tdma phase in_network beam %d" % beam)


def received(net, beam):
    return read(net.hub_log).count("beam received %d\n" % beam)


def echo_after(net, prober, since):
    return (prober.echoes and prober.echoes[-1] > since and
            net.in_ns(net.lan_ns, "ping", "-n", "-c", "1", "-W", "1", HUB_ADDRESS).returncode == 0)


def run(net):
    program = lambda: net.program.output()  # noqa: E731
    wait_for(lambda: "GOT NEW MAP" in program(), "the map", 60)
    wait_for(lambda: "> " in net.console_text(), "a console session", 20)
    # Across the satellite: the unit's own host asked from its satellite address.
    expect(any(l.startswith("request %s:" % UNIT_SAT_ADDRESS) for l in net.map_lines),
           "the map server's requests: %r" % net.map_lines)

    server = net.popen(net.hub_ns, sys.executable, os.path.join(HERE, "resumable.py"), "serve",
                       str(TRANSFER_PORT), str(TRANSFER_SIZE), stdout=subprocess.PIPE, text=True)
    fetch = iperf_server = iperf = None
    prober = Prober(net)
    try:
        sent_sha = server.stdout.readline().split()[-1]
        expect(server.stdout.readline().strip() == "listening", "the transfer server")
        fetch = net.popen(net.lan_ns, sys.executable, os.path.join(HERE, "resumable.py"),
                          "fetch", HUB_ADDRESS, str(TRANSFER_PORT), str(TRANSFER_SIZE), "5",
                          stdout=subprocess.PIPE, text=True)
        prober.start()
        wait_for(lambda: len(prober.echoes) >= 3, "echoes on beam 1", 20)
        iperf_server = net.popen(net.hub_ns, "iperf3", "-s", "-1", "-p", str(IPERF_PORT),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: net.in_ns(net.hub_ns, "ss", "-Htln", "sport", "= :%d" % IPERF_PORT)
                 .stdout.strip(), "iperf3's server", 10)
        iperf_started = time.monotonic()
        iperf = net.popen(net.lan_ns, "iperf3", "-c", HUB_ADDRESS, "-p", str(IPERF_PORT), "-t",
                          str(IPERF_SECONDS), "-i", "1", "-J", stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)

        # Across the border: the switch, the restart, beam 2.
        joined = in_network_on(net, 2)
        restarts = net.restarts()
        started = time.monotonic()
        net.track.go()
        wait_for(lambda: 'Switching to beam "two" based on Map or Location' in
                 net.console_text(), "the switch to beam 2 on the console", 30)
        net.service_restart(restarts, 30)
        # The selector's traces on this run, among them the network state it follows: a
        # session from the start, so that it also shows the events of the fall back.
        wait_for(net.logged_in, "a console session on beam 2", 20)
        net.session.command("beam debug 4")
        wait_for(lambda: "beam received 2" in read(net.hub_log), "the remote tuned to beam 2", 60)
        wait_for(lambda: in_network_on(net, 2) > joined, "the remote In Network on beam 2", 60)
        wait_for(lambda: echo_after(net, prober, started), "the hub's echo on beam 2", 60)
        lines = []
        out, _ = fetch.communicate(timeout=90)
        lines = out.splitlines()
        got = [l.split()[1] for l in lines if l.startswith("sha256 ")]
        expect(got == [sent_sha], "the transfer: %s, sent %s" % (lines, sent_sha))
        gap = prober.outage(started)
        expect(gap is not None, "no echoes around the switch")
        print("beam switch outage: %.1f s (the last echo on beam 1 to the first on beam 2); "
              "the transfer took %d connections" % (gap[0], sum(l.startswith("attempt")
                                                                 for l in lines)))
        expect(gap[0] < 60, "an outage of %.1f s" % gap[0])

        # iperf3 across the switch: bytes before it and after it, the gap between them.
        out, err = iperf.communicate(timeout=IPERF_SECONDS + 60)
        expect(iperf.returncode == 0, "iperf3: %s %s" % (out[-2000:], err[-2000:]))
        intervals = [(i["sum"]["start"], i["sum"]["bytes"]) for i in json.loads(out)["intervals"]]
        switch_at = started - iperf_started
        expect(any(n for t, n in intervals if t < switch_at), "iperf3 carried nothing on beam 1")
        expect(any(n for t, n in intervals if t > switch_at + gap[0]),
               "iperf3 carried nothing on beam 2: %r" % intervals)
        empty = longest = 0
        for _, n in intervals:
            empty = 0 if n else empty + 1
            longest = max(longest, empty)
        print("iperf3 across the switch: %.0f kbit/s over %d s, its longest run without "
              "bytes %d s" % (json.loads(out)["end"]["sum_sent"]["bits_per_second"] / 1000,
                              IPERF_SECONDS, longest))

        # Beam 2 falls silent once the selector counts the remote in the network there (its
        # net-state timeout back at net_state_timeout): the beam is lost, beam 1 taken.
        wait_for(lambda: "is_up is true, m_NetStateTimeout -> %d\n" % NET_STATE_TIMEOUT_MS in
                 program(), "the selector in the network on beam 2", 40)
        joined, tuned, restarts = in_network_on(net, 1), received(net, 1), net.restarts()
        silent = time.monotonic()
        net.hub_command("beam 2 off")
        wait_for(lambda: 'Switching to beam "one" based on Out of Net' in net.console_text(),
                 "the fall back to beam 1 on the console", 60)
        switched = time.monotonic()
        expect("Beam Lost" in program(), "no beam loss in the log")
        expect(switched - silent > NET_STATE_TIMEOUT_MS / 1000 - 1,
               "beam 1 taken %.1f s after beam 2 went silent" % (switched - silent))
        # Beam 2 is left with the penalty of a lost beam, which keeps the remote on beam 1
        # in beam 2's cell.
        expect(re.search(r"\[BEAMSELECTORSTATE_2\][^[]*\bquality\s*=\s*-60\s",
                         read(net.board.path("etc/corvane/sorvik/beam_state.opt"))),
               "beam state: " + read(net.board.path("etc/corvane/sorvik/beam_state.opt")))
        net.service_restart(restarts, 30)
        wait_for(lambda: received(net, 1) > tuned, "the remote tuned to beam 1 again", 60)
        wait_for(lambda: in_network_on(net, 1) > joined, "the remote In Network on beam 1", 60)
        wait_for(lambda: echo_after(net, prober, switched), "the hub's echo on beam 1", 60)
        back = min(t for t in prober.echoes if t > switched)
        print("beam lost: the fall back to beam 1 %.1f s after beam 2 went silent, the first "
              "echo on beam 1 %.1f s after it" % (switched - silent, back - silent))
    finally:
        prober.stopped.set()
        for proc in (fetch, server, iperf, iperf_server):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()

    expect(net.program.proc.poll() is None, "the program ended")


def main(sorvik, source_dir, hubsim):
    if os.geteuid() != 0:
        skip("the beam switch needs root")
    for tool in ("socat", "ping", "ethtool", "iperf3"):
        if not shutil.which(tool):
            skip("the beam switch needs %s" % tool)
    scenario = read(os.path.join(TRAFFIC, "hub.scenario"))
    files = {
        "beam1": write_temp(scenario + "\nfrequency = %d\n" % FREQUENCIES[1], ".scenario"),
        "beam2": write_temp(scenario + "\n" + read(os.path.join(CASE, "beam2.scenario")) +
                            "frequency = %d\n" % FREQUENCIES[2], ".scenario"),
        "remote": write_temp(read(os.path.join(TRAFFIC, "remote.opt")) + "\n" +
                             read(os.path.join(HERE, "mobile_remote", "nmea.opt")) + "\n" +
                             read(os.path.join(CASE, "remote.opt")), ".opt"),
    }
    net = BeamNetwork(sorvik, source_dir, hubsim, files)
    net.capture = True
    try:
        with net:
            try:
                run(net)
                hub_broadcasts.check_beams(read(net.capture_path), [files["beam1"], files["beam2"]])
            except AssertionError:
                for output in net.outputs:
                    print(output[-3000:])
                net.diagnose("latlong", "beamselector list")
                # Where hubsim waits, should it have stopped taking the board's program.
                print("hubsim exit status: %s" % net.hub.poll())
                for name in ("wchan", "syscall", "stat"):
                    try:
                        print("hubsim %s: %s" % (name, read("/proc/%d/%s" % (net.hub.pid, name))))
                    except OSError:
                        pass
                raise
    finally:
        for path in files.values():
            os.unlink(path)
    print("beam switch: passed")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
