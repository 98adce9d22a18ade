"""The TDMA remote in hubsim's network, for the traffic test and the goodput benchmark: the
board in a network namespace with its LAN namespace (tools/board-net), and a hub namespace
where hubsim is the TDMA hub and the hub's end of the remote's data path, its IP side the
tun device hub0:

    PREFIXl (192.168.0.2) <-veth-> ixp1 PREFIXb (sorvik) ~ simulated FPGA ~
    hubsim (PREFIXh) hub0 (10.58.0.1)

With enc set ("hub" or "stranger") the board gets the hub network authority and a unit's
credentials (tools/hub-authority; "stranger": a certificate the authority did not issue),
hubsim is the link encryption master (--enc) and the remote runs enc_mode 2 (or the
network's enc_mode) as its slave.

Use as a context manager; the namespaces and processes go at its end.
"""
import os
import subprocess
import time

from model_scenario import scenario_for_model  # noqa: F401
from sorvik_harness import ADMIN, Board, Program, RawConsole, read_text as read, wait_for  # noqa: F401

HERE = os.path.dirname(os.path.abspath(__file__))
HUB_ADDRESS = "10.58.0.1"
LAN_ADDRESS = "192.168.0.2"
UNIT_ADDRESS = "192.168.0.1"
TUN = "hub0"
# The remote's [ENC] against hubsim's link encryption master (DID 1).
ENC_OPTIONS = """
[ENC]
enc_layer_enabled = %d
enc_enabled = 1
enc_mode = %d
peer_mode = 1
peer_did = 1
"""

# The LAN port as make run reads it (sim/run/tdma/remote.opt): from a receive ring of 4,096
# frames, some 0.4 s of 64-byte packets at the rated link.
LAN_OPTIONS = """
[ETH0]
read_method = 1
num_pasoc_rx_buffers = 4096
"""


def run(*command, check=True):
    return subprocess.run(list(command), check=check, capture_output=True, text=True)


class SatNetwork:
    def __init__(self, sorvik, source_dir, hubsim, prefix, scenario, hub_args=(),
                 hub_options=None, remote_options=None, stack="tdma", model=None):
        self.sorvik, self.source_dir, self.hubsim = sorvik, source_dir, hubsim
        self.prefix = prefix
        self.board_ns, self.lan_ns, self.hub_ns = prefix + "b", prefix + "l", prefix + "h"
        self.lan_port = prefix + "l0"  # the LAN namespace's end of the unit's LAN
        self.scenario = scenario
        self.hub_args = list(hub_args)
        # The hub's side of the options exchange (its data end reads it too).
        # "tdma": the TDMA remote of tdma_data (model 103); "scpc": make run's SCPC return
        # remote (sim/run/scpc, model 129) against hubsim's SCPC hub.
        self.stack = stack
        self.case = (os.path.join(HERE, "tdma_data") if stack == "tdma" else
                     os.path.join(source_dir, "sim", "run", stack))
        self.hub_options = hub_options or os.path.join(self.case, "hub.opt")
        # More of the remote's options, after those of tdma_data/remote.opt.
        self.remote_options = remote_options
        # The board's model (tools/lay-board MODEL); the SCPC remote is of 129 by default.
        self.model = model or (None if stack == "tdma" else 129)
        self.board = self.program = self.hub = None
        self.capacity = {}

    # Set before entering: link encryption (None, "hub" or "stranger", above), and whether the
    # hub answers a ping before the network counts as up.
    enc = None
    reach = True
    # The remote's enc_mode and hubsim's --enc-mode: 1 TRANSEC, 2 link encryption, 3 both,
    # 5 link encryption with the fast path.
    enc_mode = 2
    # Called with the network once the namespaces are up and before the program starts, to
    # lay what the program finds at its start (a serial line, a peer in the board namespace).
    prepare = None
    # Whether hubsim writes what it sends the remote to capture_path (hubsim --capture).
    capture = False

    def in_ns(self, namespace, *command, check=False):
        return run("ip", "netns", "exec", namespace, *command, check=check)

    def popen(self, namespace, *command, **kw):
        return subprocess.Popen(["ip", "netns", "exec", namespace] + list(command), **kw)

    def __enter__(self):
        try:
            self._up()
        except BaseException:
            if self.board:
                print(self.hub_tail())
            if self.program:
                print(self.program.output()[-3000:])
            self.__exit__(None, None, None)
            raise
        return self

    def _up(self):
        self.board = Board(self.source_dir, boot=True, model=self.model)
        if self.model:  # the hub lets in the unit of this model
            self.scenario = scenario_for_model(self.scenario, self.board, self.model)
        net = os.path.join(self.source_dir, "tools", "board-net")
        self.net = net
        relay = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(self.sorvik))),
                             "sim", "vlanrelay", "sim_vlan_relay")
        self.hub_log = self.board.path("tmp/hubsim.out")
        self.capture_path = self.board.path("tmp/downstream.cap")
        if self.capture:
            self.hub_args += ["--capture", self.capture_path]
        with open(self.board.options) as f:
            text = f.read()
        if self.stack == "tdma":
            text = text.replace("modem_type = Boot", "modem_type = Remote\nproduct_mode = dvbs2")
            text += "\n" + read(os.path.join(self.case, "remote.opt"))
        else:  # as make run lays it: the remote's groups instead of the boot stack's
            cut, end = text.find("\n[OPTIONS_FILE]\n"), text.find("\n[ETH0]\n")
            text = text[:cut + 1] + read(os.path.join(self.case, "remote.opt")) + text[end:]
        text += LAN_OPTIONS
        if self.remote_options:
            text += "\n" + read(self.remote_options)
        if self.enc:
            text += ENC_OPTIONS % (int(self.enc_mode in (2, 3, 5)), self.enc_mode)
            self.authority = self.board.path("var/sim/hub-ca")
            did = [l.split("=")[1].split("#")[0] for l in read(self.scenario).splitlines()
                   if l.split("=")[0].strip() == "did"][0]
            run(os.path.join(self.source_dir, "tools", "hub-authority"), self.board.dir,
                did.strip(), *(["--stranger"] if self.enc == "stranger" else []))
            self.hub_args += ["--enc", self.authority, "--enc-mode", str(self.enc_mode)]
        with open(self.board.options, "w") as f:
            f.write(text)
        subprocess.run([net, "down", self.prefix], check=False, capture_output=True)
        run("ip", "netns", "del", self.hub_ns, check=False)
        run(net, "up", self.prefix, relay, *(["switch"] if self.board.switch else []))
        run("ip", "netns", "add", self.hub_ns)
        run("ip", "-n", self.hub_ns, "link", "set", "lo", "up")
        self.in_ns(self.hub_ns, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1",
                   "net.ipv6.conf.default.disable_ipv6=1")
        run("ip", "-n", self.lan_ns, "route", "add", "default", "via", UNIT_ADDRESS)
        # The unit checks UDP and TCP checksums, which the veth leaves to the receiver.
        self.in_ns(self.lan_ns, "ethtool", "-K", self.lan_port, "tx", "off")
        if self.prepare:
            self.prepare(self)
        self.restart_program()
        out = open(self.hub_log, "w")
        self.hub = self.popen(
            self.hub_ns, os.path.abspath(self.hubsim), "--root", self.board.dir, "--wait", "30",
            "--" + self.stack, self.scenario, "--dfoe", self.hub_options, "--tun", TUN,
            *self.hub_args, stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
            text=True)
        wait_for(lambda: "\ncapacity " in read(self.hub_log) or self.hub.poll() is not None,
                 "hubsim's tun", timeout=40)
        if self.hub.poll() is not None:
            raise AssertionError("hubsim ended:\n" + read(self.hub_log))
        for line in read(self.hub_log).splitlines():
            if line.startswith("capacity "):
                words = line.split()
                self.capacity = {words[i]: int(words[i + 1]) for i in range(1, len(words), 2)}
        run("ip", "-n", self.hub_ns, "addr", "add", HUB_ADDRESS + "/24", "dev", TUN)
        run("ip", "-n", self.hub_ns, "link", "set", TUN, "up")
        run("ip", "-n", self.hub_ns, "route", "add", "default", "dev", TUN)
        phase = "tdma phase" if self.stack == "tdma" else "scpc-hub phase"
        wait_for(lambda: phase + " in_network" in read(self.hub_log), "the remote in the network",
                 timeout=60)
        deadline = time.monotonic() + 60
        while self.reach and time.monotonic() < deadline:
            if self.in_ns(self.lan_ns, "ping", "-n", "-c", "1", "-W", "1",
                          HUB_ADDRESS).returncode == 0:
                return
        if self.reach:
            raise AssertionError("no echo reply from the hub")

    def restart_program(self):
        """Starts sorvik on the board (again, after program.stop())."""
        self.program = Program("/usr/sbin/ip", self.board,
                               args=("netns", "exec", self.board_ns,
                                     os.path.abspath(self.sorvik), "debug"))

    def __exit__(self, *exc):
        if self.hub and self.hub.poll() is None:
            try:
                self.hub.stdin.close()
            except OSError:
                pass
            self.hub.terminate()
            try:
                self.hub.wait(5)
            except subprocess.TimeoutExpired:
                self.hub.kill()
                self.hub.wait()
        if self.program:
            self.program.stop()
        run("ip", "netns", "del", self.hub_ns, check=False)
        if self.board:
            subprocess.run([self.net, "down", self.prefix], check=False, capture_output=True)
            self.board.remove()
        return False

    def console(self, *commands):
        """The remote console's answers to commands (as admin in debug mode), reached through
        board-net's forward; a diagnosis only."""
        forward = subprocess.Popen([self.net, "forward", self.prefix, str(self.board.port)],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            console = None
            deadline = time.monotonic() + 5
            while console is None:
                try:
                    console = RawConsole(self.board.port)
                except OSError:
                    if time.monotonic() > deadline:
                        raise
                    time.sleep(0.1)  # until the forward listens
            console.login(ADMIN)
            console.command("start_debug_mode")
            return "".join(console.command(c) for c in commands)
        except Exception as e:  # a diagnosis only
            return "no console: %r" % e
        finally:
            forward.terminate()
            forward.wait()

    def diagnose(self, *commands):
        """What a failed check prints: hubsim's lines, the program's output, the answers of
        the remote console's commands."""
        print(self.hub_tail())
        print(self.program.output()[-3000:])
        print(self.console(*commands))

    def hub_tail(self, lines=40):
        return "\n".join(l for l in read(self.hub_log).splitlines()
                         if not l.startswith(("burst ", "packet ", "tdma ", "event ", "page ")))[-4000:]
