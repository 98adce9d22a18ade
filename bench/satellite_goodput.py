#!/usr/bin/env python3
"""TCP goodput across the TDMA remote's satellite path, as a ratio of what the simulated
satellite gives: iperf3 from the LAN to the hub (up) against the inroute capacity of the
remote's timeplan, and from the hub to the LAN (down) against the outroute rate, both as
hubsim reports them; once without delay and once with the geostationary delay (270 ms each
way). TCP's goodput leaves out its first TCP_OMIT seconds (slow start) and runs with Linux's
default congestion control and socket buffers that hold a round trip at the outroute's rate
on the benchmark's own hosts. With each figure, sorvik's CPU time per Mbit/s carried (from
/proc, as a share of one core of this machine). Then 64-byte UDP datagrams offered up at the
inroute's packet rate (as many as its transmit buffers hold, packed as the distributor packs
them): what arrived and what the remote's queue dropped. A benchmark: it prints figures and
judges nothing.

Runs as root, in namespaces of its own:
  tools/isolated python3 bench/satellite_goodput.py build/control/sorvik . build/sim/hubsim/hubsim
options: --seconds N (iperf3's time, default 20), --delay MS (one delay only, may be given
twice), --scenario FILE (hubsim's TDMA scenario, default tests/remote/tdma_traffic/hub.scenario;
the hub's options hub.opt and the remote's remote.opt beside it), --outroute KBITS (hubsim's
outroute), --rated (the rated link: tests/remote/tdma_rated, the largest burst at 200 slots a
frame, and a 45 Mbit/s outroute), --shared (sorvik and hubsim at the host's priority: by
default they run before the host's other work, nice -10, as a board's CPU and a hub's are their
own)
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REMOTE = os.path.join(os.path.dirname(HERE), "tests", "remote")
sys.path.insert(0, os.path.dirname(REMOTE))
sys.path.insert(0, REMOTE)
sys.dont_write_bytecode = True  # keep the source tree clean
from satnet import HUB_ADDRESS, SatNetwork, read  # noqa: E402
from test_remote_traffic import expect  # noqa: E402

# The rated link's outroute, kbit/s.
RATED_OUTROUTE = 45000
# What an IP packet carries in front of it on the inroute: the stack's link prefix.
LINK_PREFIX = 4
# The distributor's segment header with its length field.
SEGMENT_HEADER = 4
# TCP's first seconds (its slow start, about 4 s over the satellite's 0.6 s round trip) are
# left out of the goodput.
TCP_OMIT = 5
# The benchmark's own hosts (the LAN's and the hub's network namespaces): socket buffers that
# hold the outroute's 3.4 MB a round trip with 270 ms each way (the default 4 MB send buffer
# holds less than that in payload).
HOST_SYSCTLS = ("net.ipv4.tcp_wmem=4096 16384 16777216", "net.ipv4.tcp_rmem=4096 131072 16777216")
# The simulated board's program and the hub simulator run before the host's other work (nice
# -10, unless --shared): a board's CPU and a hub's are their own.
BOARD_NICE = -10
# The UDP server's socket buffer in the hub network, bytes: some 5,000 64-byte datagrams, half
# a second of the rated inroute (the default 208 KB holds some 280).
UDP_BUFFER = 4 * 1024 * 1024
# Linux's default congestion control, whatever this machine chose (BBR's probe of the round
# trip every 10 s empties the pipe for a round trip and more).
TCP_CONGESTION = "cubic"


def cpu_seconds(pid):
    """The user and system time of process pid so far, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_queue_seconds(pid):
    """How long the threads of process pid have waited on a run queue for a CPU so far, in
    seconds (the second field of each thread's schedstat)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[1])
        except (OSError, IndexError, ValueError):
            pass  # a thread that ended
    return total / 1e9


def measured(net, what):
    """Runs what() and returns its result with sorvik's share of a core over the run and the
    seconds its threads waited for a CPU, of the run's seconds."""
    pid = net.program.proc.pid
    cpu, waited, start = cpu_seconds(pid), run_queue_seconds(pid), time.monotonic()
    result = what()
    seconds = time.monotonic() - start
    return result, (cpu_seconds(pid) - cpu) / seconds, (run_queue_seconds(pid) - waited, seconds)


def board_priority(net):
    """The simulated board's program and the hub simulator before the host's other work
    (every thread at nice BOARD_NICE): on the board sorvik has its CPU to itself, and the hub
    its own machine, where here they share the host's cores with whatever else runs."""
    for pid in (net.program.proc.pid, net.hub.pid):
        for task in os.listdir("/proc/%d/task" % pid):
            try:
                os.setpriority(os.PRIO_PROCESS, int(task), BOARD_NICE)
            except OSError:
                pass  # a thread that ended


def tune_hosts(net):
    for namespace in (net.lan_ns, net.hub_ns):
        net.in_ns(namespace, "sysctl", "-qw", *HOST_SYSCTLS, check=True)


def received_bits(intervals):
    return sum(i["sum"]["bytes"] for i in intervals) * 8


def tcp_goodput(net, reverse, seconds):
    """iperf3 TCP for seconds after TCP_OMIT from the LAN to the hub (reverse: from the hub to
    the LAN): the receiver's goodput in bit/s, and sorvik's CPU time per Mbit the receiver got
    over the whole run (as a share of a core per Mbit/s)."""
    server = net.popen(net.hub_ns, "iperf3", "-s", "-1", "-J", "-p", "5201",
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # In JSON the server says nothing until the end: its socket tells when it listens.
        deadline = time.monotonic() + 10
        while not net.in_ns(net.hub_ns, "ss", "-Hltn", "sport = :5201").stdout.strip():
            expect(time.monotonic() < deadline and server.poll() is None,
                   "iperf3's server did not start")
            time.sleep(0.05)
        pid = net.program.proc.pid
        cpu = cpu_seconds(pid)
        result = net.in_ns(net.lan_ns, "iperf3", "-c", HUB_ADDRESS, "-p", "5201", "-t",
                           str(seconds), "-O", str(TCP_OMIT), "-C", TCP_CONGESTION, "-J",
                           "--get-server-output", *(["-R"] if reverse else []))
        cpu = cpu_seconds(pid) - cpu
        report = json.loads(result.stdout)
        expect("error" not in report, "iperf3: %s" % report.get("error"))
        receiver = report if reverse else report["server_output_json"]
        return (report["end"]["sum_received"]["bits_per_second"],
                cpu / (received_bits(receiver["intervals"]) / 1e6))
    finally:
        server.kill()
        server.wait()


def remote_counters(net):
    shown = ("dropped_packets", "tx_num_waste", "tx_efficiency", "tx_partial_packet")
    return ", ".join(line.strip() for line in net.console(
        "qos sl 0 stats", "qos chop stats").splitlines() if line.startswith(shown))


def transmit_counters(net):
    """The transmit driver's counts: the frames it started, those it left slots of unused
    (a window it woke too late for, the simulated board's loop held), the bursts written."""
    names = ("num_new_frames", "incomplete_frame", "tx_packets")
    stats = dict(re.findall(r"(\w+) = (\d+)", net.console("fpga tx stats")))
    return [int(stats.get(name, 0)) for name in names]


def lan_counters(net):
    """The LAN port's packet socket: what it read, what the kernel dropped for a full ring
    or receive buffer, what it refused, and whether it reads the mapped ring."""
    shown = ("rx_packets", "rx_dropped", "kernel_rx_packets", "kernel_rx_drops",
             "read_method", "num_pasoc_rx_buffers")
    stats = net.console("pasoc stats", "pasoc params")
    return ", ".join(line.strip() for line in stats.splitlines()
                     if line.strip().startswith(shown))


def hub_data_state(net):
    """hubsim's data end counters ("data down N refused N frames N lost N bursts N up N
    dropped N link up"): what the hub took up from the remote's bursts."""
    before = read(net.hub_log).count("\ndata down ")
    net.hub.stdin.write("data state\n")
    net.hub.stdin.flush()
    deadline = time.monotonic() + 5
    while read(net.hub_log).count("\ndata down ") == before and time.monotonic() < deadline:
        time.sleep(0.05)
    lines = [l for l in read(net.hub_log).splitlines() if l.startswith("data down ")]
    return lines[-1] if lines else "no data state"


def packets_per_buffer(payload, length, buffers=10000):
    """How many packets of length bytes (with their link prefix) a chopper that is never short
    of them packs into each transmit buffer of payload bytes, on average: whole packets each
    behind a 4-byte header with length, and a packet that does not fit whole cut in two (its
    head fills the buffer when 5 bytes or more are left, its tail leads the next one behind a
    header of its own); a buffer with less than 5 bytes left goes as it is."""
    assert SEGMENT_HEADER + length <= payload, "a packet cut into more than two segments"
    whole, carry = 0, 0
    for _ in range(buffers):
        used = SEGMENT_HEADER + carry if carry else 0
        whole += 1 if carry else 0
        carry = 0
        while used + SEGMENT_HEADER + length <= payload:
            used += SEGMENT_HEADER + length
            whole += 1
        if payload - used >= 5:
            carry = length - (payload - used - SEGMENT_HEADER)
    return whole / buffers


def inroute_packet_rate(net, size):
    """The packets of size bytes per second the inroute carries: its transmit buffers a second
    (hubsim's capacity over the remote distributor's payload size) times the packets in each."""
    stats = net.console("qos stats")
    payload = int(stats.split("payload_size = ", 1)[1].split()[0])
    return int(net.capacity["inroute"] / (payload * 8) *
               packets_per_buffer(payload, size + LINK_PREFIX))


def udp_buffer_errors(net):
    """The hub network's host: UDP datagrams it dropped for a full socket receive buffer."""
    with open("/proc/%d/net/snmp" % net.hub.pid) as f:
        rows = [line.split() for line in f if line.startswith("Udp:")]
    return int(rows[1][rows[0].index("RcvbufErrors")])


def udp64(net, seconds):
    """64-byte datagrams (36 bytes of UDP payload) up at the inroute's packet rate."""
    rate = inroute_packet_rate(net, 64)
    server = net.popen(net.hub_ns, "iperf3", "-s", "-1", "-p", "5202", stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)  # the server's listen (it says nothing on its own without --forceflush)
        # iperf3's rate counts the datagrams' payload; the server's socket takes UDP_BUFFER
        # (the client's -w), so that the hub's host keeps what comes while it waits for a CPU.
        errors = udp_buffer_errors(net)
        result = net.in_ns(net.lan_ns, "iperf3", "-c", HUB_ADDRESS, "-p", "5202", "-u", "-l",
                           "36", "-b", str(rate * 36 * 8), "-t", str(seconds), "-w",
                           str(UDP_BUFFER), "-J")
        print("  hub host: %d datagrams lost for a full socket buffer" %
              (udp_buffer_errors(net) - errors), flush=True)
        report = json.loads(result.stdout)
        end = report["end"]["sum"]
        return rate, end["packets"], end["lost_packets"]
    finally:
        server.kill()
        server.wait()


def measure(args, delay):
    hub_args = (("--delay", str(delay)) if delay else ()) + (
        ("--outroute", str(args.outroute)) if args.outroute else ())
    case = os.path.dirname(args.scenario)
    with SatNetwork(args.sorvik, args.source_dir, args.hubsim, "g64", args.scenario, hub_args,
                    os.path.join(case, "hub.opt"), os.path.join(case, "remote.opt")) as net:
        cap = net.capacity
        tune_hosts(net)
        if not args.shared:
            board_priority(net)
        load, before = os.getloadavg()[0], transmit_counters(net)
        up, up_cpu = tcp_goodput(net, False, args.seconds)
        frames, incomplete, bursts = (b - a for a, b in zip(before, transmit_counters(net)))
        down, down_cpu = tcp_goodput(net, True, args.seconds)
        print("delay %4d ms  up %8.0f bit/s of %8d: %.2f   down %8.0f bit/s of %8d: %.2f" %
              (delay, up, cap["inroute"], up / cap["inroute"], down, cap["outroute"],
               down / cap["outroute"]), flush=True)
        print("  sorvik's CPU per Mbit/s (share of a core): up %.4f, down %.4f" %
              (up_cpu, down_cpu), flush=True)
        print("  up: the transmit driver started %d frames, left slots unused in %d, wrote %d "
              "bursts; the host's load average %.1f before, %.1f after" % (
                  frames, incomplete, bursts, load, os.getloadavg()[0]), flush=True)
        # What the remote's queue dropped and the slots it left empty: where the rest went.
        print("  remote: " + remote_counters(net), flush=True)
        # Frames the link layer found missing (each one a selective reject and a round trip
        # or more of TCP's), and the hub's frames the remote's receive ring refused.
        ll = dict(re.findall(r"(\w+) = (\S+)", net.console("ll stats")))
        print("  link: holes %s, SREJ sent %s, retransmit time-outs %s; hub: %d refused "
              "deliveries in its last lines; the remote left the network %d times" % (
                  ll.get("numHolesMade"), ll.get("numTxSREJ"), ll.get("numRetransmitTimeouts"),
                  net.hub_tail().count("refused deliver"),
                  net.program.output().count("Newtork Leave")), flush=True)
        if not delay:
            (rate, sent, lost), cpu, (waited, seconds) = measured(
                net, lambda: udp64(net, args.seconds))
            print("  64-byte UDP up at %d packets/s: %d sent, %d lost; CPU %.3f of a core; "
                  "sorvik waited %.2f s of %.0f for a CPU" % (rate, sent, lost, cpu, waited,
                                                             seconds), flush=True)
            print("  remote: " + remote_counters(net), flush=True)
            print("  LAN port: " + lan_counters(net), flush=True)
            print("  hub: " + hub_data_state(net), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("sorvik")
    parser.add_argument("source_dir")
    parser.add_argument("hubsim")
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--delay", type=int, action="append")
    parser.add_argument("--scenario", default=os.path.join(REMOTE, "tdma_traffic", "hub.scenario"))
    parser.add_argument("--outroute", type=int, help="the outroute, kbit/s (hubsim's default)")
    parser.add_argument("--rated", action="store_true", help="the rated link")
    parser.add_argument("--shared", action="store_true",
                        help="sorvik and hubsim at the host's own priority")
    args = parser.parse_args()
    if args.rated:
        args.scenario = os.path.join(REMOTE, "tdma_rated", "hub.scenario")
        args.outroute = args.outroute or RATED_OUTROUTE
    for delay in args.delay or (0, 270):
        measure(args, delay)
    return 0


if __name__ == "__main__":
    sys.exit(main())
