#!/usr/bin/env python3
"""make run STACK=mobile unattended, driven through tools/run-board as a user would: the mobile
remote on a fresh board, the ship setting out in beam 1 of hubsim's two beams, nothing typed.

- The remote comes into the network on beam 1 ("hub: tdma phase in_network beam 1"); its beam
  map comes across the satellite from the map server in the hub's network: the server
  ("map: served 10.57.0.2:...", the unit's satellite address) and the program ("GOT NEW MAP")
  say so, and only then does the selector judge the ship's place.
- The ship crosses the map's border (15 E): within 5 minutes of the start the console shows
  'Switching to beam "two" based on Map or Location' while the remote is still on beam 1;
  the program's own service restart follows (the board's service script: "service
  corvane_sorvik restart" in the board's calls, a new program on the screen), the remote
  tunes to beam 2 ("hub: beam received 2") and is In Network there; the hub answers the
  LAN's pings again and "latlong" shows the ship east of the border.
- Ctrl-C leaves no process, namespace or veth of the run.

Runs as root (inside tools/isolated) with ping and dnsmasq; skipped otherwise.
usage: test_make_run_mobile.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
from sorvik_harness import ADMIN, RawConsole, read_text as read, readable, skip, wait_for  # noqa: E402
from test_make_run import (CONSOLE_PORT, HUB_ADDRESS, LAN_NS, Terminal, alive, expect,  # noqa: E402
                           in_ns, leftovers, run_pids)

# The switch comes within this of the start (the ship crosses the border about 150 s after
# the antenna controller starts); the rest of the waits are bounds for a loaded machine.
SWITCH_SECONDS = 300
BORDER_LONGITUDE = 15.0
SWITCH = 'Switching to beam "two" based on Map or Location'
RESTART = "service corvane_sorvik restart"
TUNED_2 = "\nhub: beam received 2\n"


class Console:
    """Logged-in console sessions over the program's runs, with what each has shown (its
    events among it); a session is opened again when the program restarted."""

    def __init__(self):
        self.before, self.session = "", None

    def text(self):
        if self.session is None:
            try:
                session = RawConsole(CONSOLE_PORT)
                session.login(ADMIN)
                self.session = session
            except (OSError, EOFError, AssertionError):
                return self.before
        try:
            while readable(self.session.source, 0.1):
                if not self.session.receive():
                    raise EOFError
        except (OSError, EOFError):
            self.close()
        return self.before + (self.session.text() if self.session else "")

    def command(self, line):
        self.text()
        return self.session.command(line) if self.session else ""

    def close(self):
        if self.session:
            self.before += self.session.text()
            self.session.close()
            self.session = None


def echo():
    return in_ns(LAN_NS, "ping", "-n", "-c", "1", "-W", "2", HUB_ADDRESS).returncode == 0


def longitude(latlong):
    """The east longitude of a "latlong" answer ("latlong = 10.000000 N 15.1 E"), or None."""
    m = re.search(r"latlong = [0-9.]+ [NS] ([0-9.]+) E", latlong)
    return float(m.group(1)) if m else None


def main(build, source_dir):
    for tool in ("ping", "dnsmasq", "socat"):
        if os.geteuid() != 0 or not shutil.which(tool):
            skip("not root or no %s" % tool)
    workdir = tempfile.mkdtemp(prefix="sorvik-run-mobile-")
    board = os.path.join(workdir, "board")
    terminal = None
    console = Console()
    try:
        subprocess.run([os.path.join(source_dir, "tools", "lay-board"), board], check=True)
        started = time.monotonic()
        terminal = Terminal(source_dir, build, board, os.path.join(workdir, "mobile.out"),
                            "mobile")
        terminal.wait_up()
        screen = terminal.output
        calls = lambda: read(os.path.join(board, "var/log/sim-calls.log"))  # noqa: E731
        wait_for(lambda: "> " in console.text(), "a console session", 60)

        # Beam 1, and the map across the satellite from the hub's network.
        wait_for(lambda: "hub: tdma phase in_network beam 1" in screen(),
                 "the remote In Network on beam 1", 120)
        wait_for(lambda: "map: served 10.57.0.2:" in screen(), "the map served across the"
                 " satellite", 120)
        wait_for(lambda: "GOT NEW MAP" in screen(), "the map taken", 30)
        wait_for(echo, "the hub's echo on beam 1", 60)
        expect(SWITCH not in console.text(), "switched before the map came")
        expect(RESTART not in calls(), "restarted on beam 1:\n" + calls())

        # Across the border: the switch, the program's own restart, beam 2.
        wait_for(lambda: SWITCH in console.text(), "the switch to beam 2 on the console",
                 max(0, SWITCH_SECONDS - (time.monotonic() - started)))
        switched = time.monotonic()
        print("the switch to beam 2 %.0f s after the start" % (switched - started))
        expect(TUNED_2 not in screen(), "on beam 2 before the switch")
        wait_for(lambda: RESTART in calls(), "the program's service restart", 60)
        console.close()
        wait_for(lambda: screen().count("Starting Sorvik...") >= 2, "the program anew", 60)
        wait_for(lambda: TUNED_2 in screen(), "the remote tuned to beam 2", 60)
        wait_for(lambda: "hub: tdma phase in_network beam 2" in screen(),
                 "the remote In Network on beam 2", 120)
        wait_for(echo, "the hub's echo on beam 2", 60)
        expect(calls().count(RESTART) == 1, "restarts:\n" + calls())
        east = wait_for(lambda: longitude(console.command("latlong")), "the ship's position", 60)
        expect(east > BORDER_LONGITUDE, "the ship at %s E on beam 2" % east)
        print("In Network on beam 2 %.0f s after the switch, the ship at %.3f E"
              % (time.monotonic() - switched, east))
        console.close()

        pids = terminal.stop()
        left = [p for p in pids if alive(p)]
        expect(not left, "processes of the run left: %r" % left)
        expect(not leftovers(), "left: %r" % leftovers())
        print("make run mobile: passed")
        return 0
    except AssertionError:
        if terminal:
            print(terminal.output()[-8000:])
            print(console.text()[-3000:])
            print(read(os.path.join(board, "var/log/hubsim.log"))[-2000:])
        raise
    finally:
        console.close()
        if terminal:
            terminal.end(60)
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
