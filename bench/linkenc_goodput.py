#!/usr/bin/env python3
"""TCP goodput across the TDMA remote's satellite path with link encryption on, as a ratio of
the goodput in the clear: iperf3 from the LAN to the hub (up) and from the hub to the LAN
(down), once in the clear and once with hubsim as the remote's link encryption master
(satnet.py's enc, as make run ENC=linkenc), without delay and with the geostationary delay
(270 ms each way). A benchmark: it prints figures and judges nothing.

Runs as root, in namespaces of its own:
  tools/isolated python3 bench/linkenc_goodput.py build/control/sorvik . build/sim/hubsim/hubsim
options: --seconds N (iperf3's time, default 20), --delay MS (one delay only)
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REMOTE = os.path.join(os.path.dirname(HERE), "tests", "remote")
sys.path[:0] = [REMOTE, os.path.dirname(REMOTE)]
sys.dont_write_bytecode = True  # keep the source tree clean
from satnet import SatNetwork, read  # noqa: E402
from sorvik_harness import wait_for  # noqa: E402
from test_remote_traffic import iperf3  # noqa: E402


def goodput(args, delay, enc):
    """iperf3's goodput up and down, bit/s, in the clear or with link encryption."""
    case = os.path.join(REMOTE, "tdma_traffic")
    net = SatNetwork(args.sorvik, args.source_dir, args.hubsim, "e64",
                     os.path.join(case, "hub.scenario"), ("--delay", str(delay)) if delay else (),
                     os.path.join(case, "hub.opt"), os.path.join(case, "remote.opt"))
    net.enc = "hub" if enc else None
    with net:
        if enc:
            wait_for(lambda: "enc session IN_CHANNEL" in read(net.hub_log),
                     "the link encryption session", timeout=60)
        return iperf3(net, False, args.seconds), iperf3(net, True, args.seconds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("sorvik", "source_dir", "hubsim"):
        parser.add_argument(name)
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--delay", type=int)
    args = parser.parse_args()
    for delay in (0, 270) if args.delay is None else (args.delay,):
        clear_up, clear_down = goodput(args, delay, False)
        enc_up, enc_down = goodput(args, delay, True)
        print("delay %4d ms  clear: up %8.0f down %8.0f bit/s   link encryption: up %8.0f down "
              "%8.0f bit/s   encrypted / clear: up %.3f down %.3f" %
              (delay, clear_up, clear_down, enc_up, enc_down, enc_up / clear_up,
               enc_down / clear_down), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
