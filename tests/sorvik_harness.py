"""Runs the real sorvik on a fresh copy of the simulated board and talks to its console.

Board      a copy of sim/board laid out by tools/lay-board in a temporary directory, with the
           console and the management server moved to free ports
Program    sorvik started in the foreground on that board (SORVIK_SYSROOT, working directory
           there, no core files); always stopped when the test ends, by its process id, as
           the board stops it (SIGTERM, then its own shutdown)
RawConsole a plain TCP client that answers nothing and strips the server's telnet commands
Telnet     the system's telnet client on a pseudo-terminal, as an operator would use it
run_case   the drivers' entry: one named case on a fresh board
"""

import os
import pty
import re
import resource
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

# The simulated board's console logins (sim/board/etc/corvane/sorvik/sorvik.opt).
ADMIN = ("admin", "board-admin")
USER = ("user", "board-user")

IAC = 255

# The end of a command's output: the prompt line "[<console name>] <level>@<session>" and "> ".
PROMPT = r"\n\[[^\]\n]+\][^\n]*\n> $"
# The same prompt where lines the program reported to the session may follow it (a remote's
# events reach the consoles at any moment).
PROMPT_THEN_LINES = r"\n\[[^\]\n]+\][^\n]*\n> "


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The start of the board options' boot-stack groups; an error-stack board ends before it.
BOOT_STACK_MARK = "\n# The boot stack on the board's LAN port"


def memory_folder(prefix):
    """A new temporary folder, in memory where it can be: as root inside a test's own mount
    namespace (tools/isolated) a tmpfs is mounted on it, as the board's /proc, /sys and /var
    are memory filesystems, so that the simulation's file rewrites (hundreds a second) never
    wait for a busy host's disk. Elsewhere, or with SORVIK_KEEP_BOARD set, a plain folder."""
    path = tempfile.mkdtemp(prefix=prefix)
    if (os.geteuid() == 0 and os.environ.get("SORVIK_ISOLATED") and
            not os.environ.get("SORVIK_KEEP_BOARD")):
        # A refused mount leaves the plain folder.
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=700", "sorvik-test", path],
                       stderr=subprocess.DEVNULL)
    return path


def remove_folder(path):
    """Removes a folder of memory_folder's, its filesystem first."""
    if os.path.ismount(path):
        subprocess.run(["umount", "--lazy", path])
    shutil.rmtree(path, ignore_errors=True)


class Board:
    """boot: keep the options' boot stack (the LAN port ixp1, which only a board namespace
    has); otherwise the board runs the error stack. model: the board's model number
    (tools/lay-board MODEL); the template's own without it."""

    def __init__(self, source_dir, boot=False, model=None):
        self.dir = memory_folder("sorvik-board-")
        subprocess.run([os.path.join(source_dir, "tools", "lay-board"), self.dir]
                       + ([str(model)] if model else []), check=True)
        self.port = free_port()
        # A board whose switch chip carries the LAN's frames (tools/board-net ... switch).
        self.switch = "\ncable_" in read_text(self.path("var/sim/mii.opt"))
        self.options = self.path("etc/corvane/sorvik/sorvik.opt")
        with open(self.options) as f:
            text = f.read()
        if not boot:
            cut = text.find(BOOT_STACK_MARK)
            assert cut >= 0, "the board's options have no boot stack"
            # A stack that a test starts on the host answers package queries on a port of
            # its own (the board namespace of a boot board has the usual one to itself).
            # It has no LAN port either, out of which the LAN tray status would go.
            text = text[:cut + 1] + ("\n[UDP_MNC]\nlisten_sockaddr = INET;127.0.0.1;%d\n"
                                     "\n[SYSTEM_TRAY]\nmode = 0\n" % free_port())
        text, n = re.subn(r"(?m)^(\s*listen_port\s*=).*$", r"\g<1> %d" % self.port, text)
        assert n == 1, "the board's options have no listen_port"
        # The management server listens too: on a port of its own for each board.
        self.mnc_port = free_port()
        text, n = re.subn(r"(?m)^(\s*tls_mnc_server_port\s*=).*$", r"\g<1> %d" % self.mnc_port,
                          text)
        assert n == 1, "the board's options have no tls_mnc_server_port"
        with open(self.options, "w") as f:
            f.write(text)

    def path(self, name):
        """A path of the board's file system (name without its leading '/')."""
        return os.path.join(self.dir, name)

    def did(self):
        """The board's DID: model and serial number in the narrow form."""
        with open(self.path("proc/board_info/model_number")) as f:
            model = int(f.read().strip())
        with open(self.path("proc/board_info/serial_number")) as f:
            serial = int(f.read().strip())
        return model << 18 | serial & 0x3FFFF

    def calls(self):
        """The lines the board's stand-in scripts and clock recorded."""
        with open(self.path("var/log/sim-calls.log")) as f:
            return f.read().splitlines()

    def remove(self):
        # SORVIK_KEEP_BOARD=1 keeps the board's files (logs, hubsim's output) to look at.
        if os.environ.get("SORVIK_KEEP_BOARD"):
            print("board kept at %s" % self.dir, file=sys.stderr)
            return
        remove_folder(self.dir)


# The hardware address of the LAN port lan_port makes (what the packet driver logs).
LAN_PORT_MAC = "02:00:5e:10:00:01"

# The board models whose LAN port is ixp1 when [ETH0] names none (the others use ixp0).
IXP1_LAN_MODELS = (20, 21, 23, 24, 25, 26, 103, 104, 105, 146)


def lan_port(board, name=None):
    """Gives a stack that runs on the host its LAN port, as the board has one: a veth pair in
    the test's own network namespace (tools/isolated) whose end is named as the stack's LAN
    device (name, else [ETH0] interface, else ixp1 or ixp0 by the board's model) and carries
    [ETH0]'s address and netmask (192.168.0.1/24 when they are absent). A stack whose LAN
    port cannot be probed does not start, so without root or outside tools/isolated the test
    is skipped."""
    if os.geteuid() != 0 or not os.environ.get("SORVIK_ISOLATED"):
        skip("a stack on the host needs its LAN port: root inside tools/isolated")
    with open(board.options) as f:
        text = f.read()
    group = re.search(r"(?ms)^\[ETH0\][^\n]*\n(.*?)(?=^\[|\Z)", text)
    keys = dict(re.findall(r"(?m)^\s*(\w+)\s*=\s*(\S+)", group.group(1))) if group else {}
    with open(board.path("proc/board_info/model_number")) as f:
        model = int(f.read().strip() or 0)
    name = name or keys.get("interface") or ("ixp1" if model in IXP1_LAN_MODELS else "ixp0")
    address = keys.get("address", "192.168.0.1")
    netmask = keys.get("netmask", "255.255.255.0")
    prefix = sum(bin(int(part)).count("1") for part in netmask.split("."))
    if subprocess.run(["ip", "link", "show", name], capture_output=True).returncode != 0:
        subprocess.run(["ip", "link", "add", name, "address", LAN_PORT_MAC, "type", "veth",
                        "peer", "name", name[:13] + "pr"], check=True)
    subprocess.run(["ip", "addr", "replace", "%s/%d" % (address, prefix), "dev", name], check=True)
    for end in (name, name[:13] + "pr"):
        subprocess.run(["ip", "link", "set", end, "up"], check=True)
    return name


# How long the program's shutdown may take after SIGTERM (the stack's unload, its threads'
# ends) on a machine loaded several times over its cores; it takes well under a second here.
STOP_SECONDS = 60


def no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class Program:
    def __init__(self, binary, board, args=("debug",)):
        self.board = board
        self.log = tempfile.TemporaryFile()
        env = dict(os.environ, SORVIK_SYSROOT=board.dir)
        env.pop("CORVANE_ROOT", None)
        self.proc = subprocess.Popen([os.path.abspath(binary)] + list(args), cwd=board.dir, env=env,
                                     stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, preexec_fn=no_core_files)

    def wait_listening(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("sorvik ended early:\n" + self.output())
            try:
                socket.create_connection(("127.0.0.1", self.board.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise AssertionError("the console never listened:\n" + self.output())

    def wait(self, timeout=10.0):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("sorvik did not end:\n" + self.output())

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def wait_output(self, text, timeout=10.0):
        """Waits until the program has written text (standard output and error)."""
        deadline = time.monotonic() + timeout
        while text not in self.output():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("no %r in:\n%s" % (text, self.output()))
            time.sleep(0.05)

    def stop(self):
        """Stops the program as the board does: SIGTERM, then its own shutdown. A program that
        has not ended STOP_SECONDS later is killed and the test fails, as it does when the
        stop ends the program by a signal (a crash or abort on the way out)."""
        if self.proc.poll() is not None:
            return self.proc.returncode
        os.kill(self.proc.pid, signal.SIGTERM)
        try:
            status = self.proc.wait(STOP_SECONDS)
        except subprocess.TimeoutExpired:
            os.kill(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
            raise AssertionError("sorvik did not end within %d s of SIGTERM (killed):\n%s"
                                 % (STOP_SECONDS, self.output()[-6000:]))
        if status < 0:
            raise AssertionError("sorvik ended by signal %d on SIGTERM:\n%s"
                                 % (-status, self.output()[-6000:]))
        return status


def readable(source, timeout):
    """Whether the socket or descriptor has something to read within timeout seconds (poll,
    so descriptors above 1023 work too)."""
    poller = select.poll()
    poller.register(source, select.POLLIN)
    return bool(poller.poll(max(0, timeout) * 1000))


def strip_telnet(data):
    """The bytes without the server's three-byte IAC commands (IAC IAC is a 255)."""
    out = bytearray()
    i = 0
    while i < len(data):
        if data[i] == IAC and i + 1 < len(data) and data[i + 1] == IAC:
            out.append(IAC)
            i += 2
        elif data[i] == IAC:
            i += 3
        else:
            out.append(data[i])
            i += 1
    return bytes(out)


class Session:
    """What the raw client and the telnet client share: the text received so far, reading
    until a pattern shows, the login and a command. A subclass keeps the text, says what to
    wait on (source), reads one chunk (receive, false at the end) and sends a line."""

    ended = "closed"

    def read_until(self, pattern, timeout=10.0, start=0):
        """Reads until the regular expression matches the text from start on; the match."""
        deadline = time.monotonic() + timeout
        while True:
            m = re.search(pattern, self.text()[start:])
            if m:
                return m
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %r in:\n%s" % (pattern, self.text()[start:]))
            if readable(self.source, left) and not self.receive():
                raise EOFError("%s before %r:\n%s" % (self.ended, pattern, self.text()[start:]))

    def login(self, who):
        self.read_until(r"Username: $")
        self.send_line(who[0])
        self.read_until(r"Password: $")
        start = len(self.text())
        self.send_line(who[1])
        # The first prompt after the password; event lines may already follow it.
        self.read_until(r"\n> ", start=start)

    def command(self, line, timeout=10.0):
        """Runs one line and returns its output (between the echoed line and the prompt).
        Log lines the program sent to the session just before the echo (its receive chain
        reports lock changes there) or just after the prompt are not part of it."""
        start = len(self.text())
        self.send_line(line)
        m = self.read_until(PROMPT_THEN_LINES, timeout, start)
        text = self.text()[start:start + m.start()]
        echoed = line + "\n"
        at = 0 if text.startswith(echoed) else text.find("\n" + echoed) + 1
        assert at > 0 or text.startswith(echoed), "no echo of %r in %r" % (line, text)
        return text[at + len(echoed):]


class RawConsole(Session):
    def __init__(self, port, source=None):
        """A connection to the console on 127.0.0.1, from the loopback address source."""
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5,
                                             source_address=(source, 0) if source else None)
        self.source = self.sock
        self.raw = b""

    def text(self):
        return strip_telnet(self.raw).decode(errors="replace").replace("\r\n", "\n")

    def receive(self):
        chunk = self.sock.recv(4096)
        self.raw += chunk
        return bool(chunk)

    def send_line(self, line):
        self.sock.sendall(line.encode() + b"\r")

    def wait_closed(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if readable(self.sock, deadline - time.monotonic()):
                try:
                    if not self.receive():
                        return
                except ConnectionResetError:
                    return
        raise AssertionError("the connection stayed open")

    def close(self):
        self.sock.close()


class Telnet(Session):
    """The telnet client on a pseudo-terminal; the text it shows the operator."""

    ended = "telnet ended"

    def __init__(self, port):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvp("telnet", ["telnet", "127.0.0.1", str(port)])
        self.source = self.fd
        self.screen = b""

    def text(self):
        return self.screen.decode(errors="replace").replace("\r\n", "\n").replace("\r", "")

    def receive(self):
        try:
            chunk = os.read(self.fd, 4096)
        except OSError:
            chunk = b""
        self.screen += chunk
        return bool(chunk)

    def send_line(self, line):
        os.write(self.fd, line.encode() + b"\r")

    type = send_line  # what the operator types

    def wait_exit(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.pid = 0
                return status
            if readable(self.fd, 0.1):
                self.receive()
        raise AssertionError("telnet did not end:\n" + self.text())

    def close(self):
        if self.pid:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.pid = 0
        os.close(self.fd)


def program_version():
    """The program's version, from the project's version in CMakeLists.txt."""
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(top, "CMakeLists.txt")) as f:
        match = re.search(r"project\(sorvik VERSION (\d+)\.(\d+)\.(\d+)\.(\d+)", f.read())
    assert match, "CMakeLists.txt names no project version"
    return match.groups()


def release_label():
    """The build's release label (the build number is the build's default)."""
    return "KZQ-%s-Build-21" % "_".join(program_version())


def read_ref(directory, name):
    """The text of a reference file of a test's directory; @VERSION@ stands for the
    program's version."""
    with open(os.path.join(directory, name)) as f:
        return f.read().replace("@VERSION@", ".".join(program_version()))


# The exit code of a skipped test (CTest's SKIP_RETURN_CODE for every integration test).
SKIPPED = 77


def ping_replies(output):
    """The replies a ping run counted ("N received"). With -c and -w, ping sends on until it
    has its count, and replies held up together (a stalled path) can make it count more."""
    found = re.search(r"(\d+) received", output)
    return int(found.group(1)) if found else 0


def skip(reason):
    """Ends a test that cannot run here (no root, a tool missing) as skipped. Under CI (CI
    set), where tools/install-deps installs every tool the tests need, a skip is a failure."""
    if os.environ.get("CI"):
        print("failed: cannot run under CI: " + reason)
        sys.exit(1)
    print("skipped: " + reason)
    sys.exit(SKIPPED)


def read_text(path):
    """The text of a file, or "" while it does not exist."""
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def wait_for(predicate, what, timeout=20.0):
    """The first true value of predicate, polled every 0.2 s; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.2)


def expect_equal(expected, actual, what):
    if expected != actual:
        raise AssertionError("%s:\nexpected %r\nactual   %r" % (what, expected, actual))


def run_case(namespace):
    """Runs the case named on the command line (SORVIK_BINARY SOURCE_DIR CASE), the function
    case_<CASE> of namespace, on a fresh board that is removed afterwards."""
    binary, source_dir, case = sys.argv[1:4]
    test = namespace["case_" + case]
    board = Board(source_dir)
    try:
        test(binary, board)
    finally:
        board.remove()
    print("%s: passed" % case)
