#!/usr/bin/env python3
"""The SCPC return carrier of make run's SCPC remote (sim/run/scpc) in hubsim's network
(satnet.py, prefix t93c): hubsim carries the remote's writes at the carrier's rate from its
scenario's symbol rate, modulation and FEC, and states that rate ("capacity inroute BPS").

- rate: the stated rate is the scenario's (symbol rate x bits per symbol x code rate), and
  iperf3 TCP from the LAN to the hub for 20 s carries at least 0.9 of it and never more.

Runs as root with ping, ethtool and iperf3; skipped otherwise (exit 77, a failure under CI).
usage: test_remote_scpc_carrier.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY CASE
"""
import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
from satnet import HUB_ADDRESS, SatNetwork, read, wait_for  # noqa: E402
from sorvik_harness import skip  # noqa: E402

# Bits per symbol by modulation (BPSK, QPSK, 8PSK) and code rates by FEC 1 .. 8.
BITS_PER_SYMBOL = {0: 1, 1: 2, 2: 3}
CODE_RATES = {1: (1, 3), 2: (1, 2), 3: (2, 3), 4: (3, 4), 5: (4, 5), 6: (5, 6), 7: (6, 7),
              8: (7, 8)}
IPERF_SECONDS = 20


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def scenario_values(path):
    """The scenario's waveform, with the SCPC hub's defaults for what it leaves out."""
    values = {"symbol_rate": 1000000, "modulation": 1, "fec": 2}
    for line in read(path).splitlines():
        name, _, value = line.split("#")[0].partition("=")
        if name.strip() in values:
            values[name.strip()] = int(value, 0)
    return values


def carrier_rate(values):
    numerator, denominator = CODE_RATES[values["fec"]]
    return (values["symbol_rate"] * BITS_PER_SYMBOL[values["modulation"]] * numerator //
            denominator)


def iperf3_up(net, seconds):
    """iperf3 TCP for seconds from the LAN to the hub: the receiver's goodput in bit/s."""
    server = net.popen(net.hub_ns, "iperf3", "-s", "-1", "-p", "5201")
    try:
        wait_for(lambda: net.in_ns(net.hub_ns, "ss", "-Hltn", "sport = :5201").stdout.strip(),
                 "iperf3's server", timeout=10)
        result = net.in_ns(net.lan_ns, "iperf3", "-c", HUB_ADDRESS, "-p", "5201", "-t",
                           str(seconds), "-J")
        report = json.loads(result.stdout)
        expect("error" not in report, "iperf3: %s" % report.get("error"))
        return report["end"]["sum_received"]["bits_per_second"]
    finally:
        server.kill()
        server.wait()


def check_rate(net):
    stated = net.capacity["inroute"]
    want = carrier_rate(scenario_values(net.scenario))
    expect(stated == want, "hubsim states %d bit/s, the scenario's carrier is %d" %
           (stated, want))
    up = iperf3_up(net, IPERF_SECONDS)
    print("iperf3 %d s up %.0f bit/s: %.3f of the carrier's %d bit/s" %
          (IPERF_SECONDS, up, up / stated, stated))
    expect(0.9 * stated <= up <= stated,
           "iperf3 up %.0f bit/s, the carrier %d bit/s (0.9 to 1 of it wanted)" % (up, stated))


def main(sorvik, source_dir, hubsim, case):
    for tool in ("ping", "ethtool", "iperf3"):
        if not shutil.which(tool):
            skip("no %s" % tool)
    scenario = os.path.join(source_dir, "sim", "run", "scpc", "hub.scenario")
    net = SatNetwork(sorvik, source_dir, hubsim, "t93c", scenario, stack="scpc")
    with net:
        try:
            if case == "rate":
                check_rate(net)
            else:
                raise AssertionError("no case %s" % case)
        except AssertionError:
            net.diagnose("qos sl * stats", "ll stats")
            raise
    print("scpc carrier %s: passed" % case)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
