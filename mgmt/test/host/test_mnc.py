"""The management server against real TLS peers: openssl s_client and Python's ssl module.

The server runs in mnc_test_host on a fresh copy of the simulated board, with a key and a
self-signed certificate made by openssl and kept in the board's certificate stores.

usage: test_mnc.py HOST-BINARY SOURCE-DIR CASE
"""

import os
import re
import select
import shutil
import socket
import ssl
import struct
from contextlib import contextmanager
import subprocess
import sys
import tempfile
import time
import warnings

# The peer must speak TLSv1, which Python marks deprecated.
warnings.simplefilter("ignore", DeprecationWarning)

CIPHERS = "DHE-RSA-AES256-SHA:AES256-SHA@SECLEVEL=0"
ADMIN = ("admin", "board-admin")
USER = ("user", "board-user")

CHALLENGE = bytes.fromhex("00000008 0000000D 00000000")
ACCEPTED = bytes.fromhex("00000008 00000010 00000001")
REFUSED = bytes.fromhex("00000008 00000010 00000000")
KEEPALIVE = bytes.fromhex("00000018 0000270F 0000000D") + b"TCP KEEPALIVE\0\0\0"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def store_file(name, pem):
    """A certificate store file holding one PEM object."""
    return b"==0010==\n%s\n1\n1\n%d\n%s" % (name.encode(), len(pem), pem)


def xdr_string(text):
    data = text.encode()
    return struct.pack(">I", len(data)) + data + b"\0" * (-len(data) % 4)


def frame(body):
    return struct.pack(">i", len(body)) + body


def answer(user, password):
    """A type 14 message with the user name and password."""
    return frame(struct.pack(">I", 14) + xdr_string(user) + xdr_string(password))


class Board:
    def __init__(self, source_dir, model=None, extra_options=""):
        self.dir = tempfile.mkdtemp(prefix="sorvik-mnc-")
        subprocess.run([os.path.join(source_dir, "tools", "lay-board"), self.dir], check=True)
        self.port = free_port()
        certs = self.path("etc/corvane/certs")
        os.makedirs(certs, exist_ok=True)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=DID_1234", "-keyout", os.path.join(self.dir, "key.pem"),
                        "-out", os.path.join(self.dir, "cert.pem")],
                       check=True, capture_output=True)
        for source, store, name in (("key.pem", "x509_local_key.txt", "local private key"),
                                    ("cert.pem", "x509_local_cert.txt", "local cert")):
            with open(os.path.join(self.dir, source), "rb") as f:
                pem = f.read()
            with open(os.path.join(certs, store), "wb") as f:
                f.write(store_file(name, pem))
        if model is not None:
            with open(self.path("proc/board_info/model_number"), "w") as f:
                f.write("%d\n" % model)
        options = self.path("etc/corvane/sorvik/sorvik.opt")
        with open(options) as f:
            text = f.read()
        text, n = re.subn(r"(?m)^(\s*tls_mnc_server_port\s*=).*$", r"\g<1> %d" % self.port, text)
        assert n == 1, "the board's options have no tls_mnc_server_port"
        with open(options, "w") as f:
            f.write(text + extra_options)

    def path(self, name):
        return os.path.join(self.dir, name)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Host:
    """mnc_test_host on a board; its log (standard error) is kept in a file."""

    def __init__(self, binary, board, env=None, wrapper=()):
        self.board = board
        self.log_path = board.path("host.log")
        self.log = open(self.log_path, "wb")
        environment = dict(os.environ, SORVIK_SYSROOT=board.dir)
        environment.update(env or {})
        self.proc = subprocess.Popen(list(wrapper) + [os.path.abspath(binary)], cwd=board.dir,
                                     env=environment, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.log)
        line = self.proc.stdout.readline().decode()
        assert line.startswith("ready"), "host did not start: %r\n%s" % (line, self.text())

    def command(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        out = []
        while True:
            got = self.proc.stdout.readline().decode()
            assert got, "host ended"
            if got == "--end--\n":
                return "".join(out)
            out.append(got)

    def text(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_log(self, pattern, timeout=5.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if re.search(pattern, self.text()):
                return True
            time.sleep(0.05)
        return False

    def stop(self):
        """Ends the host by closing its input; it must exit 0 (a sanitizer report fails it)."""
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        assert self.proc.returncode == 0, "host status %d:\n%s" % (self.proc.returncode,
                                                                   self.text())


def tls1_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.minimum_version = ssl.TLSVersion.TLSv1
    context.maximum_version = ssl.TLSVersion.TLSv1
    context.set_ciphers(CIPHERS)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


def connect(port, address="127.0.0.1", source=None):
    raw = socket.create_connection((address, port), timeout=5,
                                   source_address=(source, 0) if source else None)
    return tls1_context().wrap_socket(raw)


def read_exact(sock, count, timeout=5.0):
    sock.settimeout(timeout)
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            break
        data += chunk
    return data


def is_closed(sock, timeout=5.0):
    """True when the server ends the connection (close_notify, EOF or reset)."""
    sock.settimeout(timeout)
    try:
        while True:
            if not sock.recv(4096):
                return True
    except (ssl.SSLError, ConnectionError, OSError) as e:
        return not isinstance(e, socket.timeout)


def s_client(port, *arguments, data=b"", wait=1.0):
    """openssl s_client with the given arguments; (exit status, stdout bytes)."""
    proc = subprocess.Popen(["openssl", "s_client", "-connect", "127.0.0.1:%d" % port,
                             "-quiet"] + list(arguments),
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    proc.stdin.write(data)
    proc.stdin.flush()
    time.sleep(wait)
    try:
        out, err = proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
    return proc.returncode, out, err


@contextmanager
def running(binary, source, env=None):
    """A fresh board with the host running on it; both go at the end."""
    board = Board(source)
    host = None
    try:
        host = Host(binary, board, env=env)
        yield board, host
    finally:
        if host:
            host.stop()
        board.remove()


def offered_ciphers():
    """The server's suites the installed OpenSSL offers, in the server's order (a library
    built or configured without finite-field DHE knows only AES256-SHA)."""
    return [name for name in ("DHE-RSA-AES256-SHA", "AES256-SHA")
            if subprocess.run(["openssl", "ciphers", name + "@SECLEVEL=0"],
                              capture_output=True).returncode == 0]


# --- cases ------------------------------------------------------------------------------

def case_s_client(binary, source):
    """openssl s_client in TLSv1 with the server's ciphers: the challenge arrives first; a
    TLS 1.2 hello gets TLS 1.2."""
    with running(binary, source) as (board, host):
        offered = offered_ciphers()
        assert offered, "the library offers none of the server's suites"
        for cipher in offered:
            status, out, err = s_client(board.port, "-tls1", "-cipher", cipher + "@SECLEVEL=0")
            assert out[:12] == CHALLENGE, (cipher, out, err)
        proc = subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % board.port,
                               "-tls1", "-cipher", CIPHERS, "-brief"], input=b"",
                              capture_output=True, timeout=10)
        assert offered[0].encode() in proc.stderr + proc.stdout, proc.stderr
        # A TLS 1.2 client gets TLS 1.2 with a forward-secret AES-GCM suite.
        status, out, err = s_client(board.port, "-tls1_2")
        assert out[:12] == CHALLENGE, (status, out, err)
        proc = subprocess.run(["openssl", "s_client", "-connect", "127.0.0.1:%d" % board.port,
                               "-tls1_2", "-brief"], input=b"", capture_output=True, timeout=10)
        text = proc.stderr + proc.stdout
        assert b"TLSv1.2" in text and b"ECDHE-RSA-AES256-GCM-SHA384" in text, text


def case_password(binary, source):
    """The password check: admin gets 1; the user password under "admin", or "Admin", gets 0
    and the connection stays; the user's own name and password get 1."""
    with running(binary, source) as (board, host):
        with connect(board.port) as sock:
            assert read_exact(sock, 12) == CHALLENGE
            sock.sendall(answer("admin", USER[1]))
            assert read_exact(sock, 12) == REFUSED
            sock.sendall(answer("Admin", ADMIN[1]))
            assert read_exact(sock, 12) == REFUSED
            sock.sendall(answer(*ADMIN))
            assert read_exact(sock, 12) == ACCEPTED
            # Authenticated: any type goes to the registry (nothing registered here).
            sock.sendall(frame(struct.pack(">II", 30, 0)))
            assert host.wait_log(r"msg type 30 not registered"), host.text()
        with connect(board.port) as sock:
            assert read_exact(sock, 12) == CHALLENGE
            sock.sendall(answer(*USER))
            assert read_exact(sock, 12) == ACCEPTED


def case_wrong_first(binary, source):
    """A type 30 message before the password answer closes the connection."""
    with running(binary, source) as (board, host):
        with connect(board.port) as sock:
            assert read_exact(sock, 12) == CHALLENGE
            sock.sendall(frame(struct.pack(">II", 30, 0)))
            assert is_closed(sock)
        assert ("SecureTcpClientHandler::ProcessData()-- expected message type 14, not 30. "
                "Closing socket") in host.text()


def case_bad_lengths(binary, source):
    """Lengths -1 and 2 MiB close the connection; an empty frame and a 2-byte body are
    dropped and the connection goes on."""
    with running(binary, source) as (board, host):
        for length in (-1, 2 * 1024 * 1024):
            with connect(board.port) as sock:
                assert read_exact(sock, 12) == CHALLENGE
                sock.sendall(struct.pack(">i", length))
                assert is_closed(sock), length
            assert host.wait_log(r"message len abnormal %d" % length), host.text()
        with connect(board.port) as sock:
            assert read_exact(sock, 12) == CHALLENGE
            sock.sendall(frame(b"") + frame(b"\0\x0e") + answer(*ADMIN))
            assert read_exact(sock, 12) == ACCEPTED
        assert "message len abnormal 0" in host.text()
        assert "message len abnormal 2" in host.text()


def case_handshake_timeout(binary, source):
    """A peer that sends nothing is shut down 12000 ms after the first handshake step."""
    with running(binary, source) as (board, host):
        with socket.create_connection(("127.0.0.1", board.port), timeout=20) as raw:
            start = time.time()
            raw.settimeout(20)
            data = raw.recv(100)
            elapsed = time.time() - start
            assert data == b"", data
            assert 11.0 <= elapsed <= 14.0, elapsed
        assert "Tls Handshake Timeout" in host.text()


def case_keepalive(binary, source):
    """With ENV_TCP_KEEPALIVE_TIMEOUT_MS=1000 every connection gets a keep-alive each
    second, before and after the password answer."""
    with running(binary, source, {"ENV_TCP_KEEPALIVE_TIMEOUT_MS": "1000"}) as (board, host):
        with connect(board.port) as sock:
            data = read_exact(sock, 12, timeout=3)
            assert data == CHALLENGE
            stamps = []
            for _ in range(3):
                assert read_exact(sock, len(KEEPALIVE), timeout=3) == KEEPALIVE
                stamps.append(time.time())
            gaps = [b - a for a, b in zip(stamps, stamps[1:])]
            assert all(0.8 <= g <= 1.3 for g in gaps), gaps
            sock.sendall(answer(*ADMIN))
            got = read_exact(sock, len(KEEPALIVE) + 12, timeout=3)
            assert ACCEPTED in got, got


def case_no_keepalive(binary, source):
    """ENV_TCP_KEEPALIVE_TIMEOUT_MS=0: no keep-alive is sent."""
    with running(binary, source, {"ENV_TCP_KEEPALIVE_TIMEOUT_MS": "0"}) as (board, host):
        with connect(board.port) as sock:
            assert read_exact(sock, 12) == CHALLENGE
            sock.settimeout(2.5)
            try:
                data = sock.recv(100)
            except socket.timeout:
                data = None
            assert data is None, data


def case_list(binary, source):
    """"tls_mnc list" shows the connections with ids 1, 2, 3 and their peer addresses."""
    with running(binary, source) as (board, host):
        socks = []
        try:
            for _ in range(3):
                sock = connect(board.port)
                assert read_exact(sock, 12) == CHALLENGE
                socks.append(sock)
            listing = host.command("tls_mnc list")
            expected = "".join("connect_id=%d, addr=INET;127.0.0.1;%d\n" % (i + 1, s.getsockname()[1])
                               for i, s in enumerate(socks))
            assert listing == expected, (listing, expected)
            assert host.command("tls_mnc debug") == "tls_mnc [list | debug [on|off|level]]\n"
            assert host.command("tls") == "Usage: params|debug [level|on|off]\n"
        finally:
            for s in socks:
                s.close()


NAMESPACE = "t28b-mnc-%d" % os.getpid()


def case_lan_drop(binary, source):
    """Model 146 with [LAN] 192.168.1.10/255.255.255.0: a peer at 192.168.1.77 is dropped,
    one at 10.0.0.5 is served (in a network namespace of its own)."""
    board = Board(source, model=146,
                  extra_options="\n[LAN]\nlan_ip = 192.168.1.10\nlan_subnet_ip = 255.255.255.0\n")
    subprocess.run(["ip", "netns", "add", NAMESPACE], check=True)
    host = None
    try:
        run = ["ip", "netns", "exec", NAMESPACE]
        subprocess.run(run + ["ip", "link", "set", "lo", "up"], check=True)
        for address in ("192.168.1.77/32", "10.0.0.5/32"):
            subprocess.run(run + ["ip", "addr", "add", address, "dev", "lo"], check=True)
        host = Host(binary, board, wrapper=run)
        # The clients run in the namespace too: this script re-enters itself there.
        client = subprocess.run(run + [sys.executable, os.path.abspath(__file__), "--client",
                                       str(board.port)],
                                capture_output=True, text=True, timeout=30)
        assert client.returncode == 0, client.stdout + client.stderr
        assert "Dropping Tolva interface connection" in host.text()
        assert "connected client address:192.168.1.77" in host.text()
        assert "connected client address:10.0.0.5" in host.text()
    finally:
        if host:
            host.stop()
        subprocess.run(["ip", "netns", "delete", NAMESPACE])
        board.remove()


def lan_clients(port):
    """Inside the namespace: the LAN-side peer gets no session, the other one does."""
    raw = socket.create_connection(("192.168.1.77", port), timeout=5,
                                   source_address=("192.168.1.77", 0))
    try:
        tls1_context().wrap_socket(raw)
        raise AssertionError("the LAN peer got a session")
    except (ssl.SSLError, ConnectionError, OSError):
        pass
    with connect(port, address="10.0.0.5", source="10.0.0.5") as sock:
        assert read_exact(sock, 12) == CHALLENGE


CASES = {name[5:]: f for name, f in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    if sys.argv[1] == "--client":
        lan_clients(int(sys.argv[2]))
        sys.exit(0)
    binary, source, case = sys.argv[1:4]
    CASES[case](binary, source)
    print("PASS", case)
