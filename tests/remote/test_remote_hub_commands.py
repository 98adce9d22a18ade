#!/usr/bin/env python3
"""The hub's broadcast commands and the commissioning console on a remote of one board model
(tools/lay-board MODEL) in hubsim's network (satnet.py, as test_remote_models.py lays it):
hubsim sends each command ("command ..." on its input), and the remote's answers are read
where the operator and the hub see them: the events on the console, the registers of the
simulated FPGA and CPLD under the board's root, and the traffic that still crosses.

- cross-polarisation test carriers: a continuous wave and a modulated carrier at 1450 MHz,
  512 ksym/s, -3 dB: the family's force-transmit and test-pattern (or uncoded PN) registers
  switch on, the symbol modulator is retuned to the test's rate, the transmit console shows
  the test's frequency; the stop command switches them off, and the customer's traffic
  crosses again; an unstopped carrier stops itself when cross_pol_test_timeout runs out;
  a frequency of 0 and an invalid data source change nothing;
- outdoor unit: the BUC's DC supply and 10 MHz reference, the LNB's 10 MHz reference (and
  its supply) switched by TxODUMsg and RxODUMsg, each change reported once, the same state
  again not; a command for another DID changes nothing;
- reference carrier power (12.5 dB), the reference clock DAC save, the power-management
  requests, StopTx and the commands the remote takes without effect (ENC, hub offset, power
  offset sync): each reported as the hub's command says, the remote still carries traffic;
- the commissioning console ("tx cli enable" and the "tx" commands of the return link's
  family: CW and PN test carriers, frequency, power, modulation, single sideband, FSD, the
  SCPC statistics and carrier list) with the registers each one sets;
- the burst controller console "btp" of a TDMA remote in debug mode and outside it;
- on model 146 (the remote lock in the board's EEPROM), the hub's network key: any key while
  the lock is not engaged; once engaged, the remote reports "This Remote CANNOT operate in
  this network!" and "txstate" an invalid key for any other key, and takes the network
  again at its own key, traffic crossing; an invalid timestamp is reported, its key kept; a
  valid key's time an hour ahead sets the clock;
- last, the resets: ResetMsg for DID 0 or another remote changes nothing, PanicMsg for DID 0
  reboots the unit;
- what crossed the satellite (hubsim --capture), read by an independent reader
  (downstream.py): every command whole, in the order sent, with the values of its command
  line; the hub's periodic broadcasts with the values of its scenario (hub_broadcasts.py).

STACK is "tdma" or "scpc" (make run's SCPC return remote, sim/run/scpc).
Runs as root with ping and ethtool; skipped (exit 77) otherwise.
usage: test_remote_hub_commands.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY MODEL STACK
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
import hub_broadcasts  # noqa: E402
import sorvik_harness  # noqa: E402
from satnet import ADMIN, HUB_ADDRESS, RawConsole, SatNetwork, read, wait_for  # noqa: E402
from test_remote_traffic import expect  # noqa: E402

# The test carrier of the cross-polarisation commands: MHz, tenths of a dB, ksym/s.
CP_MHZ, CP_TENTHS, CP_KSPS = 1450, -30, 512
# The symbol modulator word of 512 ksym/s: floor(rate x 2^28 / 108 MHz).
CP_SYM_WORD = 512000 * (1 << 28) // 108000000
# A test carrier not stopped by the hub stops after this many seconds.
CP_TIMEOUT = 6

# Per family and return link: the registers (under the board's root) a test carrier sets.
ZENTA_BRD, BRD = "proc/fpga/pcibrd/", "proc/fpga/pci/brd-ctrl/"
FAMILY = {
    129: {"force": ZENTA_BRD + "tx-atten/force-tx-en", "pattern": ZENTA_BRD + "iq-pattern-sel/",
          "tx10m": "proc/cpld/tx/ifl-10m-en"},
    133: {"force": BRD + "common-control/force-txen", "pattern": BRD + "iq-pattern-sel/",
          "tx10m": "proc/cpld/tx/ifl-10m-en"},
    146: {"force": BRD + "common-control/force-tx-en", "pattern": BRD + "iq-pattern-sel/",
          "tx10m": "proc/cpld/tx/ref-10-on"},
}
SCPC_FORCE = "proc/fpga/scpc/tx/mod-control/force-txen"
PN_UNCODED = "proc/fpga/atdma/tx/genctrl/ins-uncoded-en"
TX_DC, RX_10M, RX_DC = ("proc/cpld/tx/ifl-pwr-en", "proc/cpld/rx/ifl-10m-en",
                        "sys/bus/i2c/devices/0-0008/enb")


def value(net, name):
    """A register file's number; a file caught in the middle of a write is read again."""
    deadline = time.monotonic() + 1
    while True:
        try:
            with open(net.board.path(name)) as f:
                text = f.read().strip()
        except OSError:
            text = ""
        if text or time.monotonic() > deadline:
            return int(text, 0) if text else None
        time.sleep(0.02)


def wait_value(net, name, wanted, what, timeout=15):
    wait_for(lambda: value(net, name) == wanted, "%s (%s = %r, now %r)" %
             (what, name, wanted, value(net, name)), timeout=timeout)


def sym_word(net, model, stack):
    """The symbol modulator's word as the family's registers hold it (TDMA)."""
    if model == 146:
        return value(net, "proc/fpga/atdma/tx/sym/mod-msb") << 16 | value(
            net, "proc/fpga/atdma/tx/sym/mod-lsb")
    return value(net, "proc/fpga/atdma/tx/" + ("sym-mod" if model == 129 else "genctrl/sym-mod"))


class Consoles:
    """Two console sessions of the admin through board-net's forward: one in debug mode (it
    also shows the events), one not."""

    def __init__(self, net):
        self.forward = subprocess.Popen([net.net, "forward", net.prefix, str(net.board.port)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.debug = self._open(net)
        self.debug.command("start_debug_mode")
        self.plain = self._open(net)

    def _open(self, net):
        deadline = time.monotonic() + 10
        while True:
            try:
                console = RawConsole(net.board.port)
                console.login(ADMIN)
                return console
            except (OSError, EOFError):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)  # until the forward listens

    def mark(self):
        return len(self.debug.text())

    def event(self, pattern, since, timeout=15):
        """The first match of pattern in what the debug session received since the mark."""
        return self.debug.read_until(pattern, timeout, since)

    def seen(self, text, since):
        return text in self.debug.text()[since:]

    def close(self):
        for console in (self.debug, self.plain):
            console.close()
        self.forward.terminate()
        self.forward.wait()


class Hub:
    def __init__(self, net, did):
        self.net, self.did = net, did
        self.commands = []  # the command lines sent, in order

    def send(self, line):
        line = line.replace("DID", "0x%08X" % self.did)
        if line.startswith("command "):
            self.commands.append(line)
        self.net.hub.stdin.write(line + "\n")
        self.net.hub.stdin.flush()


def carries(net):
    """The customer's traffic crosses: the hub answers pings from the LAN."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if net.in_ns(net.lan_ns, "ping", "-n", "-c", "1", "-W", "1",
                     HUB_ADDRESS).returncode == 0:
            return True
    return False


def cross_pol(net, hub, con, model, stack):
    fam = FAMILY[model]
    force = SCPC_FORCE if stack == "scpc" else fam["force"]
    if model == 129 and stack == "tdma":  # parked at 2 GHz until its power-init countdown ends
        wait_for(lambda: re.search(r"Tx\. Frequency \[(?!2000000000\])\d+\]",
                                   net.program.output()), "the transmitter's power init",
                 timeout=40)
    # Nothing starts at frequency 0, nor with an invalid data source.
    mark = con.mark()
    hub.send("command crosspol DID start cw 0 %d %d" % (CP_TENTHS, CP_KSPS))
    hub.send("command crosspol DID start none %d %d %d" % (CP_MHZ, CP_TENTHS, CP_KSPS))
    hub.send("command crosspol DID stop none %d %d %d" % (CP_MHZ, CP_TENTHS, CP_KSPS))
    con.event(r"Invalid data source in Start CrossPolTestMsg", mark)
    con.event(r"Invalid data source in Stop CrossPolTestMsg", mark)
    net.program.wait_output("Received wrong frequency 0.000000 for cross pol. test")
    expect(value(net, force) == 0, "a test carrier started:\n" + con.debug.text()[mark:])

    for kind, name in (("cw", "Cont. Wave"), ("pn", "Modul. Carrier")):
        mark = con.mark()
        hub.send("command crosspol DID start %s %d %d %d" % (kind, CP_MHZ, CP_TENTHS, CP_KSPS))
        con.event(r"CrossPolTestMsg: Start %s Power -3\.000000 Freq 1450\.000000 MHz "
                  r"Symrate 512000" % re.escape(name), mark)
        wait_value(net, force, 1, "the %s carrier forced on" % kind)
        if kind == "cw":
            for q in "iq":
                wait_value(net, fam["pattern"] + q, 1, "the CW test pattern")
        elif stack == "tdma":
            wait_value(net, PN_UNCODED, 1, "the uncoded PN carrier")
        if stack == "tdma":
            expect(sym_word(net, model, stack) == CP_SYM_WORD,
                   "the modulator not at 512 ksym/s: %r" % sym_word(net, model, stack))
        # The test gives the transmit console to the operator: it shows the test's carrier.
        shown = con.debug.command("tx freq")
        expect("Tx Frequency = 1450.0000 MHz" in shown, shown)
        mark = con.mark()
        hub.send("command crosspol DID stop %s %d 0 0" % (kind, CP_MHZ))
        con.event(r"CrossPolTestMsg: (Stop %s received|Timer Expired)" % re.escape(name), mark)
        wait_value(net, force, 0, "the %s carrier off" % kind)
        if kind == "cw":
            for q in "iq":
                wait_value(net, fam["pattern"] + q, 0, "the CW test pattern off")
        elif stack == "tdma":
            wait_value(net, PN_UNCODED, 0, "the PN carrier off")
        if stack == "tdma":
            shown = con.debug.command("tx freq")
            expect("Please run tx cli enable" in shown, "the console kept the test: " + shown)
        expect(carries(net), "no traffic after the %s test" % kind)
        print("model %d %s cross-pol %s: passed" % (model, stack, kind))

    # A carrier the hub does not stop ends when cross_pol_test_timeout runs out.
    mark = con.mark()
    hub.send("command crosspol DID start cw %d %d %d" % (CP_MHZ, CP_TENTHS, CP_KSPS))
    wait_value(net, force, 1, "the CW carrier forced on")
    con.event(r"CrossPolTestMsg: Timer Expired, Stopped Cont\. Wave", mark,
              timeout=CP_TIMEOUT + 30)
    wait_value(net, force, 0, "the expired carrier off")
    expect(carries(net), "no traffic after the expired test")
    print("model %d %s cross-pol timeout: passed" % (model, stack))


def outdoor_unit(net, hub, con, model):
    other = hub.did ^ 1
    mark = con.mark()
    hub.send("command txodu 0x%08X dc on" % other)  # another remote's
    hub.send("command rxodu DID 10m on")
    con.event(r"Rx IFL 10M Changed to On because RxODUMsg Received", mark)
    expect(not con.seen("Tx IFL DC", mark) and value(net, TX_DC) == 0,
           "another remote's command acted")
    wait_value(net, RX_10M, 1, "the LNB's 10 MHz reference")
    cases = (("txodu", "dc", "Tx IFL DC", TX_DC, "TxODUMsg"),
             ("txodu", "10m", "Tx IFL 10M", FAMILY[model]["tx10m"], "TxODUMsg"),
             ("rxodu", "10m", "Rx IFL 10M", RX_10M, "RxODUMsg"),
             ("rxodu", "dc", "Rx IFL DC", RX_DC, "RxODUMsg"))
    for command, item, text, register, msg in cases:
        before = value(net, register)
        for state in ("off", "on", "on", "off") if before else ("on", "on", "off"):
            was, wanted = value(net, register), int(state == "on")
            mark = con.mark()
            hub.send("command %s DID %s %s" % (command, item, state))
            # A marker command after it: its report says the first one was handled.
            hub.send("command powermgmt DID 77")
            con.event(r"Error: Mode is not specified", mark)
            wait_value(net, register, wanted, "%s %s %s" % (command, item, state))
            report = "%s Changed to %s because %s Received" % (text, state.capitalize(), msg)
            expect(con.seen(report, mark) == (was != wanted),
                   "%s %s %s from %r: %r" % (command, item, state, was, con.debug.text()[mark:]))
        print("model %d %s %s: passed" % (model, command, item))


def other_commands(net, hub, con, model, stack):
    mark = con.mark()
    hub.send("command txpower DID 125")
    ending = "success" if stack == "scpc" else "(success|failed|ignored while in Acquired state)"
    con.event(r"Set reference carrier power to 12\.50: " + ending, mark)

    hub.send("command flashdac 0x%08X" % (hub.did ^ 1))
    con.event(r"Ignore FlashDACMsg, id = %d" % (hub.did ^ 1), mark)
    hub.send("command flashdac DID")
    con.event(r"FLL/DAC Flash (Succeed|Failed|Not Allowed)", mark)

    for request, report in (("enable", "PowerMgmtMsg received with request type ENABLE"),
                            ("wakeup", "PowerMgmtMsg received with request type WAKEUP - "
                                       "Remote is already in wakeup mode"),
                            ("disable", "PowerMgmtMsg received with request type DISABLE"),
                            ("9", "Error: Mode is not specified")):
        mark = con.mark()
        hub.send("command powermgmt DID " + request)
        con.event(re.escape(report), mark)

    # Taken without effect: the network key flag, the hub offset, the power offset sync.
    mark = con.mark()
    for line in ("command enc 1", "command huboffset 1", "command poweroffset DID 1",
                 "command stoptx DID 1"):
        hub.send(line)
    con.event(r"STOP_TX cmd ---- t:\d{12} ", mark)
    expect(not re.search(r"ERROR|[Ee]rror decoding", con.debug.text()[mark:]),
           con.debug.text()[mark:])
    expect(carries(net), "no traffic after the commands without effect")

    # StopTx with the transmitter off takes the remote out of the network; the hub's next
    # acquisition lets it in again.
    # Out of the network (state 0, then detected again) a TDMA remote sets the reference
    # carrier power instead of ignoring it.
    mark = con.mark()
    hub.send("command stoptx DID 0")
    hub.send("command txpower DID 125")
    con.event(r"STOP_TX cmd ---- t:\d{12} ", mark)
    con.event(r"Set reference carrier power to 12\.50: (success|failed)", mark)
    expect(carries(net), "the remote never came back after StopTx")
    print("model %d %s hub commands: passed" % (model, stack))


def network_key(net, hub, con, model, stack):
    """The hub's network key against the remote lock (model 146: the lock in the board's
    EEPROM): an engaged lock takes the network only while the hub broadcasts the key it was
    engaged with; without a lock any key is taken."""
    def key_state():
        return re.search(r"Network Key\t\t: (\w+)", con.plain.command("txstate")).group(1)

    # Without a lock any key is valid, and the hub's time, an hour ahead, sets the clock.
    mark = con.mark()
    ahead = int(time.time()) + 3600
    hub.send("command netkey any-key %d" % ahead)
    wait_for(lambda: "settimeofday %d" % ahead in net.board.calls(),
             "the clock set from the network key's time", timeout=15)
    expect(not con.seen("CANNOT operate", mark) and key_state() == "Valid",
           "a network key refused with no lock engaged")

    out = con.plain.command("rmtlock engage net-key-1")
    word = re.search(r"The confirmation word is: (\S{8})", out).group(1)
    expect("Remote lock is engaged" in con.plain.command("rmtlock engage net-key-1 " + word),
           "the lock did not engage")
    try:
        for key, valid in (("net-key-2", False), ("net-key-1", True), ("net-key-3", False),
                           ("net-key-1", True)):
            mark = con.mark()
            hub.send("command netkey " + key)
            if valid:
                wait_for(lambda: key_state() == "Valid", "the network valid again", timeout=15)
            else:
                con.event(re.escape("This Remote CANNOT operate in this network!"), mark)
                expect(key_state() == "Invalid", "txstate after %s: %s" % (key, key_state()))
            expect("net-key" not in net.program.output(), "a network key in the log")
        expect(carries(net), "no traffic with the lock's network key")
        # A timestamp past 2^31 - 2 is invalid; the key is still checked and kept.
        mark = con.mark()
        hub.send("command netkey net-key-1 2147483647")
        con.event(r"NetKey message is not valid: timestamp is \(", mark)
        expect(key_state() == "Valid", "the key of an invalid timestamp refused")
    finally:
        out = con.plain.command("rmtlock disengage " + word)
        expect("Disengaging remote lock succeeded" in out, "disengage: %s" % out)
    print("model %d %s network key: passed" % (model, stack))


def resets(net, hub, con, model, stack):
    """The reset commands, last: ResetMsg names one remote (DID 0 none), PanicMsg with DID 0
    resets every remote; the unit reboots (the board's reboot stand-in)."""
    mark = con.mark()
    hub.send("command reset 0")
    hub.send("command reset 0x%08X" % (hub.did ^ 1))
    hub.send("command powermgmt DID 77")
    con.event(r"Error: Mode is not specified", mark)
    expect(not con.seen("Resetting Modem", mark), con.debug.text()[mark:])
    hub.send("command panic 0")
    con.event(r"Resetting Modem \(OTA Command\) \(firmware support failed\)", mark)
    wait_for(lambda: "reboot" in net.board.calls(), "the reboot after the panic", timeout=40)
    print("model %d %s resets: passed" % (model, stack))


def commissioning(net, con, model, stack):
    c = con.debug.command
    shown = c("tx cw on")
    expect("Please run tx cli enable prior to using this command" in shown, shown)
    shown = c("tx cli enable")
    expect("Tx CLI\t: Enabled" in shown, shown)
    fam = FAMILY[model]
    force = SCPC_FORCE if stack == "scpc" else fam["force"]
    try:
        c("tx cw on")
        wait_value(net, force, 1, "tx cw on")
        for q in "iq":
            wait_value(net, fam["pattern"] + q, 1, "the CW pattern of tx cw on")
        expect("= On" in c("tx cw"), "tx cw does not say On")
        c("tx cw off")
        wait_value(net, force, 0, "tx cw off")
        expect("= Off" in c("tx cw"), "tx cw does not say Off")
        c("tx pn on")
        wait_value(net, force, 1, "tx pn on")
        if stack == "tdma":
            wait_value(net, PN_UNCODED, 1, "the uncoded PN of tx pn on")
            shown = c("tx symrate")
            expect("Tx Symrate = 128000 sym/s" in shown, shown)
            shown = c("tx symrate 256000")
            expect("Tx SymbolRate = 256000 sym/s" in shown, shown)
            word = 256000 * (1 << 28) // 108000000
            wait_for(lambda: sym_word(net, model, stack) == word, "the modulator at 256 ksym/s")
            expect("tx mod : BPSK" in c("tx mod"), "tx mod")
            shown = c("tx mod 2")
            expect("tx mod : 8PSK" in shown, shown)
            shown = c("tx mod 3")
            expect("This modulation is not supported" in shown, shown)
        c("tx pn off")
        wait_value(net, force, 0, "tx pn off")
        if stack == "tdma":
            wait_value(net, PN_UNCODED, 0, "tx pn off")
            shown = c("tx mod 1")
            expect("only available in tx pn on mode" in shown, shown)
            for side in ("high", "low"):
                c("tx ssb " + side)
            c("tx ssb off")
            expect("Usage: tx ssb high/low/off" in c("tx ssb up"), "tx ssb usage")
            shown = c("tx fsd")
            expect(re.search(r"Current FSD is -?\d+   Nominal FSD is \d+", shown), shown)
            shown = c("tx fsd 1000")
            expect("Nominal FSD is now set to: 1000" in shown, shown)
            shown = c("tx power -10")
            expect("Tx Power    = -10.00 dbm" in shown, shown)
            shown = c("tx power 1x")
            expect("Invalid character in input: 1x" in shown, shown)
            if model == 146:
                shown = c("tx refclk")
                expect("Tx Ref Clock    = 10 Mhz" in shown, shown)
            expect("Going Offline" in c("offline"), "offline")
            expect("Going Online" in c("online"), "online")
        else:
            shown = c("tx power -10")
            expect("power = -10.000000 dbm" in shown, shown)
            shown = c("tx stats")
            expect(re.search(r"Tx Packets\s+=\s+\d+", shown), shown)
            shown = c("tx tpcblocks")
            expect(re.search(r"Tx Tpc Blocks = \d+ per frame", shown), shown)
            shown = c("inroute_list")
            expect(re.search(r"(?m)^\s+1\s+\d+\s+\d+ sym/s", shown), shown)
            shown = c("tx iqoffset")
            expect(re.search(r"Tx IQ Offset 0x[0-9a-f]+", shown), shown)
            for side in ("high", "low", "off"):
                c("tx ssb " + side)
            expect("Usage: tx ssb high/low/off" in c("tx ssb up"), "tx ssb usage")
            if model == 129:  # the Zenta board's power block, set from the console
                expect(re.search(r"tx band [01]\n", c("tx band")), "tx band")
                for command, register, shown_as in (
                        ("tx alcdac", "proc/fpga/txpower/alc-dac", "Tx alcdac %d"),
                        ("tx atten", "proc/fpga/txpower/atten", "Tx Atten %d")):
                    wanted = 9000 if "alcdac" in command else 20
                    shown = c("%s %d" % (command, wanted))
                    expect(shown_as % wanted in shown, shown)
                    wait_value(net, register, wanted, command)
                # Read back: the ALC DAC of the power block; the attenuation the uplink
                # control's correction added.
                expect("Tx alcdac 9000" in c("tx alcdac"), "tx alcdac read back")
                expect(re.search(r"Tx Atten \d+ \n", c("tx atten")), "tx atten read back")
        shown = c("tx freq 1200")
        expect("Tx Frequency = 1200.0000 MHz" in shown, shown)
        shown = c("tx enable on")
        if stack == "tdma":  # the burst engine
            expect(value(net, "proc/fpga/atdma/tx/general-control/burst-enable") == 1,
                   "tx enable on left the burst engine off")
        else:  # the modulator's transmit enable, shown when asked (Ostro has none: off)
            shown = c("tx enable")
        expect(("tx enable off" if (model, stack) == (146, "scpc") else "tx enable on") in shown,
               shown)
    finally:
        shown = c("tx cli disable")
    expect("Tx CLI\t: Disabled" in shown, shown)
    expect(carries(net), "no traffic after commissioning")
    print("model %d %s commissioning console: passed" % (model, stack))


def burst_console(net, con, model):
    c = con.debug.command
    shown = c("btp stats reset")
    labels = re.findall(r"(?m)^ (\S.*?\S)\s{2,}", shown)
    expect(labels[:5] == ["ATDMA Burst Count", "Keep Alive Count", "Superburst Count",
                          "Data Count", "Invalid NCR"], shown)
    for label in ("Frequency changes", "Frequency Hops", "Burst Controller Resets"):
        expect(re.search(r"(?m)^ %s\s+0$" % label, shown), "%s not reset:\n%s" % (label, shown))
    expect(re.search(r"(?m)^ Missed BTP Count\s+0 \(0x[0-9a-f]+\)$", shown), shown)
    shown = c("btp si info")
    expect("Current Si Version" in shown, shown)
    expect("usage: btp si <all|sct|fct|tct|info>" in c("btp si nothing"), "si usage")
    expect(c("btp si all").strip(), "no SI tables")
    expect(re.search(r"Number of Burst Configurations:  \[[1-9]\d*\]\n(tid:\d+: bc_1)",
                     c("btp bconfig")), "bconfig")
    expect("Number of Carrier Configurations:  [" in c("btp cconfig"), "cconfig")
    expect("Index   Frequency   i dc offset" in c("btp bcalconfig"), "bcalconfig")
    expect("Current OOK status in BurstEvent table: " in c("btp ook"), "ook")
    c("btp showcal")
    shown = c("btp fsd -250")
    expect("FSD -250 -250" in shown and "New FSD adjust [-250]" in shown, shown)
    c("btp fsd 0")
    # The burst events of the next page the controller lays are dumped once.
    since = len(net.program.output())
    expect("Show Burst Events on" in c("btp bevents"), "bevents on")
    wait_for(lambda: re.search(r"(?m)^p\[0x[0-9a-f]+\] c\[0x[0-9a-f]+\] d\[0x[0-9a-f]+\]$",
                               net.program.output()[since:]), "the dump of a burst event page")
    for args, answer in (
            ("set 9 2047", "BTP Signal[9] is set to slot index[2047]"),
            ("set 10 1", "Input Error: signal index must be between 0-9"),
            ("set 1 2048", "Input Error: slot index must be between 0-2047"),
            ("set 1 2x", "Input Error: Invalid character for slot index: 2x"),
            ("set", "usage: btp debug set <signal index> <slot index>"),
            ("toggle", "BTP Signal Debug [On]"),
            ("frob", "usage: btp debug set <signal index> <slot index>|reset|toggle|show")):
        shown = c("btp debug " + args)
        expect(answer in shown, "btp debug %s: %r" % (args, shown))
    expect("usage: btp debug <set>|reset|toggle|show" in c("btp debug"), "btp debug usage")
    c("btp debug reset")
    shown = c("btp debug show")
    expect("BTP Signal Debug [Off]" in shown and "BTP Signal[9] is set to slot index[0]" in shown,
           shown)
    # Outside debug mode only the statistics and the OOK state.
    shown = con.plain.command("btp cconfig")
    expect(shown.strip() == "usage: btp stats <reset>", shown)
    expect("Current OOK status" in con.plain.command("btp ook"), "ook outside debug mode")
    expect("ATDMA Burst Count" in con.plain.command("btp stats"), "stats outside debug mode")
    print("model %d btp console: passed" % model)


def main(sorvik, source_dir, hubsim, model, stack):
    model = int(model)
    if os.geteuid() != 0:
        sorvik_harness.skip("not root")
    for tool in ("ping", "ethtool", "socat"):
        if not shutil.which(tool):
            sorvik_harness.skip("no %s" % tool)
    options = tempfile.NamedTemporaryFile("w", suffix=".opt", delete=False)
    prefix = "t78c%d%s" % (model % 100, stack[0])
    if stack == "scpc":
        case_dir = os.path.join(source_dir, "sim", "run", "scpc")
        options.write("[OOB_PARAMS]\ncross_pol_test_timeout = %d\n" % CP_TIMEOUT)
        options.close()
        net = SatNetwork(sorvik, source_dir, hubsim, prefix,
                         os.path.join(case_dir, "hub.scenario"), stack="scpc", model=model,
                         remote_options=options.name)
    else:
        case_dir = os.path.join(HERE, "tdma_traffic")
        options.write(read(os.path.join(case_dir, "remote.opt")))
        options.write("\n[OOB_PARAMS]\ncross_pol_test_timeout = %d\n" % CP_TIMEOUT)
        options.close()
        net = SatNetwork(sorvik, source_dir, hubsim, prefix,
                         os.path.join(case_dir, "hub.scenario"), (),
                         os.path.join(case_dir, "hub.opt"), options.name, model=model)
    net.capture = True
    start = int(time.time())
    try:
        with net:
            con = None
            try:
                did = int(re.search(r"(?m)^did = (\S+)", read(net.scenario)).group(1), 0)
                hub = Hub(net, did)
                con = Consoles(net)
                cross_pol(net, hub, con, model, stack)
                outdoor_unit(net, hub, con, model)
                other_commands(net, hub, con, model, stack)
                if model == 146:
                    network_key(net, hub, con, model, stack)
                commissioning(net, con, model, stack)
                if stack == "tdma":
                    burst_console(net, con, model)
                resets(net, hub, con, model, stack)
                # What crossed: every command whole, as its line gave it; the periodic
                # broadcasts with the scenario's values.
                capture = read(net.capture_path)
                hub_broadcasts.check_commands(capture, hub.commands, (start, int(time.time())))
                check = hub_broadcasts.check_scpc if stack == "scpc" else hub_broadcasts.check_tdma
                check(capture, net.scenario, commands=True)
            except (AssertionError, EOFError):
                print(net.hub_tail())
                print(net.program.output()[-3000:])
                if con:
                    print(con.debug.text()[-3000:])
                raise
            finally:
                if con:
                    con.close()
    finally:
        os.unlink(options.name)
    print("remote model %d %s hub commands: passed" % (model, stack))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
