#!/usr/bin/env python3
"""TCP goodput across the TDMA remote's satellite path, as a ratio of what the simulated
satellite gives: iperf3 from the LAN to the hub (up) against the inroute capacity of the
remote's timeplan, and from the hub to the LAN (down) against the outroute rate, both as
hubsim reports them; once without delay and once with the geostationary delay (270 ms each
way). A benchmark: it prints figures and judges nothing.

Runs as root, in namespaces of its own:
  tools/isolated python3 bench/satellite_goodput.py build/control/sorvik . build/sim/hubsim/hubsim
options: --seconds N (iperf3's time, default 20), --delay MS (one delay only), --scenario FILE
(hubsim's TDMA scenario, default tests/remote/tdma_traffic/hub.scenario; the hub's options
hub.opt and the remote's remote.opt beside it)
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REMOTE = os.path.join(os.path.dirname(HERE), "tests", "remote")
sys.path.insert(0, os.path.dirname(REMOTE))
sys.path.insert(0, REMOTE)
sys.dont_write_bytecode = True  # keep the source tree clean
from satnet import SatNetwork  # noqa: E402
from test_remote_traffic import iperf3  # noqa: E402


def measure(args, delay):
    hub_args = ("--delay", str(delay)) if delay else ()
    case = os.path.dirname(args.scenario)
    with SatNetwork(args.sorvik, args.source_dir, args.hubsim, "g64", args.scenario, hub_args,
                    os.path.join(case, "hub.opt"), os.path.join(case, "remote.opt")) as net:
        cap = net.capacity
        up = iperf3(net, False, args.seconds)
        down = iperf3(net, True, args.seconds)
        print("delay %4d ms  up %8.0f bit/s of %8d: %.2f   down %8.0f bit/s of %8d: %.2f" %
              (delay, up, cap["inroute"], up / cap["inroute"], down, cap["outroute"],
               down / cap["outroute"]), flush=True)
        # What the remote's queue dropped and the slots it left empty: where the rest went.
        shown = ("dropped_packets", "tx_num_waste", "tx_efficiency", "tx_partial_packet")
        print("  remote: " + ", ".join(line.strip() for line in net.console(
            "qos sl 0 stats", "qos chop stats").splitlines() if line.startswith(shown)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("sorvik")
    parser.add_argument("source_dir")
    parser.add_argument("hubsim")
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--delay", type=int, action="append")
    parser.add_argument("--scenario", default=os.path.join(REMOTE, "tdma_traffic", "hub.scenario"))
    args = parser.parse_args()
    for delay in args.delay or (0, 270):
        measure(args, delay)
    return 0


if __name__ == "__main__":
    sys.exit(main())
