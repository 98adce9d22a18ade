#!/usr/bin/env python3
"""The remote managed from the hub's network, across the satellite: the remote in hubsim's
network (satnet.py, prefix t80), an NMS peer (tests/mgmt/nms_peer.py) in the hub namespace.

- own host: the unit's own addresses (its satellite address 10.57.0.2 and its LAN address
  192.168.0.1) answer pings of 56 to 1472 bytes from the hub, and 1 MB of TCP goes each way
  between the hub and the unit's own host, its SHA-256 compared at both ends;
- session: the NMS peer logs in to the management server at 10.57.0.2 and reads every answer:
  modem status, versions (against the console's "status"), the list of information providers
  ("Get Ethernet Stats" and the satellite side's key 2), "Get Ethernet Stats" (48) between
  two readings of the console's "pasoc stats", the options upload (against the options
  file), the notification status; it enables the event reports and
  the tray status and receives both in the hub's network, and the remote status reports (NRD)
  reach the listener there; the reset of the LAN counters (42) and a request 48 with its reset
  flag clear them (the console agrees);
- reload: while iperf3 TCP runs from the LAN to the hub, the peer downloads options with a
  change ([KTUN] max_tx_queue) and asks for the options-level reset (151): the stack reloads
  (the console shows the change), the traffic resumes by itself (the gap is printed) and the
  management session lives on;
- wrong password: three wrong answers from the hub's network are refused and the third
  closes the connection, as on the LAN; the right password is accepted afterwards;
- resets: a variable reset naming another unit's DID is refused ("Incorrect DID"); the modem
  reset (7) closes the session and the unit reboots (the board's reboot stand-in);
- wire: every session's frames both ways, the UDP query and every datagram, as they crossed,
  read by tests/mgmt/mgmt_wire.py and held to the scenario (the unit's DID and version, the
  logins, the options, the resets' DIDs, each answer to its request).

CASE tdma, tdma_delay (hubsim adds 270 ms each way), scpc, scpc_delay (make run's SCPC
return remote).

Runs as root with ping and iperf3; usage: test_remote_nms.py SORVIK_BINARY SOURCE_DIR
HUBSIM_BINARY CASE (and, inside the hub namespace: test_remote_nms.py client PORT)
"""
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "mgmt"))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean
from satnet import HUB_ADDRESS, LAN_ADDRESS, SatNetwork, read  # noqa: E402
from sorvik_harness import ADMIN, skip  # noqa: E402
import nms_peer  # noqa: E402
import mgmt_wire  # noqa: E402

UNIT = "10.57.0.2"
UNIT_LAN = "192.168.0.1"
PEER = os.path.join(HERE, "traffic_peer.py")
PING_SIZES = (56, 200, 1000, 1472)
TCP_BYTES = 1024 * 1024
# The remote's status reports go to the hub's network as datagrams (hubsim takes none out of
# the out-of-band channel), one every 15 s.
REMOTE_OPTIONS = "[NMS]\nNRD_server_ip = %s\nopportunistic_sending = 0\n" % HUB_ADDRESS


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


# ---- the peer's side, in the hub namespace ----

def client(port):
    """Runs in the hub namespace: JSON requests on stdin, one JSON answer a line."""
    sessions, listeners = {}, {}
    made, udp = [], []  # every session and the UDP query, for the wire's reading

    def session(name="main", **kw):
        if name not in sessions:
            sessions[name] = nms_peer.Session(UNIT, port, *ADMIN, timeout=60, **kw)
            made.append(sessions[name])
        return sessions[name]

    for line in sys.stdin:
        request = json.loads(line)
        op = request["op"]
        try:
            if op == "listen":
                listeners[request["port"]] = nms_peer.Listener(request["port"])
                out = True
            elif op == "wait_datagram":
                kind, text = request["type"], request.get("text")

                def match(m):
                    if m[0] != kind:
                        return False
                    return text is None or text in nms_peer.decode_event(m[1])["text"]
                m = listeners[request["port"]].wait(match, request.get("timeout", 30))
                out = None if m is None else {"sender": m[2][0], "size": len(m[1]),
                                              "body": m[1].hex()}
            elif op == "login":
                s = session(request.get("name", "main"))
                out = {"keepalives": s.keepalives}
            elif op == "status":
                out = session().status()
            elif op == "versions":
                out = session().versions()
            elif op == "version":
                out = session().version()
            elif op == "providers":
                out = session().providers()
            elif op == "info":
                out = session().info(request["type"], request.get("reset", False))
            elif op == "reset_stats":
                out = session().reset_ethernet_stats()
            elif op == "installed_packages":
                out = nms_peer.installed_packages(UNIT, capture=udp)
            elif op == "options_get":
                out = session().options_get()
            elif op == "options_put":
                out = session().options_put(request["text"])
            elif op == "notifications":
                change = request.get("change")
                out = session().notifications(tuple(change) if change else None)
            elif op == "modem_reset":
                s = session()
                s.modem_reset()
                out = {"closed": s.closed(timeout=30)}
                sessions.pop("main").close()
            elif op == "variable_reset":
                session().variable_reset(request["did"], request["level"])
                out = True
            elif op == "keepalive":
                s = session()
                s.keepalive()
                # The unit ignores it; a request after it still answers.
                out = {"keepalives": s.keepalives, "version": s.version()[3]}
            elif op == "wrong_password":
                s = nms_peer.Session(UNIT, port, timeout=60, login=False)
                made.append(s)
                answers = []
                for _ in range(3):
                    try:
                        answers.append(s.login("admin", "not-the-password"))
                    except nms_peer.Refused:
                        answers.append("closed")
                        break
                out = {"answers": answers, "closed": s.closed(timeout=15)}
                s.close()
            elif op == "wire":
                out = {"connections": [{"sent": bytes(s.sent_bytes).hex(),
                                        "received": bytes(s.received_bytes).hex()}
                                       for s in made],
                       "udp": [d.hex() for d in udp],
                       "datagrams": {str(p): [m[1].hex() for m in l.messages]
                                     for p, l in listeners.items()}}
            elif op == "close":
                sessions.pop(request.get("name", "main")).close()
                out = True
            else:
                out = {"error": "unknown op %s" % op}
        except Exception as e:  # reported to the driver, which fails the test
            out = {"error": "%s: %r" % (op, e)}
        print(json.dumps(out), flush=True)


class Peer:
    """The driver's handle on the client in the hub namespace: this file's client, or that of
    the script given (a script of the same form, "SCRIPT client PORT", one JSON request and
    one JSON answer a line)."""

    def __init__(self, net, script=__file__):
        self.proc = net.popen(net.hub_ns, sys.executable, os.path.abspath(script), "client",
                              str(net.board.mnc_port), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)

    def __call__(self, op, **kw):
        kw["op"] = op
        self.proc.stdin.write(json.dumps(kw) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        expect(line, "the NMS peer ended at %s" % op)
        out = json.loads(line)
        expect(not (isinstance(out, dict) and "error" in out), "NMS peer: %s" % out)
        return out

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)


# ---- the console ----

def pasoc_stats(net):
    text = net.console("pasoc stats")
    values = dict(re.findall(r"(?m)^\s*(\w+)\s*=\s*(-?\d+)", text))
    expect("rx_packets" in values, "no packet driver statistics on the console: %s" % text)
    return {k: int(v) for k, v in values.items()}


def unit_did(net):
    text = net.console("DID")
    m = re.search(r"\b(\d{5,})\b", text)
    expect(m, "no DID on the console: %s" % text)
    return int(m.group(1))


# ---- the cases ----

def check_own_host(net):
    for target in (UNIT, UNIT_LAN):
        for size in PING_SIZES:
            # Three replies, each awaited up to the deadline: ping's own linger after its
            # last request (two round trips) is shorter than a reply that waits for the
            # return's next allocation on a loaded host.
            r = net.in_ns(net.hub_ns, "ping", "-n", "-q", "-c", "3", "-i", "0.3", "-w", "30",
                          "-s", str(size), "-p", "a5", target)
            expect(r.returncode == 0 and " 3 received" in r.stdout and
                   "duplicates" not in r.stdout,
                   "ping %s from the hub, %d bytes: %s" % (target, size, r.stdout[-300:]))
    # TCP both ways between the hub and the unit's own host.
    for sink_ns, source_ns, address in ((net.board_ns, net.hub_ns, UNIT),
                                        (net.hub_ns, net.board_ns, HUB_ADDRESS)):
        sink = net.popen(sink_ns, sys.executable, PEER, "tcp-sink", "5402",
                         stdout=subprocess.PIPE, text=True)
        try:
            expect(sink.stdout.readline().strip() == "ready", "the TCP sink did not start")
            sent = net.in_ns(source_ns, "timeout", "120", sys.executable, PEER, "tcp-source",
                             address, "5402", str(TCP_BYTES))
            # The sink's "tcp BYTES SHA256" line; its "gap MS" line is the longest wait.
            got = "\n".join(l for l in sink.communicate(timeout=60)[0].splitlines()
                             if l.startswith("tcp "))
        finally:
            if sink.poll() is None:
                sink.kill()
                sink.wait()
        expect(sent.stdout.strip() == got and got.startswith("tcp %d " % TCP_BYTES),
               "TCP to %s: sent %r, received %r" % (address, sent.stdout.strip(), got))
    print("own host: pings of %s bytes to %s and %s, %d bytes of TCP each way" %
          ("/".join(map(str, PING_SIZES)), UNIT, UNIT_LAN, TCP_BYTES))


def check_session(net, peer):
    t0 = time.monotonic()
    peer("login")
    print("login across the satellite: %.1f s" % (time.monotonic() - t0))
    status = peer("status")
    expect(len(status) > 0 and not any(status), "modem status: %s" % status)
    versions = peer("versions")
    console_status = net.console("status")
    expect(versions[0] == "sorvik" and versions[1] in console_status,
           "versions %s against the console's status %r" % (versions, console_status))
    expect(peer("version")[3] == versions[1], "the application version differs")
    # "Get Ethernet Stats", then the satellite side's provider.
    expect(peer("providers") == [48, 2], "providers")
    unknown = peer("info", type=11)
    expect(unknown["status"] == 1 and not unknown["entries"] and unknown["request_type"] == 11,
           "a request without a provider: %s" % unknown)

    # 48 against the packet driver's counters on the console, read before and after.
    before = pasoc_stats(net)
    answer = peer("info", type=48)
    after = pasoc_stats(net)
    expect(answer["status"] == 0 and answer["request_type"] == 48 and
           answer["correlation"] == 0x5151, "Get Ethernet Stats: %s" % answer)
    entries = answer["entries"]
    expect(set(entries) == set(before), "entries %s, console %s" % (sorted(entries), sorted(before)))
    for name in before:
        expect(before[name] <= entries[name] <= after[name],
               "%s: console %d then %d, NMS %d" % (name, before[name], after[name], entries[name]))
    expect(entries["rx_packets"] > 0 and entries["tx_packets"] > 0, "no LAN traffic counted")

    # The options upload is the options file as the unit loaded it.
    options = peer("options_get")
    on_board = read(net.board.options)
    for line in ("[SAT0_1]", "address = %s" % UNIT, "tls_mnc_server_port = %d" % net.board.mnc_port,
                 "NRD_server_ip = %s" % HUB_ADDRESS):
        expect(line in options and line in on_board, "%r in the options upload" % line)

    # The installed-package query (915 on the UDP query port): the packages the console lists.
    report = peer("installed_packages")
    listed = net.console("packages")
    rows = [line.split() for line in listed.splitlines()[1:] if len(line.split()) >= 2]
    expect(rows and all(row[0] in report and row[-1] in report for row in rows),
           "packages %s on the console, report %r" % (rows, report[:400]))
    print("installed-package report across the satellite: %s" %
          ", ".join("%s %s" % (row[0], row[-1]) for row in rows))

    # Keep-alives: the unit's are counted by the peer; one of the peer's is ignored.
    expect(peer("keepalive")["version"] == versions[1], "a request after a keep-alive")

    # Notifications: events and the tray status come to the peer in the hub's network.
    expect(peer("notifications") == {"30": True, "74": False}, "notification status")
    for port in (nms_peer.EVENT_PORT, nms_peer.TRAY_PORT, nms_peer.NRD_PORT):
        peer("listen", port=port)
    expect(peer("notifications", change=[30, True]) == {"30": True, "74": False}, "enable 30")
    expect(peer("notifications", change=[74, True]) == {"30": True, "74": True}, "enable 74")
    tray = peer("wait_datagram", port=nms_peer.TRAY_PORT, type=75, timeout=20)
    expect(tray and tray["sender"] == UNIT, "no tray status in the hub's network: %s" % tray)
    # A second connection is reported as an event.
    peer("login", name="second")
    event = peer("wait_datagram", port=nms_peer.EVENT_PORT, type=30,
                 text="TCP Connection successful from addr: %s" % HUB_ADDRESS, timeout=30)
    expect(event and event["sender"] == UNIT, "no connection event in the hub's network")
    peer("close", name="second")
    nrd = peer("wait_datagram", port=nms_peer.NRD_PORT, type=110, timeout=40)
    expect(nrd is not None, "no remote status report (110) in the hub's network")
    print("events, tray status and remote status reports reach the hub's network")

    # The counters' resets: 42 answers them cleared; 48 with its reset flag clears them after
    # the answer.
    cleared = peer("reset_stats")
    expect(cleared and cleared["status"] == 0 and set(cleared["entries"]) == set(before) and
           not any(cleared["entries"].values()), "reset of the LAN counters: %s" % cleared)
    net.in_ns(net.lan_ns, "ping", "-n", "-q", "-c", "3", "-i", "0.2", UNIT_LAN)
    counted = peer("info", type=48, reset=True)
    expect(counted["entries"]["rx_packets"] >= 3, "the pings counted: %s" % counted)
    expect(pasoc_stats(net)["rx_packets"] < counted["entries"]["rx_packets"],
           "48 with the reset flag left the counters")


def iperf_gap(intervals, start, reset_at):
    """The seconds without data after reset_at, and whether data flowed again after it."""
    last_before, first_after = None, None
    for i in intervals:
        s = i["sum"]
        at = start + s["start"]
        if s["bytes"] > 0 and at + s["seconds"] <= reset_at:
            last_before = at + s["seconds"]
        if s["bytes"] > 0 and at > reset_at and first_after is None:
            first_after = at
    return last_before, first_after


def check_reload(net, peer, seconds):
    did = unit_did(net)
    options = peer("options_get")
    expect("max_tx_queue = 150" not in net.console("ktun params"), "already changed")
    server = net.popen(net.hub_ns, "iperf3", "-s", "-1", "-p", "5201",
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)  # iperf3 offers no readiness line without --forceflush parsing
        start = time.time()
        result = {}

        def run_client():
            result["r"] = net.in_ns(net.lan_ns, "timeout", str(seconds + 40), "iperf3", "-c", HUB_ADDRESS, "-p", "5201", "-t",
                                    str(seconds), "-i", "0.2", "-J")
        thread = threading.Thread(target=run_client)
        thread.start()
        time.sleep(seconds / 3)
        expect(peer("options_put", text=options + "\n[KTUN]\nmax_tx_queue = 150\n") == 3,
               "options download")
        reset_at = time.time()
        peer("variable_reset", did=did, level=0)
        thread.join(seconds + 60)
    finally:
        server.kill()
        server.wait()
    expect("r" in result, "iperf3 did not end")
    try:
        report = json.loads(result["r"].stdout)
    except ValueError:
        report = {"error": "no report: %s" % result["r"].stdout[-300:], "intervals": []}
    flow = " ".join("%.1f:%d" % (start + i["sum"]["start"] - reset_at, i["sum"]["bytes"])
                    for i in report.get("intervals", []))
    expect("error" not in report, "iperf3: %s (seconds from the reset: bytes) %s" %
           (report.get("error"), flow))
    last_before, first_after = iperf_gap(report["intervals"], start, reset_at)
    expect(last_before is not None, "no traffic before the reload")
    params = net.console("ktun params")
    expect("150" in params, "the reload did not take the new options: %s" % params)
    log = net.program.output()
    expect("failed to reload stack config" not in log, "the reload failed")
    expect(first_after is not None, "the traffic did not resume after the reload: %s" % flow)
    print("reload under iperf3 TCP: no data for %.1f s after the reset request (%.0f bit/s "
          "over %d s)" % (max(0.0, first_after - max(last_before, reset_at)),
                          report["end"]["sum_received"]["bits_per_second"], seconds))
    # The session lived through the reload.
    expect(peer("providers") == [48, 2], "the session after the reload")


def check_wrong_password(net, peer):
    out = peer("wrong_password")
    answers = out["answers"]
    expect(True not in answers and (answers[-1] == "closed" or out["closed"]),
           "three wrong passwords from the hub: %s" % out)
    expect(answers[:2] == [False, False], "the first two are refused: %s" % answers)
    peer("login", name="after")
    peer("close", name="after")
    print("wrong passwords from the hub: %s, then closed; the right one accepted" % answers)


def check_resets(net, peer):
    """A reset for another unit is refused; the modem reset closes the session and the unit
    reboots (the board's reboot stand-in) once its 5 s timer has run."""
    did = unit_did(net)
    peer("variable_reset", did=did + 1, level=1)
    net.program.wait_output("Incorrect DID in ProcessVariableResetRequestMsg: expected:%d got:%d"
                            % (did, did + 1), timeout=30)
    expect("Scheduling Service Restart" not in net.program.output(), "another unit's reset acted")
    expect(peer("modem_reset")["closed"], "the modem reset left the session open")
    deadline = time.monotonic() + 30
    while "reboot" not in net.board.calls() and time.monotonic() < deadline:
        time.sleep(0.2)
    expect("reboot" in net.board.calls(), "no reboot after the modem reset")
    print("resets from the hub: another unit's refused; the modem reset reboots the unit")


def check_wire(net, peer, stack, did, software):
    """Everything that crossed the management channel, read by mgmt_wire.py (which shares no
    code with the unit nor with the peer's coder): every frame of every connection both ways,
    the UDP query and every datagram, decoded whole; each request answered in order by the type
    it is owed; the values as this scenario made them: the unit's DID and software version,
    the logins' outcomes, the options text, the resets' DIDs and levels."""
    wire = peer("wire")
    seen = {}

    def saw(where, message):
        seen.setdefault(where, set()).add(message["type"])

    for c in wire["connections"]:
        sent_bytes, received_bytes = bytes.fromhex(c["sent"]), bytes.fromhex(c["received"])
        first = mgmt_wire.decode(mgmt_wire.split_stream(sent_bytes)[0])
        wrong = first["password"] != ADMIN[1]
        sent, received, pairs = mgmt_wire.decode_connection(sent_bytes, received_bytes,
                                                            closed_early=wrong)
        for m in sent:
            saw("to the unit", m)
        for m in received:
            saw("from the unit", m)
        for request, answer in pairs:
            kind = request["type"]
            if kind == 14:
                expect(request["user"] == ADMIN[0] and answer["accepted"] == (not wrong),
                       "login %s/%s answered %s" % (request["user"], request["password"], answer))
            elif kind == 2:
                expect(not any(answer["params"].values()), "modem status: %s" % answer)
            elif kind == 600:
                expect(answer["software"] == software and answer["label"] and answer["banner"],
                       "601: %s" % answer)
            elif kind == 160:
                expect(answer["strings"][:2] == ["sorvik", software] and
                       answer["strings"][4].startswith("sorvik BUILD INFO:  built "),
                       "161: %s" % answer["strings"])
            elif kind == 27:
                expect(answer["version"] == 1 and answer["software"] == software and
                       "address = %s" % UNIT in answer["text"], "25 from the unit: %s" %
                       {k: v for k, v in answer.items() if k != "text"})
            elif kind == 25:
                expect(answer["status"] == 3 and "max_tx_queue = 150" in request["text"],
                       "options download answered %s" % answer)
            elif kind == 117:
                expect(answer["types"] == [48, 2], "118: %s" % answer)
            elif kind in (113, 42):
                if answer["status"] == 0:
                    expect({e[0] for e in answer["entries"]} >= {"rx_packets", "tx_packets"},
                           "114 entries: %s" % answer["entries"])
            elif kind in (395, 396):
                expect(sorted(i for i, _ in answer["status"]) == [30, 74], "397: %s" % answer)
        resets = [(m["did"], m["level"]) for m in sent if m["type"] == 151]
        if resets:
            expect(resets == [(did, 0), (did + 1, 1)], "variable resets sent: %s" % resets)
    expect(any(m == 7 for m in seen["to the unit"]), "no modem reset on the wire")

    query, report = [mgmt_wire.decode(bytes.fromhex(d)) for d in wire["udp"]]
    saw("UDP query", query)
    saw("UDP query", report)
    expect(query["type"] == 915 and report["type"] == 914 and "<" in report["text"],
           "the installed-package query: %s" % report)

    ports = {nms_peer.EVENT_PORT: 30, nms_peer.TRAY_PORT: 75, nms_peer.NRD_PORT: 110}
    for port, kind in ports.items():
        got = [mgmt_wire.decode(bytes.fromhex(d)) for d in wire["datagrams"][str(port)]]
        expect(got and all(m["type"] == kind for m in got),
               "datagrams to port %d: %s" % (port, [m["type"] for m in got]))
        for m in got:
            saw("datagrams", m)
            expect(m["did"] == did, "type %d with DID %d, the unit's %d" % (kind, m["did"], did))
        if kind == 75:
            # The upstream code: 1 for TDMA; the SCPC stack's upstream type has none (0).
            for m in got:
                # The simulated board's diagnostics hold 25 C.
                expect(m["version"] == 1 and m["software"] == software and m["in_network"] and
                       m["temperature"] == 25 and m["temperature_state"] == 1 and
                       m["params_at"] == 484 and
                       m["upstream"] == (1 if stack == "tdma" else 0),
                       "tray status: %s" % {k: v for k, v in m.items() if "stats" not in k})
        if kind == 110:
            expect(all(m["version"] == 3 for m in got), "110 versions %s" %
                   [m["version"] for m in got])
            expect(any(m["flags"] & 0x20 for m in got), "no 110 with the management session")
            expect(all(m["temperature"] == 25.0 for m in got), "110 temperatures %s" %
                   [m["temperature"] for m in got])
    print("management wire: %s" % "; ".join("%s %s" % (k, " ".join(map(str, sorted(v))))
                                             for k, v in sorted(seen.items())))


def main(sorvik, source_dir, hubsim, case):
    for tool in ("ping", "iperf3", "ss"):
        if not shutil.which(tool):
            skip("no %s" % tool)
    stack, _, kind = case.partition("_")
    hub_args = ("--delay", "270") if kind == "delay" else ()
    extra = os.path.join(os.environ.get("TMPDIR", "/tmp"), "t80-remote-%d.opt" % os.getpid())
    if stack == "scpc":
        text = REMOTE_OPTIONS
        net_args = dict(scenario=os.path.join(source_dir, "sim", "run", "scpc", "hub.scenario"),
                        stack="scpc")
    else:
        traffic = os.path.join(HERE, "tdma_traffic")
        text = read(os.path.join(traffic, "remote.opt")) + "\n" + REMOTE_OPTIONS
        net_args = dict(scenario=os.path.join(traffic, "hub.scenario"),
                        hub_options=os.path.join(traffic, "hub.opt"))
    with open(extra, "w") as f:
        f.write(text)
    try:
        net = SatNetwork(sorvik, source_dir, hubsim, "t80", hub_args=hub_args,
                         remote_options=extra, **net_args)
        with net:
            peer = None
            try:
                check_own_host(net)
                peer = Peer(net)
                check_session(net, peer)
                check_wrong_password(net, peer)
                check_reload(net, peer, 30 if kind == "delay" else 20)
                did, software = unit_did(net), peer("versions")[1]
                check_resets(net, peer)
                check_wire(net, peer, stack, did, software)
            except AssertionError:
                print(net.hub_tail())
                print(net.program.output()[-3000:])
                raise
            finally:
                if peer:
                    peer.close()
    finally:
        os.unlink(extra)
    print("remote managed from the hub (%s): passed" % case)
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "client":
        client(int(sys.argv[2]))
        sys.exit(0)
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
