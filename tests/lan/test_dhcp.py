"""DHCP on a real LAN segment: the unit's DHCP service (dhcp_lan_host) against dhclient and,
as the relay's remote server, dnsmasq, each in a network namespace of its own.

    t22c (client: dhclient)  t22c0 <-veth-> t22u0  t22u (unit: dhcp_lan_host, no addresses)
    t22s (dnsmasq, 10.22.0.2) t22s0 <-veth-> t22u1

Cases:
  server         dhclient gets 192.168.1.2 with mask, router, both DNS servers, the lease time
                 and the server identifier; the OFFER as tshark decodes it; "dhcp 1 leases"
  auto_detected  with 192.168.1.3 already on the client, the probe makes an AUTO_DETECTED
                 lease and the client gets 192.168.1.3; after dhclient -r the address is
                 unscanned again
  relay          dhcp_mode 2 towards dnsmasq: the client gets an address of dnsmasq's range,
                 dnsmasq's lease file holds its MAC, and the relayed DISCOVER carries the relay
                 agent address and one hop

    test_dhcp.py DHCP_LAN_HOST SCENARIO_DIR CASE
"""

import os
import re
import select
import signal
import shutil
import subprocess
import sys
import tempfile
import time

CLIENT, UNIT, SERVER = "t22c", "t22u", "t22s"

# Captures still running; ended however a case ends.
CAPTURES = []


def run(*args, check=True):
    return subprocess.run(list(args), check=check, capture_output=True, text=True)


def in_ns(namespace, *args, check=True):
    return run("ip", "netns", "exec", namespace, *args, check=check)


class Network:
    """The namespaces and veths of one case; removed again however the case ends."""

    def __init__(self, with_server):
        self.namespaces = [CLIENT, UNIT] + ([SERVER] if with_server else [])
        self.remove()
        for namespace in self.namespaces:
            run("ip", "netns", "add", namespace)
            in_ns(namespace, "ip", "link", "set", "lo", "up")
        self.pair("t22c0", CLIENT, "t22u0")
        if with_server:
            self.pair("t22s0", SERVER, "t22u1")
            in_ns(SERVER, "ip", "addr", "add", "10.22.0.2/24", "dev", "t22s0")
            in_ns(SERVER, "ip", "route", "add", "192.168.1.0/24", "dev", "t22s0")

    @staticmethod
    def pair(outer, namespace, unit_side):
        run("ip", "link", "add", outer, "type", "veth", "peer", "name", unit_side)
        run("ip", "link", "set", outer, "netns", namespace)
        run("ip", "link", "set", unit_side, "netns", UNIT)
        in_ns(namespace, "ip", "link", "set", outer, "up")
        in_ns(UNIT, "ip", "link", "set", unit_side, "up")

    def remove(self):
        for namespace in (CLIENT, UNIT, SERVER):
            run("ip", "netns", "del", namespace, check=False)


class LanHost:
    """dhcp_lan_host in the unit's namespace; cmd() runs one console line."""

    def __init__(self, program, options, relay_interface=None):
        args = ["ip", "netns", "exec", UNIT, program, options, "t22u0", "192.168.1.1",
                "255.255.255.0"] + ([relay_interface] if relay_interface else [])
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)
        self.pending = b""
        assert self.read_line(10) == "ready", "dhcp_lan_host did not start"

    def read_line(self, timeout):
        fd = self.process.stdout.fileno()
        deadline = time.time() + timeout
        while b"\n" not in self.pending:
            ready, _, _ = select.select([fd], [], [], max(0, deadline - time.time()))
            assert ready, "no output from dhcp_lan_host"
            chunk = os.read(fd, 4096)
            assert chunk, "dhcp_lan_host ended"
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode()

    def cmd(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        lines = []
        while True:
            text = self.read_line(10)
            if text == "--end--":
                return "\n".join(lines) + "\n"
            lines.append(text)

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Capture:
    """tshark writing the DHCP frames of one interface to a file."""

    def __init__(self, namespace, interface, path):
        self.path = path
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", namespace, "tshark", "-q", "-i", interface, "-f",
             "udp port 67 or udp port 68", "-w", path],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        CAPTURES.append(self.process)
        deadline = time.time() + 15
        while time.time() < deadline:
            if os.path.exists(path) and os.path.getsize(path) > 0:
                time.sleep(0.5)
                return
            time.sleep(0.1)
        raise AssertionError("tshark did not start")

    def decode(self, display_filter):
        time.sleep(1)
        self.process.terminate()
        self.process.wait(10)
        return run("tshark", "-r", self.path, "-V", "-o", "ip.check_checksum:TRUE",
                   "-o", "udp.check_checksum:TRUE", "-Y", display_filter).stdout


class Client:
    """dhclient on t22c0 with a script that records what it is told and sets the address."""

    def __init__(self, work):
        self.env_file = os.path.join(work, "client.env")
        self.lease_file = os.path.join(work, "client.leases")
        self.pid_file = os.path.join(work, "client.pid")
        self.config = os.path.join(work, "dhclient.conf")
        self.script = os.path.join(work, "client-script")
        with open(self.config, "w") as f:
            f.write("timeout 30;\nretry 1;\n"
                    "request subnet-mask, routers, domain-name-servers, dhcp-lease-time;\n")
        with open(self.script, "w") as f:
            f.write("#!/bin/sh\n"
                    "{ echo \"reason=$reason\"; env | grep -E '^(new|old)_' | sort; } >> %s\n"
                    "case $reason in\n"
                    "  BOUND|RENEW|REBIND|REBOOT) ip addr add \"$new_ip_address/$new_subnet_mask\""
                    " dev \"$interface\" 2>/dev/null ;;\n"
                    "  RELEASE|EXPIRE|STOP) ip addr del \"$old_ip_address/$old_subnet_mask\""
                    " dev \"$interface\" 2>/dev/null ;;\n"
                    "esac\nexit 0\n" % self.env_file)
        os.chmod(self.script, 0o755)

    def common(self):
        return ["-cf", self.config, "-sf", self.script, "-lf", self.lease_file, "-pf",
                self.pid_file, "t22c0"]

    def obtain(self):
        started = time.time()
        result = in_ns(CLIENT, "dhclient", "-1", "-4", *self.common(), check=False)
        elapsed = time.time() - started
        assert result.returncode == 0, "dhclient failed:\n" + result.stderr
        return elapsed

    def release(self):
        in_ns(CLIENT, "dhclient", "-r", "-4", *self.common(), check=False)
        self.stop()

    def stop(self):
        """Ends the dhclient daemon of this client, by the process id it recorded."""
        try:
            with open(self.pid_file) as f:
                pid = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            return
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    def bound(self):
        """The variables of the last BOUND."""
        with open(self.env_file) as f:
            blocks = f.read().split("reason=")
        for block in reversed(blocks):
            if block.startswith("BOUND"):
                return dict(line.split("=", 1) for line in block.splitlines()[1:] if "=" in line)
        raise AssertionError("no BOUND:\n" + "".join(blocks))

    def mac(self):
        text = in_ns(CLIENT, "cat", "/sys/class/net/t22c0/address").stdout.strip()
        return text.upper()


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def check_bound(client, address):
    env = client.bound()
    expected = {
        "new_ip_address": address,
        "new_subnet_mask": "255.255.255.0",
        "new_routers": "192.168.1.1",
        "new_domain_name_servers": "192.168.1.53 192.168.1.54",
        "new_dhcp_lease_time": "43200",
        "new_dhcp_server_identifier": "192.168.1.1",
    }
    for key, value in expected.items():
        expect(env.get(key) == value, "%s: %r, expected %r\n%s" % (key, env.get(key), value, env))


def ranges_hold(text, address):
    """Whether a FormatIpRanges text holds the address."""
    value = lambda a: sum(int(p) << (24 - 8 * i) for i, p in enumerate(a.split(".")))
    for item in filter(None, text.strip().split(",")):
        lo, _, hi = item.partition("-")
        if value(lo) <= value(address) <= value(hi or lo):
            return True
    return False


def case_server(program, scenario, work):
    Network(with_server=False)
    host = LanHost(program, os.path.join(scenario, "server.opt"))
    client = Client(work)
    try:
        capture = Capture(CLIENT, "t22c0", os.path.join(work, "client.pcap"))
        elapsed = client.obtain()
        expect(elapsed < 30, "the lease took %.1f s" % elapsed)
        check_bound(client, "192.168.1.2")
        offer = capture.decode("dhcp.option.dhcp == 2")
        for text in ("Identification: 0xbabe", "Time to Live: 35", "Total Length: 576",
                     "Source Port: 67", "Destination Port: 68", "Length: 556",
                     "[Checksum Status: Good]", "Your (client) IP address: 192.168.1.2"):
            expect(text in offer, "the OFFER lacks %r:\n%s" % (text, offer))
        expect("[Header checksum status: Good]" in offer, "IPv4 checksum not good:\n" + offer)
        leases = host.cmd("dhcp 1 leases")
        expect(re.search(r"ALLOCATED Loan to HW address \(%s\)\n IpAdress 192\.168\.1\.2,  "
                         r"expires in ~43[12]\d\d seconds\n" % re.escape(client.mac()), leases),
               "leases:\n" + leases)
        client.release()
    finally:
        client.stop()
        host.stop()


def case_auto_detected(program, scenario, work):
    Network(with_server=False)
    in_ns(CLIENT, "ip", "addr", "add", "192.168.1.3/24", "dev", "t22c0")
    host = LanHost(program, os.path.join(scenario, "server.opt"))
    client = Client(work)
    try:
        client.obtain()
        check_bound(client, "192.168.1.3")
        leases = host.cmd("dhcp 1 leases")
        expect(re.search(r"AUTO_DETECTED Loan to HW address \(%s\)\n IpAdress 192\.168\.1\.3,"
                         % re.escape(client.mac()), leases), "leases:\n" + leases)
        client.release()
        deadline = time.time() + 10
        while "Loan" in host.cmd("dhcp 1 leases"):
            expect(time.time() < deadline, "the release did not end the lease")
            time.sleep(0.2)
        scans = host.cmd("dhcp 1 scans")
        unscanned = re.search(r"UnScanned address ranges: (.*)\n", scans).group(1)
        scanned = re.search(r"\nScanned address ranges: (.*)\n", scans).group(1)
        expect(ranges_hold(unscanned, "192.168.1.3") and not ranges_hold(scanned, "192.168.1.3"),
               "192.168.1.3 is not unscanned again:\n" + scans)
    finally:
        client.stop()
        host.stop()


def case_relay(program, scenario, work):
    Network(with_server=True)
    lease_file = os.path.join(work, "dnsmasq.leases")
    dnsmasq = subprocess.Popen(
        ["ip", "netns", "exec", SERVER, "dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null",
         "--no-resolv", "--no-hosts", "--port=0", "--interface=t22s0", "--bind-interfaces",
         "--user=root", "--dhcp-range=192.168.1.100,192.168.1.150,255.255.255.0,12h",
         "--dhcp-option=option:dns-server,192.168.1.53,192.168.1.54",
         "--dhcp-option=option:router,192.168.1.1",
         "--dhcp-leasefile=" + lease_file, "--pid-file=" + os.path.join(work, "dnsmasq.pid"),
         "--log-facility=" + os.path.join(work, "dnsmasq.log"), "--log-dhcp"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    host = LanHost(program, os.path.join(scenario, "relay.opt"), "t22u1")
    client = Client(work)
    try:
        time.sleep(1)
        capture = Capture(SERVER, "t22s0", os.path.join(work, "server.pcap"))
        client.obtain()
        address = client.bound().get("new_ip_address", "")
        expect(re.fullmatch(r"192\.168\.1\.(1[0-4]\d|150)", address),
               "address %r is not from dnsmasq's range" % address)
        with open(lease_file) as f:
            leases = f.read()
        expect(client.mac().lower() in leases and address in leases, "dnsmasq leases:\n" + leases)
        discover = capture.decode("dhcp.option.dhcp == 1")
        for text in ("Relay agent IP address: 192.168.1.1", "Hops: 1"):
            expect(text in discover, "the relayed DISCOVER lacks %r:\n%s" % (text, discover))
        status = host.cmd("dhcp 1")
        expect(status.startswith("DHCPServer Operating as Relay\n"), status)
        client.release()
    finally:
        client.stop()
        host.stop()
        dnsmasq.terminate()
        dnsmasq.wait(10)


def main():
    program, scenario, case = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="t22-dhcp-")
    try:
        {"server": case_server, "auto_detected": case_auto_detected,
         "relay": case_relay}[case](program, scenario, work)
        print("PASS", case)
    finally:
        for process in CAPTURES:
            if process.poll() is None:
                process.terminate()
                process.wait(10)
        Network.remove(None)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
