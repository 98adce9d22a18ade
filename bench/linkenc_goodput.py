#!/usr/bin/env python3
"""TCP goodput across the TDMA remote's satellite path with link encryption on, as a ratio of
the goodput with it off: iperf3 from the LAN to the hub (up) and from the hub to the LAN
(down), once with the remote and hubsim in the clear and once with hubsim as the remote's
link encryption master (satnet.py, enc). A benchmark: it prints figures and judges nothing.

Runs as root, in namespaces of its own:
  tools/isolated python3 bench/linkenc_goodput.py build/control/sorvik . build/sim/hubsim/hubsim
options: --seconds N (iperf3's time, default 20), --delay MS (hubsim's delay each way, 0)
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
from sorvik_harness import wait_for  # noqa: E402
from test_remote_traffic import iperf3  # noqa: E402


def measure(args, enc):
    case = os.path.join(REMOTE, "tdma_traffic")
    hub_args = ("--delay", str(args.delay)) if args.delay else ()
    with SatNetwork(args.sorvik, args.source_dir, args.hubsim, "e64",
                    os.path.join(case, "hub.scenario"), hub_args, os.path.join(case, "hub.opt"),
                    os.path.join(case, "remote.opt"), enc="hub" if enc else None) as net:
        if enc:
            wait_for(lambda: "enc session IN_CHANNEL" in open(net.hub_log).read(),
                     "the link encryption session", timeout=60)
        return iperf3(net, False, args.seconds), iperf3(net, True, args.seconds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("sorvik")
    parser.add_argument("source_dir")
    parser.add_argument("hubsim")
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--delay", type=int, default=0)
    args = parser.parse_args()
    clear_up, clear_down = measure(args, False)
    enc_up, enc_down = measure(args, True)
    print("delay %d ms  clear: up %.0f down %.0f bit/s   encrypted: up %.0f down %.0f bit/s" %
          (args.delay, clear_up, clear_down, enc_up, enc_down))
    print("goodput encrypted / clear: up %.3f  down %.3f" %
          (enc_up / clear_up, enc_down / clear_down))
    return 0


if __name__ == "__main__":
    sys.exit(main())
