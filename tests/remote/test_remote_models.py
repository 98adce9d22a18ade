#!/usr/bin/env python3
"""The customer's traffic across the satellite path of a remote of one board model (laid by
tools/lay-board MODEL, sim/models/MODEL), in hubsim's network (satnet.py, prefix t78 with
the model and the stack): the program's own transmit and receive controls of the model's
family drive the board. One network a run, for every case in turn:

- the unit is of that model and family: the model table lets it be a remote (no "incapable"
  warning), the family's modem control is made, its board calibration and decoder image
  load (and, on a Pellam board, its SSRAM self-test passes); over SCPC the hub's carrier
  reaches the transmitter, and "remotestate" shows its frequency (TX Freq) once the
  board's delayed first power-up (Zenta) has passed, as it did before;
- ping: pings of 56 to 1472 bytes with a payload pattern, from the LAN to the hub and from
  the hub to the LAN, each reply compared by ping and each request checked at the far end;
- udp: datagrams of every size from 1 to 1472 bytes, LAN to hub and hub to LAN, each
  compared at the receiver;
- tcp: 2 MB over TCP each way, its SHA-256 compared at both ends;
- over TDMA, a minute in the network: spells of pings (0.2 s apart) with quiet stretches
  between them longer than the hub waits for a burst; the remote, serving its slots with
  nothing to send, stays in the network: hubsim never acquires it again, the remote never
  leaves, and every spell is answered.

STACK is "tdma" (the inroute of tdma_traffic) or "scpc" (make run's SCPC return remote,
sim/run/scpc).

Runs as root with ping and ethtool; skipped (exit 77) otherwise.
usage: test_remote_models.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY MODEL STACK
"""
import os
import re
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
import sorvik_harness  # noqa: E402
from satnet import HUB_ADDRESS, LAN_ADDRESS, SatNetwork, read  # noqa: E402
from sorvik_harness import ping_replies  # noqa: E402
from test_remote_traffic import expect, run_case, tcp_both_ends  # noqa: E402

# Per model: its family and the lines of the family's modem control and board calibration.
FAMILIES = {
    129: ("Zenta", ("Zenta Remote CreateZentaMdmCtrl",
                    "ExtIntf Reload ZentaBoardCalibration new successful")),
    133: ("Pellam", ("Pellam Remote CreatePellamMdmCtrl", "Loaded board Calibration",
                     "SSRAM test completed:  WO[passed] A2D[passed]")),
    146: ("Ostro", ("Ostro Remote CreateOstroMdmCtrl", "Cal file loaded")),
}
# What a board that lacks something of its family shows (none may appear).
FAULTS = ("incapable", "Modem calibration loading failed", "failed to initialize modem control",
          "Ambrett programming failed", "SSRAM Test timed out", "Failed to get board-info")
# The in-network check: its length, and the quiet between spells of pings, longer than the
# 24 frames (3 s) off the air after which hubsim takes a remote as gone: with nothing to
# send, the remote stays on the air by the bursts its frames schedule.
STAY_SECONDS = 60
QUIET_SECONDS = 8
# The delayed first power-up of a Zenta SCPC carrier ([MODEM_PARAMETERS] freq_power_init_timer,
# 10 s after the start by default), and the margin beyond it before the frequency is read.
POWER_UP_SECONDS = 10
POWER_UP_MARGIN = 10


def tx_frequency_kept(net, carrier_hz, seen_at):
    """Once the power-up delay has passed since the carrier reached the transmitter (the
    program started before that), "remotestate" still shows the hub's carrier."""
    rest = seen_at + POWER_UP_SECONDS + POWER_UP_MARGIN - time.monotonic()
    if rest > 0:  # the traffic cases take longer than this
        time.sleep(rest)
    state = net.console("remotestate")
    wanted = "TX Freq:          %.6f Mhz" % (carrier_hz / 1e6)
    expect(wanted in state, "not %r after the power-up delay:\n%s" % (wanted, state))


def stays_in_network(net):
    """A minute of spells of pings with quiet stretches between them: no phase change of the
    hub and no leave of the remote in it, and every spell answered."""
    hub_start, out_start = len(read(net.hub_log)), len(net.program.output())
    deadline = time.monotonic() + STAY_SECONDS
    spells = 0
    while time.monotonic() < deadline:
        time.sleep(QUIET_SECONDS)
        ping = net.in_ns(net.lan_ns, "ping", "-n", "-q", "-i", "0.2", "-c", "10", "-w", "20",
                         HUB_ADDRESS)
        expect(ping_replies(ping.stdout) > 0, "a spell of pings went unanswered:\n" + ping.stdout)
        spells += 1
    phases = [l for l in read(net.hub_log)[hub_start:].splitlines()
              if l.startswith("tdma phase")]
    leaves = [l for l in net.program.output()[out_start:].splitlines() if "Newtork Leave" in l]
    expect(not phases and not leaves,
           "the remote did not stay in the network: %s %s" % (phases, leaves))
    return spells


def main(sorvik, source_dir, hubsim, model, stack):
    model = int(model)
    if os.geteuid() != 0:
        sorvik_harness.skip("not root")
    for tool in ("ping", "ethtool"):
        if not shutil.which(tool):
            sorvik_harness.skip("no %s" % tool)
    family, lines = FAMILIES[model]
    if stack == "scpc":
        case_dir = os.path.join(source_dir, "sim", "run", "scpc")
        net = SatNetwork(sorvik, source_dir, hubsim, "t78" + str(model % 100) + stack[0],
                         os.path.join(case_dir, "hub.scenario"), stack="scpc", model=model)
    else:
        case_dir = os.path.join(HERE, "tdma_traffic")
        net = SatNetwork(sorvik, source_dir, hubsim, "t78" + str(model % 100) + stack[0],
                         os.path.join(case_dir, "hub.scenario"), (),
                         os.path.join(case_dir, "hub.opt"),
                         os.path.join(case_dir, "remote.opt"), model=model)
    with net:
        try:
            out = net.program.output()
            missing = [l for l in lines if l not in out]
            expect(not missing, "not a working %s board: %s\n%s" % (family, missing, out))
            faults = [l for l in FAULTS if l in out]
            expect(not faults, "the board fails: %s\n%s" % (faults, out))
            if stack == "scpc":  # the carrier programmed as the hub gave it (100 Hz units)
                carrier = re.search(r"(?m)^centre_frequency = (\d+)", read(net.scenario))
                carrier_hz = int(carrier.group(1)) * 100
                expect("UpdateFrameInfo: freq %d " % carrier_hz in out,
                       "the hub's carrier never reached the transmitter:\n" + out)
                carrier_seen = time.monotonic()
            cap = net.capacity
            print("model %d (%s) %s: capacity inroute %d bit/s outroute %d bit/s" %
                  (model, family, stack, cap["inroute"], cap["outroute"]))
            for case in ("ping", "udp"):
                run_case(net, case)
                print("model %d %s %s: passed" % (model, stack, case))
            up = tcp_both_ends(net, net.lan_ns, net.hub_ns, HUB_ADDRESS)
            down = tcp_both_ends(net, net.hub_ns, net.lan_ns, LAN_ADDRESS)
            print("model %d %s tcp 2 MB up %.0f bit/s, down %.0f bit/s: passed" %
                  (model, stack, up, down))
            if stack == "scpc":
                tx_frequency_kept(net, carrier_hz, carrier_seen)
                print("model %d %s TX Freq %.6f MHz: passed" % (model, stack, carrier_hz / 1e6))
            if stack == "tdma":
                spells = stays_in_network(net)
                print("model %d %s in the network %d s, %d spells of pings: passed" %
                      (model, stack, STAY_SECONDS, spells))
        except AssertionError:
            print(net.hub_tail())
            print(net.program.output()[-3000:])
            raise
    print("remote model %d %s: passed" % (model, stack))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
