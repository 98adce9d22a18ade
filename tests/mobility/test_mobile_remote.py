#!/usr/bin/env python3
"""The mobile remote in hubsim's network (tests/remote/satnet.py, prefix t81 and a case
letter): the TDMA remote with [MOBILE] is_mobile, on the move. One case a run:

- track: a GPS receiver on the board's serial line (a pseudo-terminal, track.py) gives a fix
  a second along a track heading east; the remote comes In Network, carries pings and 2 MB
  of TCP each way (SHA-256 at both ends) while the position moves, and "latlong" follows the
  track;
- antenna: an antenna controller (sim/antenna/orbit_controller.py) on the board's loopback;
  "antenna point" starts the client: it is asked the status, then its satellite settings,
  and is given those of [SATELLITE], in that order; the remote transmits only once the
  controller tracks, so it comes In Network after that; the position is the controller's
  ("latlong" follows its track); a controller that stops answering mutes the remote within
  a few seconds; answering again, it is pointed again and the remote comes back into the
  network (hubsim offering acquisition again) with its traffic;
- bad_input: on the serial line, among the track's fixes, sentences with broken fields and
  impossible coordinates, a flood of them and line noise: each kind refused with a log line
  at the default level, the flood in a few lines, the position never taken from them, the
  remote In Network with its traffic throughout;
- antenna_garbage: a controller answering garbage: its replies refused in the log, nothing
  ends, the remote back in the network with its traffic once it answers again;
- schlumberger, seatel: the other clients, chosen by [ANTENNA] manufacturer and model, each
  with its controller model (sim/antenna/schlumberger_controller.py, a menu terminal over
  telnet; seatel_controller.py, a unit of short commands): the pointing commands in order,
  then its status and position polled ("latlong" follows the controller's track, the remote
  In Network with its traffic), its GPS without a fix reported as none
  ("latlong" unavailable) and back, a silent controller muting the remote (and its position
  reported as none), and the unit back in the network with its traffic once it answers;
- bad_maps: a map server on the board's loopback (map_server.py) serves the beam map; the
  remote takes it, then one whose cells are maplets (maplets.txt), loading the maplet of its
  position; then, asked for a new map from the console each time, gets a corrupted one, one
  cut short before its end (NUL), ones with Windows line ends, a bad entry index and an axis
  too fine, and one whose connection closes before the end: each refused with its log line,
  the map in use (its maplet's gain) and the beam kept, and the map file on the board still
  the map in use, the remote In Network with its traffic; the good map served again is
  taken.

Runs as root with socat, ping, ethtool; skipped (exit 77) otherwise.
usage: test_mobile_remote.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY CASE
"""
import os
import re
import shutil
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
import track  # noqa: E402
from satnet import HUB_ADDRESS, SatNetwork, read, wait_for  # noqa: E402
import test_remote_traffic  # noqa: E402
from sorvik_harness import ping_replies, skip  # noqa: E402

CASES = os.path.join(HERE, "mobile_remote")
TRAFFIC = os.path.join(TESTS, "remote", "tdma_traffic")
# Heading east at 0.002 degrees a second (about 800 km/h at 10 degrees north: quick enough
# for "latlong"'s six decimals to show each second's move).
START, STEP = (10.0, 0.0), (0.0, 0.002)
ANTENNA_START = (10.0, 15.0)
# Each case's namespaces, apart from the others'.
PREFIXES = {"track": "t81t", "antenna": "t81a", "bad_input": "t81b", "antenna_garbage": "t81g",
            "schlumberger": "t81c", "seatel": "t81e", "bad_maps": "t81m"}
# Each case's antenna controller model and the ship's step a second on its track: the SeaTel
# unit gives positions in whole minutes, so its ship moves quicker for them to show the move.
CONTROLLERS = {"antenna": ("orbit_controller.py", STEP, "antenna.opt"),
               "antenna_garbage": ("orbit_controller.py", STEP, "antenna.opt"),
               "schlumberger": ("schlumberger_controller.py", STEP, "schlumberger.opt"),
               "seatel": ("seatel_controller.py", (0.0, 0.02), "seatel.opt")}


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def latlong(net):
    """The console's position as (lat, lon) in signed degrees, or None when unavailable."""
    text = net.console("latlong")
    m = re.search(r"latlong = ([0-9.]+) ([NS]) ([0-9.]+) ([EW])", text)
    if not m:
        expect("unavailable" in text, "latlong answered %r" % text)
        return None
    lat = float(m.group(1)) * (1 if m.group(2) == "N" else -1)
    lon = float(m.group(3)) * (1 if m.group(4) == "E" else -1)
    return lat, lon


def follows(net, where, label, step=STEP, lag=2.5, resolution=0.0):
    """latlong now is where the track is now (within lag seconds of movement, and the
    source's resolution in degrees), and a few seconds later it has moved on with it."""
    seen = []
    for _ in range(2):
        before = where()
        got = latlong(net)
        after = where()
        expect(got is not None, "%s: no position" % label)
        lo, hi = sorted((before[1], after[1]))
        slack = lag * abs(step[1]) + resolution + 1e-5
        expect(abs(got[0] - before[0]) < 1e-4 + resolution and
               lo - slack <= got[1] <= hi + slack,
               "%s: latlong %s, the track at %s .. %s" % (label, got, before, after))
        seen.append(got)
        time.sleep(3)
    expect(seen[1][1] - seen[0][1] > 2 * abs(step[1]),
           "%s: the position did not move on: %s" % (label, seen))
    return seen


def traffic(net):
    """Pings both ways and 2 MB of TCP each way, SHA-256 compared at both ends."""
    for namespace, target in ((net.lan_ns, HUB_ADDRESS), (net.hub_ns, "192.168.0.2")):
        result = net.in_ns(namespace, "ping", "-n", "-c", "5", "-i", "0.3", "-w", "20", "-s",
                           "1000", target)
        expect(ping_replies(result.stdout) >= 5, "ping %s:\n%s" % (target, result.stdout))
    test_remote_traffic.tcp_both_ends(net, net.lan_ns, net.hub_ns, HUB_ADDRESS)
    test_remote_traffic.tcp_both_ends(net, net.hub_ns, net.lan_ns, "192.168.0.2")


def silence_mutes(net):
    """The controller falls silent: the remote stops transmitting (three echoes in a row
    missing, so that one echo lost on a loaded machine is not taken for it), and stays so."""
    net.tell("silent")
    silent_at = time.monotonic()

    def echoes(count):
        ping = net.in_ns(net.lan_ns, "ping", "-n", "-c", str(count), "-i", "0.5", "-W", "1",
                         HUB_ADDRESS)
        return ping_replies(ping.stdout)
    wait_for(lambda: echoes(3) == 0, "the transmitter muted", 30)
    print("muted %.1f s after the controller fell silent" % (time.monotonic() - silent_at))
    expect(echoes(4) == 0, "the hub answered with the controller silent")


def hub_command(net, line):
    net.hub.stdin.write(line + "\n")
    net.hub.stdin.flush()


def reacquire(net):
    """A remote that went quiet for long leaves the network on its own and waits for the
    hub's acquisition, which hubsim offers only from its start or after "speak": silence the
    hub and let it speak again, and wait until the remote is In Network."""
    joined = read(net.hub_log).count("tdma phase in_network")
    hub_command(net, "silence")
    wait_for(lambda: "tdma phase silent" in read(net.hub_log), "the hub silent", 10)
    hub_command(net, "speak")
    wait_for(lambda: read(net.hub_log).count("tdma phase in_network") > joined,
             "the remote In Network again", 60)
    wait_for(lambda: net.in_ns(net.lan_ns, "ping", "-n", "-c", "1", "-W", "1",
                               HUB_ADDRESS).returncode == 0, "the hub's echo again", 60)


def options(*names):
    """The traffic test's remote options and the named ones of this case, in one file."""
    f = tempfile.NamedTemporaryFile("w", suffix=".opt", delete=False)
    f.write(read(os.path.join(TRAFFIC, "remote.opt")))
    for name in names:
        f.write("\n" + read(os.path.join(CASES, name)))
    f.close()
    return f.name


class MobileNetwork(SatNetwork):
    """The satellite network with the board's serial line, a GPS track on it, and (antenna)
    the antenna controller in the board namespace."""

    def __init__(self, sorvik, source_dir, hubsim, case, opts, antenna=None):
        super().__init__(sorvik, source_dir, hubsim, PREFIXES[case],
                         os.path.join(TRAFFIC, "hub.scenario"), (),
                         os.path.join(TRAFFIC, "hub.opt"), opts)
        self.antenna = antenna  # (the controller model's script, the ship's step), or None
        self.socat = self.replay = self.controller = self.map_server = None
        self.maps = case == "bad_maps"
        self.map_lines = []
        self.controller_lines = []

    def prepare(self, net):
        line = self.board.path("dev/ttyS1")
        peer = self.board.path("var/sim/ttyS1-peer")
        os.makedirs(os.path.dirname(peer), exist_ok=True)
        os.makedirs(os.path.dirname(line), exist_ok=True)
        self.socat_log = tempfile.TemporaryFile()
        self.socat = subprocess.Popen(["socat", "-d", "-d", "pty,link=%s,rawer" % line,
                                       "pty,link=%s,rawer" % peer],
                                      stdout=subprocess.DEVNULL, stderr=self.socat_log)
        deadline = time.monotonic() + 30
        while not (os.path.exists(line) and os.path.exists(peer)) and self.socat.poll() is None \
                and time.monotonic() < deadline:
            time.sleep(0.02)
        self.socat_log.seek(0)
        said = self.socat_log.read().decode(errors="replace")
        expect(self.socat.poll() is None and os.path.exists(line) and os.path.exists(peer),
               "socat made no serial line (exit %s):\n%s" % (self.socat.poll(), said))
        self.replay = track.Replay(peer, track.Track(START, STEP))
        self.replay.start()
        if self.maps:
            # The remote starts on its beam (the map's), and the map server serves its map.
            with open(self.board.path("etc/corvane/sorvik/beam_state.opt"), "w") as f:
                f.write("[SELECTED]\nbeam = 1\n")
            self.map_server = self.popen(
                self.board_ns, sys.executable, os.path.join(HERE, "map_server.py"), "5150",
                os.path.join(CASES, "map.txt"), self.board.path("tmp/map-request"), "--repeat",
                "--control", stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            expect(self.map_server.stdout.readline().strip() == "listening",
                   "the map server did not start")
            threading.Thread(target=self._map_lines, daemon=True).start()
        if self.antenna:
            script, self.antenna_step = self.antenna
            self.controller = self.popen(
                self.board_ns, sys.executable,
                os.path.join(self.source_dir, "sim", "antenna", script),
                "--start", str(ANTENNA_START[0]), str(ANTENNA_START[1]),
                "--step", str(self.antenna_step[0]), str(self.antenna_step[1]),
                "--port", "6001",
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            self.controller_t0 = time.monotonic()
            expect(self.controller.stdout.readline().startswith("listening"),
                   "the antenna controller did not start")
            threading.Thread(target=self._controller_lines, daemon=True).start()
            # The client is idle until it is told to point; the remote transmits only after.
            threading.Thread(target=self._point, daemon=True).start()

    def _map_lines(self):
        for line in self.map_server.stdout:
            self.map_lines.append(line.strip())

    def serve_map(self, spec):
        self.map_server.stdin.write("serve %s\n" % spec)
        self.map_server.stdin.flush()
        wait_for(lambda: "serving " + spec in self.map_lines, "the map server's choice", 5)

    def _controller_lines(self):
        for line in self.controller.stdout:
            self.controller_lines.append(line.strip())

    def _point(self):
        deadline = time.monotonic() + 40
        while time.monotonic() < deadline and not self.controller_lines:
            self.console("antenna point")
            time.sleep(1)

    def antenna_position(self):
        t = time.monotonic() - self.controller_t0
        return (ANTENNA_START[0] + self.antenna_step[0] * t,
                ANTENNA_START[1] + self.antenna_step[1] * t)

    def tell(self, word):
        self.controller.stdin.write(word + "\n")
        self.controller.stdin.flush()
        wait_for(lambda: "did " + word in self.controller_lines, "the controller " + word, 5)

    def __exit__(self, *exc):
        if self.replay:
            self.replay.stop()
        for proc in (self.controller, self.map_server, self.socat):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
        return super().__exit__(*exc)


def commands(lines):
    """The commands the controller was given; the status query's word (256, or 384 once the
    receiver is locked) is the client's own."""
    return [l.split()[0] if l.startswith("status ") else l for l in lines
            if l not in ("connected", "closed") and not l.startswith("did ")]


def case_track(net):
    first = follows(net, net.replay.position, "before the traffic")
    traffic(net)
    last = follows(net, net.replay.position, "after the traffic")
    expect(last[0][1] > first[1][1], "the position stood still under traffic")


def case_antenna(net):
    cmds = commands(net.controller_lines)
    expect(cmds[:4] == ["status", "satquery",
                        "satset lon=15.000 pol=vl freq=1250.500 lnb=1722 skew=2.5", "status"],
           "the pointing commands: %s" % cmds[:8])
    expect(net.controller_lines[0] == "connected", "first: %s" % net.controller_lines[:2])
    # Tracking: status polls (384 once the receiver is locked) and position queries.
    wait_for(lambda: "position" in net.controller_lines and
             "status 384" in net.controller_lines, "status and position polls", 20)
    follows(net, net.antenna_position, "the controller's position")
    # The ACM report carries the client's C/N adjustment, which this controller's has none of.
    acm = [l for l in read(net.hub_log).splitlines() if l.startswith("acm ")]
    expect(acm and " antenna 0 " in acm[-1], "the ACM reports: %s" % acm[-3:])
    traffic(net)

    # The controller stops answering: within connect_timeout (3 s) the remote stops
    # transmitting, and nothing of the LAN reaches the hub.
    silence_mutes(net)
    # It answers again: the client, asking again, sees it tracking; the remote transmits
    # again and comes back into the network.
    asked = len(net.controller_lines)
    net.tell("answer")
    wait_for(lambda: "satquery" in net.controller_lines[asked:], "the pointing again", 20)
    reacquire(net)
    traffic(net)


BAD_LINES = [
    # broken fields
    "$GPRMC,120000.00,A,10x0.0000,N,00000.0000,E,012.0,090.0,301226,,,A*00\r\n",
    "$GPGGA,120000.00,1000.0000,Q,00000.0000,E,1,08,0.9,5.0,M,40.0,M,,*00\r\n",
    "$GPRMC,120000.00,A,1000.0000,N,00000.0000\r\n",
    # impossible coordinates
    "$GPRMC,120000.00,A,9500.0000,N,00000.0000,E,012.0,090.0,301226,,,A*00\r\n",
    "$GPGGA,120000.00,1000.0000,N,18500.0000,W,1,08,0.9,5.0,M,40.0,M,,*00\r\n",
    "$GPGLL,1075.0000,N,00000.0000,E,120000.00,A,A*00\r\n",
]


def case_bad_input(net):
    follows(net, net.replay.position, "before the bad input")
    out = net.program.output()
    start = len(out)
    for line in BAD_LINES:
        net.replay.write(line)
    net.replay.write(b"\x00\x01\xff$GP\x83garbage\r\n$\r\n" + bytes(range(32, 127)) + b"\r\n")

    def refused():
        return net.program.output()[start:]
    wait_for(lambda: refused().count("GPSdeviceNMEA: refused") >= 5, "the refusals", 10)
    log = refused()
    for kind, sample in (("malformed", "10x0.0000"), ("out-of-range", "9500.0000")):
        expect(re.search(r'refused %s sentence "\$GP[^"]*%s' % (kind, re.escape(sample)), log),
               "no %s refusal in:\n%s" % (kind, log[-2000:]))
    # A flood of them costs a few lines and a count, and the position is never theirs.
    flood_at = len(net.program.output())
    for _ in range(200):
        net.replay.write(BAD_LINES[3])
    wait_for(lambda: "more lines in the last" in net.program.output()[flood_at:],
             "the count of the refusals left out", 20)
    flood = net.program.output()[flood_at:]
    expect(flood.count("GPSdeviceNMEA: refused") <= 10,
           "the flood printed %d lines" % flood.count("GPSdeviceNMEA: refused"))
    follows(net, net.replay.position, "after the bad input")
    expect(net.program.proc.poll() is None, "the program ended")
    traffic(net)


def case_antenna_garbage(net):
    net.tell("garbage")
    at = len(net.program.output())
    wait_for(lambda: net.program.output()[at:].count("bad response from ctlr") >= 2,
             "the garbage refused", 20)
    net.tell("answer")
    reacquire(net)
    expect(net.program.proc.poll() is None, "the program ended")
    traffic(net)


# The pointing of a fresh controller, as each model prints it: a login, the four menu items
# read and those that differ typed and read back, the settings saved, the status screen;
# a clear, the seven settings asked, the whole set written, the status asked.
POINTING = {
    "schlumberger": ["login screen", "login", "open 1111", "set 1111 1250.500000", "show 1111",
                     "open 231", "set 231 Y", "show 231", "open 2341", "open 41",
                     "set 41 15.000000", "show 41", "save", "status"],
    "seatel": ["clear", "S", "q", "mh999", "mi999", "mj999", "mW999", "mu999",
               "mu000", "c0035", "c0039", "c0033", "c0049", "c1250", "d1100", "mQ033", "mW002",
               "t1234", "T3450", "S"],
}
# The commands among them that write a setting.
WRITES = {"schlumberger": {"set 1111 1250.500000", "set 231 Y", "set 41 15.000000"},
          "seatel": set(POINTING["seatel"][8:-1])}
# The position query as each model prints it.
POSITION = {"schlumberger": "position", "seatel": "?@"}
# What a controller is asked first on a new connection.
FIRST = {"schlumberger": "login screen", "seatel": "clear"}


def case_client(net, case):
    lines = net.controller_lines
    expect(lines[0] == "connected", "first: %s" % lines[:2])
    cmds = commands(lines)
    expect(cmds[:len(POINTING[case])] == POINTING[case], "the pointing commands: %s" % cmds[:24])
    # Tracking: status polls and position queries; the position is the controller's.
    wait_for(lambda: lines.count(POSITION[case]) >= 2, "position polls", 20)
    resolution = 1.0 / 60 if case == "seatel" else 0.0
    follows(net, net.antenna_position, "the controller's position", net.antenna_step, 4.0,
            resolution)
    acm = [l for l in read(net.hub_log).splitlines() if l.startswith("acm ")]
    expect(acm and " antenna 0 " in acm[-1], "the ACM reports: %s" % acm[-3:])
    traffic(net)

    # The controller's GPS loses its fix: the client reports none, and the fix again after.
    net.tell("nofix")
    wait_for(lambda: latlong(net) is None, "the position reported as none", 20)
    net.tell("fix")
    wait_for(lambda: latlong(net) is not None, "the position again", 20)

    # The controller stops answering: connect_timeout (3 s) after its last answer the client
    # lets it go and the remote stops transmitting; the position is reported as none.
    silence_mutes(net)
    wait_for(lambda: latlong(net) is None, "no position with the controller silent", 20)
    # It answers again: the client's next connection walks it again (all equal now) and
    # finds it tracking; the remote comes back into the network with its traffic.
    asked = len(lines)
    net.tell("answer")
    wait_for(lambda: "status" in commands(lines[asked:]) or
             commands(lines[asked:]).count("S") >= 2, "the status asked again", 30)
    again = commands(lines[asked:])
    expect(FIRST[case] in again, "no new connection walked: %s" % again[:20])
    expect(not WRITES[case].intersection(again), "settings written again: %s" % again[:24])
    reacquire(net)
    traffic(net)


def case_bad_maps(net):
    program = net.program.output
    wait_for(lambda: "GOT NEW MAP" in program(), "the map", 30)
    expect("served " + os.path.join(CASES, "map.txt") in net.map_lines,
           "the map server: %s" % net.map_lines)
    good = os.path.join(CASES, "map.txt")
    text = read(good)
    # A map whose cells are maplets: taken, and the maplet of the position loaded from the
    # map file (without it the position has no gain). Its gain is the other map's: the
    # transmit power stays as it was.
    maplets = os.path.join(CASES, "maplets.txt")
    gain = lambda: net.console("beamselector txpower gain")  # noqa: E731
    net.serve_map(maplets)
    at_out = len(program())
    net.console("beamselector newmap")
    wait_for(lambda: "GOT NEW MAP" in program()[at_out:], "the map with maplets", 20)
    wait_for(lambda: "Map Gain for this location : 4.100000" in gain(),
             "the maplet's gain: %s" % gain(), 20)
    map_file = net.board.path("etc/corvane/sorvik/mapfile")
    # A corrupted byte (the quality of the cell's beam a letter), the map cut in the middle
    # of its cells (and ended by the NUL as a whole map is), the connection closed there; and
    # the parser's other refusals: Windows line ends, a reference to an entry never written,
    # an axis of 21 values.
    at = text.index("1:200,50;")
    unparsable = re.escape("Saving an unparsable mapfile for debug.")
    texts = [
        ("corrupted", text.replace("1:200,50;", "1:200,5O;"),
         r"while reading line 2:,syntax error, unexpected TK_NAME"),
        ("cut short", text[:at + 4], r"while reading line 2:,syntax error, unexpected \$end"),
        ("Windows line ends", text.replace("\n", "\r\n"),
         r"while reading line 0:,syntax error, unexpected \$undefined"),
        ("a bad entry index", text.replace("1:200,50;", "1;"),
         r"while reading line 2:,beam value has a bad index"),
        ("an axis too fine", text.replace("{ 0,9 :", "{ [0,20] :"),
         r"grid is too fine(while reading line 2:,\n)+"),
    ]
    temps = [write_temp(t) for _, t, _ in texts]
    refusals = [(kind, path, [said, unparsable]) for (kind, _, said), path in zip(texts, temps)]
    refusals.append(
        ("closed early", "%s@%d" % (good, at + 4),
         [r"MapClient: the map from 127\.0\.0\.1 port 5150 ended short after \d+ bytes; "
          r"no map taken"]))
    restarts = lambda: sum("corvane_sorvik restart" in l for l in net.board.calls())  # noqa
    joined = read(net.hub_log).count("tdma phase in_network")
    try:
        for kind, spec, said in refusals:
            net.serve_map(spec)
            served = net.map_lines.count("served " + spec)
            at_out = len(program())
            expect("Initiating Map request" in net.console("beamselector newmap"),
                   "%s: the console's request" % kind)
            wait_for(lambda: net.map_lines.count("served " + spec) > served,
                     "%s: the map served" % kind, 20)
            wait_for(lambda: all(re.search(line, program()[at_out:]) for line in said),
                     "%s: the refusal in the log" % kind, 20)
            expect("GOT NEW MAP" not in program()[at_out:], "%s: taken as a map" % kind)
            # The map in use stays: the beam is in it and its gain is read from it.
            shown = net.console("beamselector list", "beamselector txpower gain")
            expect("1 is currently selected" in shown and "1 = one\n" in shown.replace("\r", "")
                   and "(Not in map)" not in shown
                   and "Map Gain for this location : 4.100000" in shown,
                   "%s: the map in use: %s" % (kind, shown))
            # And so does its file, from which its maplets are read.
            expect(read(map_file) == read(maplets), "%s: the map file replaced" % kind)
            expect("one beam, its cells in maplets" in net.console("map show"),
                   "%s: the map in use not shown" % kind)
            ping = net.in_ns(net.lan_ns, "ping", "-n", "-c", "3", "-i", "0.3", "-W", "2",
                             HUB_ADDRESS)
            expect(ping_replies(ping.stdout) >= 2, "%s: the hub's echo:\n%s" % (kind, ping.stdout))
        expect(os.path.exists(net.board.path("etc/corvane/sorvik/badmap")),
               "the unparsable map not kept for inspection")
        # The good map again: taken.
        net.serve_map(good)
        at_out = len(program())
        net.console("beamselector newmap")
        wait_for(lambda: "GOT NEW MAP" in program()[at_out:], "the good map taken again", 20)
    finally:
        for path in temps:
            os.unlink(path)
    out = program()
    expect("Switching to beam" not in out and restarts() == 0, "the beam was left")
    expect(read(net.hub_log).count("tdma phase in_network") == joined,
           "the remote left the network: %s" %
           [l for l in (read(net.hub_log) + out).splitlines()
            if l.startswith("tdma phase") or "Newtork Leave" in l])
    expect(net.program.proc.poll() is None, "the program ended")
    traffic(net)


def write_temp(text):
    f = tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False)
    f.write(text)
    f.close()
    return f.name


def main(sorvik, source_dir, hubsim, case):
    for tool in ("socat", "ping", "ethtool"):
        if not shutil.which(tool):
            skip("no %s" % tool)
    controller = CONTROLLERS.get(case)
    opts = options(controller[2] if controller else "nmea.opt",
                   *(["maps.opt"] if case == "bad_maps" else []))
    net = MobileNetwork(sorvik, source_dir, hubsim, case, opts,
                        antenna=controller[:2] if controller else None)
    try:
        with net:
            try:
                if case == "track":
                    case_track(net)
                elif case == "antenna":
                    case_antenna(net)
                elif case == "bad_input":
                    case_bad_input(net)
                elif case == "antenna_garbage":
                    case_antenna_garbage(net)
                elif case == "bad_maps":
                    case_bad_maps(net)
                elif case in POINTING:
                    case_client(net, case)
                else:
                    raise AssertionError("no case %s" % case)
            except AssertionError:
                print("controller: %s" % net.controller_lines[-30:])
                net.diagnose("latlong", "antenna params stats")
                raise
    finally:
        os.unlink(opts)
    print("mobile remote %s: passed" % case)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
