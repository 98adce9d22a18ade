#!/usr/bin/env python3
"""The SCPC return carrier of make run's SCPC remote (sim/run/scpc) in hubsim's network
(satnet.py, prefix t93c): hubsim carries the remote's writes at the carrier's rate from its
scenario's symbol rate, modulation and FEC, and states that rate ("capacity inroute BPS").

- rate: the stated rate is the scenario's (symbol rate x bits per symbol x code rate), and
  iperf3 TCP from the LAN to the hub for 20 s carries at least 0.9 of it and never more.
- corrections_MODEL: on a board of model 129 (Zenta), 133 (Pellam) or 146 (Ostro) the hub
  moves the carrier ("scpc-hub carrier", SI tables of a new version) to 1700 MHz and back
  to 1100 MHz: the remote retunes to each frequency and writes each of the family's
  registers for it anew, other values at 1700 MHz and the first ones again back at 1100
  MHz (Zenta: the band
  select, 1 above the 1650 MHz cutoff and 0 below, and the ALC DAC of its ALC search;
  Pellam: the carrier suppression offsets and IQ imbalance; Ostro: the carrier suppression
  offsets and the synthesizer's word); Zenta starts the transmitter again with the uplink
  control's resets (the frequency reset written, both left clear); the customer's traffic
  crosses after each move. The hub's modulated test carrier forces the modulator on (Zenta
  also selects the PN data source) and its stop releases it. Zenta then on the console, as a
  field engineer commissions the carrier: "tx band 1" selects the high band at 1100 MHz
  and "tx band 0" the low one again, "tx alcdac N" writes the ALC DAC and "tx alcdac"
  reads it back, "tx ssb low" forces the modulator on with the single-sideband carrier,
  refuses "tx ssb high" while it runs and "tx ssb off" releases it, "scpc_ucp phaseinc"
  gives the uplink control's frequency offset; the traffic crosses afterwards.

Runs as root with ping, ethtool and iperf3; skipped otherwise (exit 77, a failure under CI).
usage: test_remote_scpc_carrier.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY CASE
"""
import json
import os
import shutil
import sys
import time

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


# The Zenta board's registers of the SCPC transmitter's corrections.
BAND = "proc/fpga/pcibrd/common-control/tx-band-sel"
ALC_DAC = "proc/fpga/txpower/alc-dac"
UCP_FREQ_RESET = "proc/fpga/pcibrd/ucp-freq-ctrl/reset"
UCP_ATTEN_RESET = "proc/fpga/pcibrd/ucp-atten-ctrl/reset"
DATA_SELECT = "proc/fpga/scpc/tx/mod-control/data-sel"
FORCE = "proc/fpga/scpc/tx/mod-control/force-txen"
# The carrier as make run lays it, and above the band select cutoff (FCT units of 100 Hz).
LOW_CARRIER, HIGH_CARRIER = 11000000, 17000000


def register(net, name):
    """A register file's number and when it was last written; a file caught in the middle
    of a write is read again."""
    path = net.board.path(name)
    for _ in range(50):
        try:
            with open(path) as f:
                text = f.read().strip()
            if text:
                return int(text, 0), os.stat(path).st_mtime_ns
        except OSError:
            pass
        time.sleep(0.02)
    raise AssertionError("no register %s" % name)


def value(net, name):
    return register(net, name)[0]


def wait_value(net, name, wanted, what, timeout=20):
    wait_for(lambda: value(net, name) == wanted,
             "%s (%s = %r, now %r)" % (what, name, wanted, value(net, name)), timeout=timeout)


def crosses(net):
    """The customer's traffic crosses: the hub answers a ping from the LAN."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if net.in_ns(net.lan_ns, "ping", "-n", "-c", "1", "-W", "1", HUB_ADDRESS).returncode == 0:
            return True
    return False


def hub_command(net, line):
    net.hub.stdin.write(line + "\n")
    net.hub.stdin.flush()


# Per board family, the registers a retune writes for the carrier's frequency: Zenta's band
# select and ALC DAC, Pellam's carrier suppression offsets and IQ imbalance, Ostro's carrier
# suppression offsets and synthesizer word.
RETUNED = {
    129: (BAND, ALC_DAC),
    133: ("proc/fpga/pci/brd-ctrl/dc-offset/i", "proc/fpga/pci/brd-ctrl/dc-offset/q",
          "proc/fpga/pci/brd-ctrl/iq-gain-imbalance", "proc/fpga/pci/brd-ctrl/iq-phase-imbalance"),
    146: ("proc/fpga/pci/brd-ctrl/dc-offset/i", "proc/fpga/pci/brd-ctrl/dc-offset/q",
          "proc/fpga/adrf6755/integer-word2"),
}


def retuned(net, model):
    return tuple(value(net, name) for name in RETUNED[model])


def written(net, model):
    return [register(net, name)[1] for name in RETUNED[model]]


def move_carrier(net, model, carrier, settled):
    """The hub moves the carrier; the remote retunes to it, until settled(registers the
    retune writes) holds. Those registers."""
    hz = carrier * 100
    freq_reset = register(net, UCP_FREQ_RESET)[1] if model == 129 else None
    before = written(net, model)
    seen = net.program.output().count("UpdateFrameInfo: freq %d " % hz)
    hub_command(net, "scpc-hub carrier %d" % carrier)
    wait_for(lambda: "scpc-hub carrier %d version" % carrier in read(net.hub_log),
             "hubsim's carrier command", timeout=10)
    wait_for(lambda: net.program.output().count("UpdateFrameInfo: freq %d " % hz) > seen,
             "the remote's retune to %d Hz" % hz, timeout=30)
    # Every one written anew, and their values those of the new frequency.
    wait_for(lambda: all(a != b for a, b in zip(written(net, model), before)) and
             settled(retuned(net, model)), "the registers of the retune to %d Hz (%s: %s)" %
             (hz, RETUNED[model], retuned(net, model)), timeout=20)
    if model == 129:
        wait_value(net, BAND, 1 if hz >= 1650000000 else 0, "the band selected for %d Hz" % hz)
        # The frequency reset is written by the transmitter's start alone (the attenuation's
        # by every power setting, the hub's corrections too).
        wait_for(lambda: register(net, UCP_FREQ_RESET)[1] != freq_reset,
                 "the uplink control's frequency reset", timeout=10)
        for name in (UCP_FREQ_RESET, UCP_ATTEN_RESET):
            expect(value(net, name) == 0, "%s left set" % name)
    expect(crosses(net), "no traffic after the move to %d Hz" % hz)
    return retuned(net, model)


def check_corrections(net, model):
    did = [l.split("=")[1].strip() for l in read(net.scenario).splitlines()
           if l.split("=")[0].strip() == "did"][0]
    wait_for(lambda: "UpdateFrameInfo: freq %d " % (LOW_CARRIER * 100) in net.program.output(),
             "the remote on make run's carrier", timeout=30)
    if model == 129:
        wait_value(net, BAND, 0, "the low band at 1100 MHz")
    first = retuned(net, model)
    high = move_carrier(net, model, HIGH_CARRIER, lambda r: r != first)
    move_carrier(net, model, LOW_CARRIER, lambda r: r == first)
    print("carrier moves: %s %s -> %s -> %s" % (RETUNED[model], first, high, first))

    # The modulated test carrier (PN) of the hub's cross-polarisation command: Zenta also
    # selects the PN data source.
    hub_command(net, "command crosspol %s start pn 1450 -30 512" % did)
    wait_value(net, FORCE, 1, "the modulator forced on")
    if model == 129:
        wait_value(net, DATA_SELECT, 1, "the PN data source selected")
    hub_command(net, "command crosspol %s stop pn 1450 -30 512" % did)
    wait_value(net, FORCE, 0, "the modulator's force released")
    if model == 129:
        wait_value(net, DATA_SELECT, 0, "the PN data source deselected")
    expect(crosses(net), "no traffic after the test carrier")
    if model == 129:
        commission(net)


def console(net, *commands):
    answers = net.console(*commands)
    expect(not answers.startswith("no console"), answers)
    return answers


def engineer(net, command, done, what):
    """The engineer's command, given again until done() holds: a retune of the transmitter
    (the delayed power-up of the first start among them) selects the band and searches the
    ALC DAC anew, undoing what was set just before it."""
    answers = [""]
    tries = [0]

    def tried():
        tries[0] += 1
        answers[0] = console(net, command)
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            if done(answers[0]):
                return True
            time.sleep(0.1)
        return False

    started = time.monotonic()
    try:
        wait_for(tried, what, timeout=40)
    except AssertionError as e:
        raise AssertionError("%s (%r answered %r)" % (e, command, answers[0]))
    print("%r: %d tries, %.1f s" % (command, tries[0], time.monotonic() - started))
    return answers[0]


def commission(net):
    """Zenta's transmit console, as a field engineer uses it on the carrier at 1100 MHz."""
    engineer(net, "tx band 1",
             lambda _: value(net, BAND) == 1 and "tx band 1\n" in console(net, "tx band"),
             "the high band the engineer chose")
    engineer(net, "tx band 0",
             lambda _: value(net, BAND) == 0 and "tx band 0\n" in console(net, "tx band"),
             "the low band again")
    alc = value(net, ALC_DAC) ^ 0x155
    engineer(net, "tx alcdac %d" % alc,
             lambda answer: "Tx alcdac %d\n" % alc in answer and value(net, ALC_DAC) == alc and
             "Tx alcdac %d\n" % alc in console(net, "tx alcdac"),
             "the engineer's ALC DAC value written and read back")
    console(net, "tx ssb low")
    wait_value(net, FORCE, 1, "the modulator forced on by the single-sideband carrier")
    expect("SSB Low is currently running" in console(net, "tx ssb high"), "tx ssb high")
    console(net, "tx ssb off")
    wait_value(net, FORCE, 0, "the single-sideband carrier's force released")
    answers = console(net, "scpc_ucp phaseinc")
    for line in ("First LFO applied to the tuner          : ",
                 "Cumulative FO correction (LFO_FO+UCP_FO): "):
        expect(line in answers, "scpc_ucp phaseinc: " + answers)
    expect(crosses(net), "no traffic after the engineer's commissioning")


def main(sorvik, source_dir, hubsim, case):
    for tool in ("ping", "ethtool", "iperf3"):
        if not shutil.which(tool):
            skip("no %s" % tool)
    scenario = os.path.join(source_dir, "sim", "run", "scpc", "hub.scenario")
    kind, _, model = case.partition("_")
    net = SatNetwork(sorvik, source_dir, hubsim, "t93c", scenario, stack="scpc",
                     model=int(model) if model else None)
    with net:
        try:
            if case == "rate":
                check_rate(net)
            elif kind == "corrections" and int(model) in RETUNED:
                check_corrections(net, int(model))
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
