#!/usr/bin/env python3
"""The customer's traffic across the TDMA remote's satellite path with link encryption on:
hubsim is the link encryption master with the hub network authority (satnet.py, enc), the
remote runs enc_mode 2 as its slave (prefix t79, tdma_traffic's inroute and queues).
One case a run, each in a network of its own:

- traffic: the patterned pings of 56 to 1472 bytes both ways, UDP of every size from 1 to
  1472 bytes both ways and 2 MB over TCP each way by SHA-256, byte for byte; no run of the
  payload pattern in any burst hubsim decoded on the air; the hub's and the remote's
  "enc stats" count the packets both ways; each side's view of the other's session states
  ("encs state" on the remote, "enc state" at the hub) is what the other holds, UP;
- keyroll (keyroll_delay: with hubsim's 270 ms each way): iperf3 TCP for 45 s each way at
  once, and 2 MB from the hub to the LAN and 2 MB back by SHA-256 beside it, each flow paced
  below its share of the carrier, while the hub rolls the link key three times: after each
  roll both sides are on the hub's new key id; at no roll do iperf3's receivers get nothing
  for a round trip (its 0.1 s intervals), nor longer than on a loaded machine's own stalls
  away from the rolls; no packet fails to decrypt or decrypts to garbage;
- revoke: the hub's authority revokes the remote's certificate: the session ends on both
  sides (a hubsim line; the remote leaves IN_CHANNEL), the remote announces the CRL from the
  hub's authority, delivered on its management stream, in its log, no ping gets through;
- stranger: a remote whose certificate another authority issued is refused by the hub and
  carries no traffic;
- scpc_ping: make run's SCPC return remote (sim/run/scpc) against hubsim's SCPC hub: the
  patterned pings both ways, counted by both sides' "enc stats"; the sides' views of each
  other's session states as in traffic;
- in keyroll, revoke and scpc_ping, what crossed the satellite (hubsim --capture): the hub's
  broadcasts, in the clear beside the encrypted traffic, read by an independent reader
  (downstream.py), each whole with the values of the hub's scenario (hub_broadcasts.py); and
  every frame both ways by the frame reader (linkframes.py, satellite_line.py): the
  solicitations with both ends' DIDs, the certificates, the key rolls signed by their sender
  and opened with the receiver's private key, the data decrypted under the key slots they
  delivered; in keyroll the hub's data moving to each key its rolls gave, in revoke the hub
  sending no key and holding no certificate once it let the session go;
- newcert: "x509 key_gen" on the remote gives it a self-signed certificate the hub refuses;
  the hub's authority issues one for the new key ("enc cert"), the CA protocol delivers it
  on the management stream, and the session comes back without a restart;
- fips_mode1, fips_mode3, fips_mode5: the FIPS unit (model 104, its FPGA's crypt blocks)
  with enc_mode 1 (TRANSEC), 3 (TRANSEC and link encryption) or 5 (link encryption with the
  fast path): the hub's network keys reach the remote's key rings and the crypt blocks'
  registers; the patterned pings and 2 MB by SHA-256 each way while the hub rolls its keys
  three times, both sides on the new key ids after each roll; in modes 1 and 3 the ACC key
  the hub delivered is in both blocks, and after a restart the checkpoint puts it back
  before the hub is heard from.

Runs as root with ping and ethtool; skipped (exit 77) otherwise.
usage: test_remote_linkenc.py SORVIK_BINARY SOURCE_DIR HUBSIM_BINARY CASE
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "mgmt"))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
import hub_broadcasts  # noqa: E402
import satellite_line  # noqa: E402
import test_nms_handlers as nms_peer  # noqa: E402
import test_remote_traffic as traffic  # noqa: E402
from satnet import HUB_ADDRESS, LAN_ADDRESS, TUN, SatNetwork, read  # noqa: E402
from sorvik_harness import skip, wait_for  # noqa: E402

CASE_DIR = os.path.join(HERE, "tdma_traffic")
expect = traffic.expect


def pattern_windows(length=12):
    """Every run of `length` bytes of the traffic pattern (each byte 13 above the one before),
    as hex."""
    return [bytes((a + 13 * i) & 0xFF for i in range(length)).hex() for a in range(256)]


def plaintext_bursts(log):
    """The link bursts on the air that hold a run of the payload pattern."""
    windows = pattern_windows()
    found = []
    for line in log.splitlines():
        if line.startswith("burst link "):
            hexed = line.split()[3]
            if any(w in hexed for w in windows):
                found.append(hexed[:40])
    return found


class Hub:
    """hubsim's command line: a command, and the first new line answering it."""

    def __init__(self, net):
        self.net = net

    def lines(self):
        # Whole lines only: hubsim's output may end in a line it is still writing.
        text = read(self.net.hub_log)
        return text[:text.rfind("\n") + 1].splitlines()

    def ask(self, command, prefix, timeout=10):
        before = len(self.lines())
        self.net.hub.stdin.write(command + "\n")
        self.net.hub.stdin.flush()
        answer = []

        def answered():
            answer[:] = [l for l in self.lines()[before:] if l.startswith(prefix)]
            return bool(answer)
        wait_for(answered, "hubsim's answer to %r" % command, timeout=timeout)
        return answer[0]

    def state(self):
        words = self.ask("enc state", "enc state ").split()
        return {words[i]: words[i + 1] for i in range(3, len(words) - 1, 2)} | {
            "overall": words[2]}

    def stats(self):
        words = self.ask("enc stats", "enc stats ").split()
        return {words[i]: int(words[i + 1]) for i in range(2, len(words) - 1, 2)}


def remote_keys(net):
    """The remote's active link key ids: (tx, rx)."""
    out = net.console("csp enable", "enc key")  # FIPS mode: the keys are security parameters
    found = re.findall(r"(Tx|Rx) key:\nKeyroll: active key = (-?\d+)", out)
    keys = dict(found)
    expect("Tx" in keys and "Rx" in keys, "no keys in:\n" + out)
    return int(keys["Tx"]), int(keys["Rx"])


def remote_counter(text, name):
    found = re.search(r"\b%s\D*?(\d+)" % name, text)
    expect(found, "no %s in:\n%s" % (name, text))
    return int(found.group(1))


def wait_in_channel(net, hub, timeout=60):
    wait_for(lambda: "enc session IN_CHANNEL" in read(net.hub_log), "the session in channel",
             timeout=timeout)
    wait_for(lambda: hub.state()["overall"] == "IN_CHANNEL", "the session in channel", timeout)


def remote_session_states(net):
    """The remote's "encs state": its own tx and rx session states and its peer's."""
    text = net.console("encs state")
    own = re.search(r"(?m)^\s*tx session state: (\w+)\s+rx session state: (\w+)", text)
    peer = re.search(r"peer tx session state: (\w+)\s+peer rx session state: (\w+)", text)
    expect(own and peer, "no session states in:\n" + text)
    return {"tx": own.group(1), "rx": own.group(2), "peer_tx": peer.group(1),
            "peer_rx": peer.group(2)}


def views_agree(net, hub, timeout=20):
    """Both sides up, and each side's view of the other's session states is what the other
    holds: a side whose session came up has told the other."""
    seen = {}

    def agree():
        seen["remote"], seen["hub"] = remote_session_states(net), hub.state()
        remote, at_hub = seen["remote"], seen["hub"]
        return (remote["tx"] == remote["rx"] == at_hub["tx"] == at_hub["rx"] == "UP" and
                remote["peer_tx"] == at_hub["tx"] and remote["peer_rx"] == at_hub["rx"] and
                at_hub["peer_tx"] == remote["tx"] and at_hub["peer_rx"] == remote["rx"])
    try:
        wait_for(agree, "the session states seen alike", timeout=timeout)
    except AssertionError:
        raise AssertionError("the views differ: remote %s, hub %s" % (seen.get("remote"),
                                                                      seen.get("hub")))


def no_pings(net):
    result = net.in_ns(net.lan_ns, "ping", "-n", "-c", "5", "-i", "0.5", "-W", "2", HUB_ADDRESS)
    expect(" 0 received" in result.stdout, "pings got through:\n" + result.stdout)


def case_traffic(net, hub):
    # Counted from here: before the session was up the remote's first packets found no key.
    before = hub.stats()
    remote_before = net.console("enc stats")
    traffic.pings(net, net.lan_ns, HUB_ADDRESS, net.hub_ns, TUN)
    traffic.pings(net, net.hub_ns, LAN_ADDRESS, net.lan_ns, net.lan_port)
    cap = net.capacity
    traffic.udp_every_size(net, net.lan_ns, net.hub_ns, HUB_ADDRESS, cap["inroute"] / 16)
    traffic.udp_every_size(net, net.hub_ns, net.lan_ns, LAN_ADDRESS, cap["outroute"] / 16)
    up = traffic.tcp_both_ends(net, net.lan_ns, net.hub_ns, HUB_ADDRESS)
    down = traffic.tcp_both_ends(net, net.hub_ns, net.lan_ns, LAN_ADDRESS)
    print("tcp 2 MB with link encryption: up %.0f bit/s, down %.0f bit/s" % (up, down))
    log = read(net.hub_log)
    bursts = sum(1 for l in log.splitlines() if l.startswith("burst link "))
    expect(bursts > 1000, "only %d link bursts on the air" % bursts)
    plain = plaintext_bursts(log)
    expect(not plain, "%d bursts on the air carry the payload in clear: %s" % (len(plain), plain[:3]))
    # Every size both ways at least once, the TCP segments on top.
    stats = hub.stats()
    grew = {k: stats[k] - before[k] for k in stats}
    expect(grew["encrypted"] > 1472 + 2000 and grew["decrypted"] > 1472 + 1400,
           "the hub's counts: %s" % grew)
    expect(grew["failed_decrypt"] == 0 and grew["failed_encrypt"] == 0,
           "the hub failed to decrypt or encrypt: %s" % grew)
    remote = net.console("enc stats")

    def remote_grew(name):
        return remote_counter(remote, name) - remote_counter(remote_before, name)
    expect(remote_grew("Encrypted") > 1472 + 1400 and remote_grew("Decrypted") > 1472 + 2000 and
           remote_grew("FailedToDecrypt") == 0, "the remote's counts:\n" + remote)
    views_agree(net, hub)


def rolls_under_transfers(net, roll, spacing, rates=None):
    """2 MB from the hub to the LAN and 2 MB back by SHA-256 (paced at rates["down"] and
    rates["up"] bytes a second when given) while roll() runs three times, a few seconds
    apart: (what each roll gave, the bit rates by direction, each direction's waits in ms)."""
    results, gaps = {}, {"down": [], "up": []}

    def transfer(name, sender, receiver, target):
        try:
            results[name] = traffic.tcp_both_ends(net, sender, receiver, target, gaps[name],
                                                  (rates or {}).get(name))
        except AssertionError as e:
            results[name] = e

    threads = [threading.Thread(target=transfer, args=a) for a in (
        ("down", net.hub_ns, net.lan_ns, LAN_ADDRESS), ("up", net.lan_ns, net.hub_ns, HUB_ADDRESS))]
    for t in threads:
        t.start()
    rolled = []
    for _ in range(3):
        time.sleep(spacing)  # spacing the rolls in the transfer, not a wait for an event
        rolled.append(roll())
    for t in threads:
        t.join(180)
    for name in ("down", "up"):
        expect(not isinstance(results.get(name), (AssertionError, type(None))),
               "the %s transfer across the rolls: %s" % (name, results.get(name)))
    return rolled, results, gaps


IPERF_SECONDS = 45
IPERF_INTERVAL = 0.1
# The shares of each carrier's capacity for iperf3 and for the SHA-256 transfer beside it.
IPERF_SHARE = 0.35
SHA_SHARE = 0.3


def iperf3_client(net, port, sender_ns, receiver_ns, target, rate):
    """An iperf3 TCP run of IPERF_SECONDS from sender_ns to a server of its own in
    receiver_ns at target, the sender paced at rate bit/s, reports every IPERF_INTERVAL:
    (server, client) processes; the client's JSON report ends on its standard output."""
    # In JSON itself, so that the client's report carries the server's intervals.
    server = net.popen(receiver_ns, "iperf3", "-s", "-1", "-J", "-p", str(port), "-i",
                       str(IPERF_INTERVAL), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: port_listening(net, receiver_ns, port), "iperf3's server on port %d" % port,
             timeout=10)
    client = net.popen(sender_ns, "iperf3", "-c", target, "-p", str(port), "-t",
                       str(IPERF_SECONDS), "-i", str(IPERF_INTERVAL), "--fq-rate", str(int(rate)),
                       "-J", "--get-server-output", stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True)
    return server, client


def port_listening(net, namespace, port):
    found = net.in_ns(namespace, "ss", "-Htln", "sport", "= :%d" % port)
    return bool(found.stdout.strip())


def receiver_intervals(report):
    """The receiving end's intervals of an iperf3 report: [(start s, end s, bytes)]."""
    server = report.get("server_output_json")
    expect(server, "no server report in iperf3's output")
    return [(i["sum"]["start"], i["sum"]["end"], i["sum"]["bytes"]) for i in server["intervals"]]


def stalls_of(intervals):
    """The runs of intervals in which nothing arrived, after the first bytes and before the
    last: [(start s, end s)]."""
    got = [n > 0 for _, _, n in intervals]
    if True not in got:
        return [(0.0, float(IPERF_SECONDS))]
    first, last = got.index(True), len(got) - 1 - got[::-1].index(True)
    runs, start = [], None
    for k in range(first, last + 1):
        if not got[k]:
            start = intervals[k][0] if start is None else start
        elif start is not None:
            runs.append((start, intervals[k][0]))
            start = None
    return runs


def case_keyroll(net, hub):
    """An iperf3 TCP run of IPERF_SECONDS each way, at once, and 2 MB by SHA-256 each way with them,
    while the hub rolls the link key three times."""

    def roll():
        state = hub.state()
        at = time.monotonic()
        answer = hub.ask("enc keyroll", "enc keyroll")
        expect(answer.startswith("enc keyroll tx_key "), answer)
        key = int(answer.split()[3])
        expect(key != int(state["tx_key"]), "the roll kept key %s" % state["tx_key"])

        def on_new_key():
            now = hub.state()
            tx, rx = remote_keys(net)
            return (now["tx"] == "UP" and int(now["tx_key"]) == key and rx == key and
                    tx == int(now["rx_key"]))
        wait_for(on_new_key, "both sides on the hub's key %d" % key, timeout=30)
        return key, at, time.monotonic()

    # Both directions at once, each to a server of its own. Each flow is held below its
    # share of the carrier, so that no queue overflows.
    cap = {"up": net.capacity["inroute"], "down": net.capacity["outroute"]}
    failed = {"hub": hub.stats()["failed_decrypt"],
              "remote": remote_counter(net.console("enc stats"), "FailedToDecrypt"),
              "garbage": remote_counter(net.console("encs stats"), "GarbagePacketCbCount")}
    started = time.monotonic()
    runs, origin = {}, {}
    for name, port, sender, receiver, target in (
            ("up", 5201, net.lan_ns, net.hub_ns, HUB_ADDRESS),
            ("down", 5202, net.hub_ns, net.lan_ns, LAN_ADDRESS)):
        runs[name] = iperf3_client(net, port, sender, receiver, target,
                                   cap[name] * IPERF_SHARE)
        origin[name] = time.monotonic()  # iperf3's intervals count from about here
    try:
        rolled, results, gaps = rolls_under_transfers(
            net, roll, 6, {k: v * SHA_SHARE / 8 for k, v in cap.items()})
        net.rolled_keys = [key for key, _, _ in rolled]
        reports = {}
        for name, (server, client) in runs.items():
            out, err = client.communicate(timeout=IPERF_SECONDS + 60)
            report = json.loads(out) if out.strip() else {"error": err}
            expect("error" not in report, "iperf3 %s: %s" % (name, report.get("error")))
            reports[name] = report
    finally:
        for server, client in runs.values():
            for proc in (client, server):
                if proc.poll() is None:
                    proc.kill()
                proc.wait()
    keys = [k for k, _, _ in rolled]
    expect(len(set(keys)) == 3, "keys after the rolls: %s" % keys)
    # Every roll fell within the iperf3 runs.
    expect(all(done - started < IPERF_SECONDS for _, _, done in rolled),
           "rolls after the iperf3 runs: %s" % [done - started for _, _, done in rolled])
    # No roll stalls the traffic longer than a round trip (the frame's wait and both
    # satellite hops, with a margin for a loaded machine): no run of empty intervals that
    # long meets a roll, from the hub's command (less the margin by which iperf3's clock may
    # lag ours) until both sides were seen on the new key and one round trip more. Stalls
    # away from the rolls are the simulated satellite's own (a frame the link layer repeats
    # after its ack timeout on a loaded machine) and only shown.
    round_trip = (2 * net.capacity["delay"] + 2 * 125 + 250) / 1000
    # A loaded machine stalls a flow now and then by itself, at a roll or away from one: a
    # stall at a roll counts only when it is longer than every one away from the rolls.
    stalls, at_rolls, away = {}, [], [0.0]
    for name, report in reports.items():
        intervals = receiver_intervals(report)
        expect(intervals and intervals[-1][1] >= IPERF_SECONDS - 1,
               "iperf3 %s reported %d intervals" % (name, len(intervals)))
        stalls[name] = [(a, b) for a, b in stalls_of(intervals) if b - a >= round_trip]
        for a, b in stalls[name]:
            keys = [key for key, sent, done in rolled
                    if a < done - origin[name] + round_trip and b > sent - origin[name] - 0.5]
            if keys:
                at_rolls.append((name, keys[0], a, b - a))
            else:
                away.append(b - a)
    at_rolls = [(name, key, round(a, 1), round(length, 1))
                for name, key, a, length in at_rolls if length > max(away)]
    goodput = {name: r["end"]["sum_received"]["bits_per_second"] for name, r in reports.items()}
    retransmits = {name: r["end"]["sum_sent"].get("retransmits") for name, r in reports.items()}
    # Every packet in flight at a roll is decrypted on the far side with the key it was
    # encrypted with: the old one is still on the receiver's ring, and the new one already
    # was (a wrong key gives the remote's IP layer garbage, which it counts).
    failed = {"hub": hub.stats()["failed_decrypt"] - failed["hub"],
              "remote": remote_counter(net.console("enc stats"), "FailedToDecrypt") -
              failed["remote"],
              "garbage": remote_counter(net.console("encs stats"), "GarbagePacketCbCount") -
              failed["garbage"]}
    print("three rolls (keys %s, from %s s to %s s) under iperf3 %d s each way: up %.0f bit/s, "
          "down %.0f bit/s, stalls of a round trip (%.2f s) or more %s; 2 MB each way: down "
          "%.0f bit/s, up %.0f bit/s, longest wait %d ms; TCP retransmissions %s" % (
              keys, ["%.1f" % (sent - started) for _, sent, _ in rolled],
              ["%.1f" % (done - started) for _, _, done in rolled], IPERF_SECONDS, goodput["up"],
              goodput["down"], round_trip, stalls, results["down"], results["up"],
              max(gaps["down"] + gaps["up"]), retransmits))
    expect(failed == {"hub": 0, "remote": 0, "garbage": 0},
           "packets that failed to decrypt: %s" % failed)
    expect(not at_rolls, "stalls at the rolls (direction, key, from s, for s): %s" % at_rolls)


def remote_overall_state(net):
    found = re.search(r"Overall State: (\w+)", net.console("encs state"))
    expect(found, "no session state at the remote")
    return found.group(1)


def case_revoke(net, hub):
    """The hub's authority revokes the remote's certificate: the hub ends the session and its
    CRL, delivered to the remote as the NMS would, is announced in the remote's log."""
    traffic.pings(net, net.lan_ns, HUB_ADDRESS, net.hub_ns, TUN)
    answer = hub.ask("enc revoke", "enc revoke")
    expect(answer.startswith("enc revoked ") and answer.endswith("session ended"), answer)
    wait_for(lambda: "enc peer_cert dropped" in read(net.hub_log), "the certificate dropped")
    with open(os.path.join(net.authority, "rmt_local_crl")) as f:
        crl = f.read()
    expect(deliver_ca(net, CA_CRL, crl) == CA_OK, "the remote did not take the CRL")
    net.program.wait_output("V3EncryptionSessionController::on_crl is called\n", timeout=30)
    wait_for(lambda: remote_overall_state(net) != "IN_CHANNEL", "the session ended at the remote",
             timeout=30)
    no_pings(net)
    expect(hub.state()["peer_cert"] == "none", "the hub holds a certificate again")
    expect(remote_overall_state(net) != "IN_CHANNEL", "the remote back in channel")


def case_stranger(net, hub):
    wait_for(lambda: hub.stats()["rx_cert"] >= 2, "two presentations at the hub", timeout=60)
    no_pings(net)
    expect("enc peer_cert accepted" not in read(net.hub_log), "the stranger's certificate taken")
    expect(hub.state()["overall"] != "IN_CHANNEL", "in channel with a stranger")


CA_LOCAL_CERT, CA_CRL, CA_OK = 2, 22, 20


def deliver_ca(net, kind, pem):
    """A message of the CA protocol (CA_LOCAL_CERT, CA_CRL) from the hub's authority on the
    remote's management stream; its answer kind."""
    body = (struct.pack(">IIII", 950, kind, 79, 0) + nms_peer.xdr_string("sorvik hub network CA") +
            struct.pack(">i", 0) + nms_peer.xdr_string(pem))
    probe = ("import sys; sys.path[:0] = %r; import test_nms_handlers as p; "
             "p.BOARD_ADDRESS = '127.0.0.1'; peer = p.Peer(%d); peer.sock.sendall(p.frame(%r)); "
             "print(peer.read_frame().hex())" % (
                 [os.path.join(os.path.dirname(HERE), "mgmt"), os.path.dirname(HERE)],
                 net.board.mnc_port, body))
    result = net.in_ns(net.board_ns, sys.executable, "-c", probe)
    expect(result.returncode == 0, "the management stream: %s" % result.stderr[-2000:])
    answer = bytes.fromhex(result.stdout.strip())
    return struct.unpack(">I", answer[4:8])[0]


def host_cert_id(net):
    found = re.search(r"Host Cert (\d+):", net.console("encs dump_cert local"))
    expect(found, "no host certificate")
    return int(found.group(1))


def case_newcert(net, hub):
    traffic.pings(net, net.lan_ns, HUB_ADDRESS, net.hub_ns, TUN)
    before = host_cert_id(net)
    rx = hub.stats()["rx_cert"]
    out = net.console("x509 key_gen")
    expect("Key-Gen process started by console" in out, out)
    wait_for(lambda: host_cert_id(net) != before, "the remote's new certificate", timeout=90)
    # The remote tells its new certificate's identifier in its next solicitation: the hub's
    # key roll asks for one. The hub drops the old certificate and refuses the self-signed one.
    hub.ask("enc keyroll", "enc keyroll")
    wait_for(lambda: "enc peer_cert dropped" in read(net.hub_log), "the old certificate dropped",
             timeout=30)
    wait_for(lambda: hub.stats()["rx_cert"] > rx, "the new certificate presented", timeout=30)
    expect(hub.state()["peer_cert"] == "none", "the self-signed certificate taken")
    answer = hub.ask("enc cert", "enc cert")
    expect(answer.startswith("enc cert ") and len(answer.split()) == 4, answer)
    serial, path = answer.split()[2:]
    with open(path) as f:
        pem = f.read()
    expect(deliver_ca(net, CA_LOCAL_CERT, pem) == CA_OK, "the remote did not take the certificate")
    wait_for(lambda: "enc peer_cert accepted %s" % serial in read(net.hub_log),
             "the issued certificate at the hub", timeout=60)
    wait_in_channel(net, hub)
    traffic.pings(net, net.lan_ns, HUB_ADDRESS, net.hub_ns, TUN)


def case_scpc_ping(net, hub):
    """The pings both ways, counted by the hub."""
    before = hub.stats()
    traffic.pings(net, net.lan_ns, HUB_ADDRESS, net.hub_ns, TUN)
    traffic.pings(net, net.hub_ns, LAN_ADDRESS, net.lan_ns, net.lan_port)
    stats = hub.stats()
    # Three requests and three replies of each size both ways.
    expect(stats["encrypted"] - before["encrypted"] >= 54 and
           stats["decrypted"] - before["decrypted"] >= 54, "the hub's counts: %s" % stats)
    views_agree(net, hub)


CRYPT = "proc/fpga/crypt"


def crypt_file(net, block, name):
    """A register file of a crypt block ("tx" or "rx1"), or None."""
    path = net.board.path(os.path.join(CRYPT, block, name))
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def crypt_word(net, block, name):
    data = crypt_file(net, block, name)
    expect(data is not None, "no %s/%s" % (block, name))
    text = data.decode(errors="replace").strip()
    return int(text, 0) if text else 0


def transec_keys(net):
    """The active key of each ring of the remote's TRANSEC key-roll manager: Acc, Tx, Rx."""
    out = net.console("csp enable", "keyroll_mgr key")
    found = re.findall(r"(Acc|Tx Dcc|Rx Dcc) key:\nKeyroll: active key = (-?\d+)", out)
    keys = dict(found)
    expect(len(keys) == 3, "no rings in:\n" + out)
    return {"acc": int(keys["Acc"]), "tx": int(keys["Tx Dcc"]), "rx": int(keys["Rx Dcc"])}


def check_transec_registers(net, hub, mode):
    """The hub's network keys in the remote's rings and in the crypt blocks' registers: the
    hub's transmit key is the remote's receive key (first receive block), the hub's receive
    key the remote's transmit key (or its IV key in the fast path)."""
    state = hub.state()
    keys = transec_keys(net)
    expect(keys["rx"] == int(state["net_tx_key"]) and keys["tx"] == int(state["net_rx_key"]),
           "remote rings %s, hub %s" % (keys, state))
    rx = keys["rx"]
    expect(crypt_file(net, "rx1", "key-%d" % rx), "no receive key %d in the block" % rx)
    expect(crypt_word(net, "rx1", "keyidvalid-%d" % rx) == 1, "receive key %d not valid" % rx)
    if mode == 5:
        return keys
    tx = keys["tx"]
    expect(crypt_file(net, "tx", "key-%d" % tx), "no transmit key %d in the block" % tx)
    expect(crypt_word(net, "tx", "activekeyid") == tx and
           crypt_word(net, "tx", "activekeyvalid") == 1, "the transmit block's active key")
    acc = keys["acc"]
    expect(acc == int(state["acc_key"]), "remote ACC key %d, hub %s" % (acc, state["acc_key"]))
    both = [crypt_file(net, b, "acckey-%d" % acc) for b in ("tx", "rx1")]
    expect(both[0] and both[0] == both[1], "the ACC key %d differs between the blocks" % acc)
    expect(crypt_word(net, "tx", "activeacckeyid") == acc and
           crypt_word(net, "tx", "activeacckeyvalid") == 1 and
           crypt_word(net, "rx1", "acckeyidvalid-%d" % acc) == 1, "the ACC key's registers")
    return keys


def wait_transec(net, hub, mode, timeout=30):
    found = []

    def on_hub_keys():
        try:
            found[:] = [check_transec_registers(net, hub, mode)]
            return True
        except AssertionError:
            return False
    wait_for(on_hub_keys, "the remote on the hub's network keys", timeout=timeout)
    return found[0]


def case_fips(net, hub):
    mode = net.enc_mode
    link = mode in (3, 5)
    wait_transec(net, hub, mode)
    traffic.pings(net, net.lan_ns, HUB_ADDRESS, net.hub_ns, TUN)
    traffic.pings(net, net.hub_ns, LAN_ADDRESS, net.lan_ns, net.lan_port)
    def roll():
        before = hub.state()
        answer = hub.ask("enc keyroll", "enc keyroll")
        expect(answer.startswith("enc keyroll tx_key "), answer)
        now = hub.state()
        expect(now["net_tx_key"] != before["net_tx_key"], "the roll kept the network key")
        keys = wait_transec(net, hub, mode)
        if link:
            key = int(answer.split()[3])
            wait_for(lambda: remote_keys(net)[1] == key, "the remote on link key %d" % key, 30)
        return keys

    seen, results, gaps = rolls_under_transfers(net, roll, 2)
    print("mode %d: three rolls (remote keys %s) under 2 MB each way: down %.0f bit/s, up %.0f "
          "bit/s, longest wait %d ms" % (mode, seen, results["down"], results["up"],
                                         max(gaps["down"] + gaps["up"])))
    if mode == 5:
        return
    # The ACC key survives a restart: the checkpoint gives it back to the ring and both
    # blocks at start-up, before the hub could deliver anything (hubsim stopped first). A
    # unit that keeps a checkpoint starts only with TRANSEC on ([TRANSEC] enc_flag), which
    # the restart has.
    acc = seen[-1]["acc"]
    key = crypt_file(net, "tx", "acckey-%d" % acc)
    checkpoint = net.board.path("etc/corvane/certs/keyroll_checkpoint")
    expect(os.path.exists(checkpoint), "no ACC checkpoint")
    with open(checkpoint, "rb") as f:
        expect(key[:32] not in f.read(), "the ACC key in clear in the checkpoint")
    net.hub.kill()
    net.hub.wait()
    net.program.stop()
    # The blocks forget their ACC keys (the register files stay, as the board has them).
    for block in ("tx", "rx1"):
        for slot in range(4):
            path = net.board.path(os.path.join(CRYPT, block, "acckey-%d" % slot))
            if os.path.exists(path):
                with open(path, "wb") as f:
                    f.write(bytes(len(key)))
    with open(net.board.options, "a") as f:
        f.write("\n[TRANSEC]\nenc_flag = 1\n")
    net.restart_program()
    net.program.wait_output("InTransecMode = Yes\n", timeout=30)
    wait_for(lambda: crypt_file(net, "rx1", "acckey-%d" % acc) == key,
             "the checkpoint's ACC key in the receive block", timeout=60)
    expect(crypt_file(net, "tx", "acckey-%d" % acc) == key, "the ACC key in the transmit block")
    expect(crypt_word(net, "tx", "activeacckeyid") == acc and
           crypt_word(net, "tx", "activeacckeyvalid") == 1, "the ACC key's registers")
    wait_for(lambda: transec_keys(net)["acc"] == acc, "the ACC ring after the restart", 30)


def check_line(net, case):
    """What crossed the satellite both ways, read whole with both ends' private keys: the
    key rolls opened and the data decrypted under the slots they delivered; the hub's rolls
    (keyroll) moving its data to each new key in turn; the revoked unit's certificate no
    longer held by the hub, which sends no key after it let the session go (revoke)."""
    def secret(path):
        with open(path, "rb") as f:
            return f.read()
    line = satellite_line.check(
        read(net.capture_path), net.stack, net.scenario, net.hub_options, encrypted=True,
        hub_private=secret(os.path.join(net.authority, "ca_private_key")),
        unit_private=satellite_line.pem_of_store(
            secret(net.board.path("etc/corvane/certs/x509_local_key.txt"))),
        hub_certificate=secret(os.path.join(net.authority, "ca_local_cert")))
    down = satellite_line.rolled_slots(line, "down")
    print("satellite line: link key slots down %s, up %s" %
          (down, satellite_line.rolled_slots(line, "up")))
    if case == "keyroll":
        expect(down[-len(net.rolled_keys):] == net.rolled_keys,
               "the hub's data under slots %s, its rolls gave %s" % (down, net.rolled_keys))
    if case == "revoke":
        hub = [m for m in line.messages if m["channel"] == "enc" and m["direction"] == "down"]
        ended = [i for i, m in enumerate(hub) if m["type"] == 1010 and
                 (m["rx_state"], m["tx_state"]) == (1, 1)]
        expect(ended, "the hub never let the session go")
        after = hub[ended[-1]:]
        expect(all(m["type"] != 1012 for m in after), "a key roll after the revocation")
        expect(all(m["rx_cert_state"] == 0 for m in after if m["type"] == 1010),
               "the hub holds the unit's certificate after the revocation")


CASES = {"traffic": case_traffic, "fips_mode1": case_fips, "fips_mode3": case_fips,
         "fips_mode5": case_fips, "scpc_ping": case_scpc_ping, "keyroll": case_keyroll, "keyroll_delay": case_keyroll,
         "revoke": case_revoke, "stranger": case_stranger, "newcert": case_newcert}


def main(sorvik, source_dir, hubsim, case):
    for tool in ("ping", "ethtool", "openssl"):
        if not shutil.which(tool):
            skip("no %s" % tool)
    if case not in CASES:
        raise SystemExit("no case %s" % case)
    hub_args = ("--delay", "270") if case == "keyroll_delay" else ()
    if case.startswith("scpc_"):
        net = SatNetwork(sorvik, source_dir, hubsim, "t79",
                         os.path.join(source_dir, "sim", "run", "scpc", "hub.scenario"), hub_args,
                         stack="scpc")
    else:
        net = SatNetwork(sorvik, source_dir, hubsim, "t79", os.path.join(CASE_DIR, "hub.scenario"),
                         hub_args, os.path.join(CASE_DIR, "hub.opt"),
                         os.path.join(CASE_DIR, "remote.opt"),
                         model=104 if case.startswith("fips_") else None)
    net.enc = "stranger" if case == "stranger" else "hub"
    if case.startswith("fips_"):
        net.enc_mode = int(case[-1])
    net.reach = case != "stranger"
    net.capture = case in ("keyroll", "revoke", "scpc_ping")
    with net:
        hub = Hub(net)
        try:
            if case != "stranger" and not case.startswith("fips_"):
                wait_in_channel(net, hub)
            CASES[case](net, hub)
            if net.capture:
                check = hub_broadcasts.check_scpc if net.stack == "scpc" else hub_broadcasts.check_tdma
                check(read(net.capture_path), net.scenario)
                check_line(net, case)
        except AssertionError:
            net.diagnose("encs state", "enc stats", "ll stats")
            raise
    print("remote link encryption %s: passed" % case)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
