#!/usr/bin/env python3
"""The TDMA remote's data path end to end over the simulated satellite: the board in a network
namespace with its LAN namespace (tools/board-net), and a hub namespace where hubsim is the
TDMA hub and the hub's end of the remote's data path, its IP side the tun device hub0:

    t57cl (192.168.0.2) t57cl0 <-veth-> ixp1 t57cb (sorvik) ~ simulated FPGA ~
    hubsim (t57ch) hub0 (10.58.0.1, dnsmasq 10.58.0.53)

Once the remote is in the network and the exchange has opened the data path, a ping from the
LAN namespace to 10.58.0.1 is answered across the satellite, and dig at the unit's DNS proxy
(192.168.0.1, its [DNS] primary server dnsmasq in the hub namespace) is answered. As the
user login, the satellite layers' parameter writes (icmp, ipv4) and the GRE bypass settings
are refused and the administrator reads them unchanged.

Runs as root with ping, dig and dnsmasq; skipped otherwise (exit 77, a failure under CI).
usage: test_remote_data.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the source tree clean
from sorvik_harness import ADMIN, USER, Board, Program, RawConsole, read_text as read, skip, wait_for  # noqa: E402

PREFIX = "t57c"
BOARD_NS = PREFIX + "b"
LAN_NS = PREFIX + "l"
LAN_PORT = PREFIX + "l0"
HUB_NS = PREFIX + "h"
TUN = "hub0"
HUB_ADDRESS = "10.58.0.1"
DNS_ADDRESS = "10.58.0.53"
UNIT_ADDRESS = "192.168.0.1"
CASE = os.path.join(HERE, "tdma_data")


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def run(*command, check=True):
    return subprocess.run(list(command), check=check, capture_output=True, text=True)


def in_ns(namespace, *command, check=False):
    return run("ip", "netns", "exec", namespace, *command, check=check)


def ping_answered(timeout):
    """Whether an echo request from the LAN namespace to the hub is answered within timeout
    seconds (one request a second)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if in_ns(LAN_NS, "ping", "-n", "-c", "1", "-W", "1", HUB_ADDRESS).returncode == 0:
            return True
    return False


def dig(name):
    return in_ns(LAN_NS, "dig", "+noedns", "+tries=1", "+time=3", "-b", "192.168.0.2",
                 "@" + UNIT_ADDRESS, name, "A").stdout


def hub_state(hub, log):
    """hubsim's answer to "data state" and "dfoe state"."""
    hub.stdin.write("data state\ndfoe state\n")
    hub.stdin.flush()
    time.sleep(0.3)
    return [line for line in read(log).splitlines() if line.startswith(("data ", "dfoe "))][-2:]


def remote_state(net, board):
    """The remote's view, from its console (reached through board-net's forward)."""
    forward = subprocess.Popen([net, "forward", PREFIX, str(board.port)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        console = RawConsole(board.port)
        console.login(ADMIN)
        return "".join(console.command(c) for c in ("start_debug_mode", "remotestate", "txstate", "ll stats", "oob stats", "pull_engine vr 0 stats", "ip table", "ip interfaces", "qos chop stats", "icmp stats", "spoof stats", "ipv4 stats", "gre stats", "classifier stats",
                                                     "pull_engine stats"))
    except Exception as e:  # a diagnosis only
        return "no console: %r" % e
    finally:
        forward.terminate()
        forward.wait()


# Parameter writes of the satellite layers, each refused to the user login.
USER_WRITES = ["icmp params set icmp_filter_bad_checksums 0", "icmp params reset",
               "ipv4 params set ipv4_enable 0", "ipv4 params reset",
               "gre bypass_tx off", "gre bypass_rx off", "gre vlan 1 bypass_tx off"]
REFUSAL = "Command not allowed at this level\n"


def user_refusals(net, board):
    """The user's write lines and what they gave that was no refusal; the tables the
    administrator reads that changed."""
    forward = subprocess.Popen([net, "forward", PREFIX, str(board.port)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        def logged_in(who):
            try:
                console = RawConsole(board.port)
                console.login(who)
                return console
            except (OSError, EOFError, AssertionError):
                return None
        admin = wait_for(lambda: logged_in(ADMIN), "the console through the forwarder")
        tables = {line: admin.command(line)
                  for line in ("icmp params", "ipv4 params", "gre bypass_tx", "gre bypass_rx")}
        user = wait_for(lambda: logged_in(USER), "the user's login")
        wrong = ["%r gave %r" % (line, out) for line, out in
                 ((line, user.command(line)) for line in USER_WRITES) if out != REFUSAL]
        wrong += ["%r changed" % line for line in tables if admin.command(line) != tables[line]]
        user.close()
        admin.close()
        return wrong
    finally:
        forward.terminate()
        forward.wait()


def main(sorvik, source_dir, hubsim):
    for tool in ("ping", "dig", "dnsmasq"):
        if not shutil.which(tool):
            skip("no %s" % tool)
    board = Board(source_dir, boot=True)
    net = os.path.join(source_dir, "tools", "board-net")
    relay = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(sorvik))), "sim",
                         "vlanrelay", "sim_vlan_relay")
    hub_log = board.path("tmp/hubsim.out")
    dns_log = board.path("tmp/dnsmasq.log")
    program = hub = dnsmasq = None
    try:
        with open(board.options) as f:
            text = f.read()
        text = text.replace("modem_type = Boot", "modem_type = Remote\nproduct_mode = dvbs2")
        with open(os.path.join(CASE, "remote.opt")) as f:
            text += "\n" + f.read()
        with open(board.options, "w") as f:
            f.write(text)

        subprocess.run([net, "down", PREFIX], check=False, capture_output=True)
        run("ip", "netns", "del", HUB_NS, check=False)
        run(net, "up", PREFIX, relay)
        run("ip", "netns", "add", HUB_NS)
        run("ip", "-n", HUB_NS, "link", "set", "lo", "up")
        in_ns(HUB_NS, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1",
              "net.ipv6.conf.default.disable_ipv6=1")
        # The LAN reaches the hub network through the unit; the unit checks UDP checksums,
        # which the veth leaves to the receiver otherwise.
        run("ip", "-n", LAN_NS, "route", "add", "default", "via", UNIT_ADDRESS)
        in_ns(LAN_NS, "ethtool", "-K", LAN_PORT, "tx", "off")

        program = Program("/usr/sbin/ip", board,
                          args=("netns", "exec", BOARD_NS, os.path.abspath(sorvik), "debug"))
        out = open(hub_log, "w")
        hub = subprocess.Popen(
            ["ip", "netns", "exec", HUB_NS, os.path.abspath(hubsim), "--root", board.dir,
             "--wait", "30", "--tdma", os.path.join(CASE, "hub.scenario"),
             "--dfoe", os.path.join(CASE, "hub.opt"), "--tun", TUN],
            stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT, text=True)
        wait_for(lambda: "\ntun %s\n" % TUN in read(hub_log) or hub.poll() is not None,
                 "hubsim's tun", timeout=40)
        expect(hub.poll() is None, "hubsim ended:\n" + read(hub_log))
        # The hub network: the tun's address, the DNS server's, everything else to the remote.
        run("ip", "-n", HUB_NS, "addr", "add", HUB_ADDRESS + "/24", "dev", TUN)
        run("ip", "-n", HUB_NS, "addr", "add", DNS_ADDRESS + "/32", "dev", TUN)
        run("ip", "-n", HUB_NS, "link", "set", TUN, "up")
        run("ip", "-n", HUB_NS, "route", "add", "default", "dev", TUN)
        dnsmasq = subprocess.Popen(
            ["ip", "netns", "exec", HUB_NS, "dnsmasq", "--keep-in-foreground",
             "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
             "--listen-address=" + DNS_ADDRESS, "--bind-interfaces", "--log-queries",
             "--log-facility=" + dns_log, "--address=/www.t57c.test/10.9.8.7",
             "--pid-file=" + board.path("tmp/dnsmasq.pid")])

        wait_for(lambda: "tdma phase in_network" in read(hub_log), "the remote in the network",
                 timeout=60)
        expect(ping_answered(60), "no echo reply from the hub")
        answer = ""
        for _ in range(5):
            answer = dig("www.t57c.test")
            if "status: NOERROR" in answer:
                break
        expect("status: NOERROR" in answer and "10.9.8.7" in answer, "dig:\n" + answer)
        expect("query[A] www.t57c.test" in read(dns_log), "dnsmasq was not asked")
        wrong = user_refusals(net, board)
        expect(not wrong, "as the user:\n" + "\n".join(wrong))
        print("remote data path: passed")
        return 0
    except AssertionError:
        if hub and hub.poll() is None:
            print("\n".join(hub_state(hub, hub_log)))
        # The kinds of burst the hub decoded, by their control header, and its other lines.
        heads = {}
        lines = []
        for line in read(hub_log).splitlines():
            if line.startswith("burst "):
                kind, _, data = line.split(" ", 3)[1:]
                seen = heads.setdefault(kind + " " + data[:12], [0, data[:96]])
                seen[0] += 1
            elif not line.startswith(("tdma ", "packet ")):
                lines.append(line)
        print("\n".join("%s x%d %s" % (head, n, first) for head, (n, first) in sorted(heads.items())))
        print("\n".join(lines[-40:]))
        if program:
            print(program.output()[-4000:])
            print(remote_state(net, board))
        raise
    finally:
        for proc in (dnsmasq, hub):
            if proc and proc.poll() is None:
                if proc is hub:
                    proc.stdin.close()
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if program:
            program.stop()
        run("ip", "netns", "del", HUB_NS, check=False)
        subprocess.run([net, "down", PREFIX], check=False, capture_output=True)
        board.remove()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
