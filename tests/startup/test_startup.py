#!/usr/bin/env python3
"""Start-up of the real sorvik on a fresh simulated board: the way into the error stack, its
heartbeat, the run directory, the clock restored from the saved time of day, the signals and
the refusal of a second instance.

The board's options name no modem type and its model (103) allows none, so the start warns,
tries the recovery stack, finds none and ends in the error state (startup.ref). With the Boot
type allowed for a test run (boot_recovery.opt) on a board without a BSP version file the
boot stack cannot initialise and the start ends in the recovery stack (boot_recovery.ref).

usage: test_startup.py SORVIK_BINARY SOURCE_DIR CASE
"""

import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the source tree clean

from sorvik_harness import (ADMIN, Board, Program, RawConsole,  # noqa: E402
                            expect_equal, lan_port, read_ref, run_case, skip)

HEARTBEAT = "var/run/corvane/sorvik.heartbeat"


def openssl_version():
    """The crypto library's version text, which the start logs ("Using %s")."""
    library = ctypes.CDLL(ctypes.util.find_library("crypto"))
    library.OpenSSL_version.restype = ctypes.c_char_p
    library.OpenSSL_version.argtypes = [ctypes.c_int]
    return library.OpenSSL_version(0).decode()


def ref(name):
    return read_ref(HERE, name).replace("@OPENSSL_VERSION@", openssl_version())


def wait_for(predicate, what, timeout=10.0):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def read_heartbeat(board):
    with open(board.path(HEARTBEAT), "rb") as f:
        return f.read()


def case_error_stack(binary, board):
    """The start ends in the error stack: its log, the run directory inside the board's root
    with the heartbeat "0" in it; SIGTERM deletes the heartbeat and ends with status 1, with
    no main loop error."""
    program = Program(binary, board)
    try:
        program.wait_listening()
        program.wait_output("Reason to enter Error State:")
        expect_equal(ref("startup.ref"), program.output(), "start-up log")
        expect_equal("../log/corvane", os.readlink(board.path("var/run/corvane")), "run link")
        if not os.path.isdir(board.path("var/log/corvane")):
            raise AssertionError("no /var/log/corvane")
        wait_for(lambda: os.path.exists(board.path(HEARTBEAT)), "the heartbeat file")
        expect_equal(b"0", read_heartbeat(board), "heartbeat byte")
        if os.path.exists(board.path("sorvik.heartbeat")):
            raise AssertionError("a heartbeat outside the run directory")

        os.kill(program.proc.pid, signal.SIGTERM)
        expect_equal(1, program.wait(), "exit status after SIGTERM")
        if "receive signal 15\n" not in program.output():
            raise AssertionError("no signal line in:\n" + program.output())
        # The signal that stops the program is no error of its main loop.
        if "main loop error" in program.output():
            raise AssertionError("a main loop error at the stop:\n" + program.output())
        if os.path.exists(board.path(HEARTBEAT)):
            raise AssertionError("the heartbeat file is left behind")
        expect_equal([], board.calls(), "calls of the board's scripts and clock")
    finally:
        program.stop()


def case_boot_recovery(binary, board):
    """A boot stack that cannot initialise (no BSP version file): the recovery stack runs, its
    heartbeat reads "1"; SIGTERM ends it with status 1."""
    with open(board.options, "a") as f:
        f.write(ref("boot_recovery.opt"))
    os.unlink(board.path("pkg/sim-bsp/version"))
    # The recovery stack takes the board's own LAN device, as the boot stack would (ixp1 on
    # this model).
    lan_port(board)
    program = Program(binary, board)
    try:
        program.wait_listening()
        console = RawConsole(board.port)
        console.login(ADMIN)
        if "\n[RecoveryStack] admin@telnet:" not in console.text():
            raise AssertionError("not the recovery stack's console:\n" + console.text())
        # The stack manager logs each console session that logged in as an event: the
        # session above (started); the probe of wait_listening never logged in.
        log = program.output()
        events = re.findall(r"telnet:127\.0\.0\.1;\d+ (started|closed)\r\n", log)
        expect_equal(["started"], sorted(events), "console session events")
        log = re.sub(r"telnet:127\.0\.0\.1;\d+ (started|closed)\r\n", "", log)
        expect_equal(ref("boot_recovery.ref"), log, "start-up log")
        # The reload brings the console line of a fixed remote back to 9600 (no ttyS1 here).
        calls = board.calls()
        if "getbaud.sh\nchange_baud.sh 9600\n" not in "".join(line + "\n" for line in calls):
            raise AssertionError("no console speed reset in the stand-ins' calls: %r" % calls)
        wait_for(lambda: os.path.exists(board.path(HEARTBEAT)), "the heartbeat file")
        expect_equal(b"1", read_heartbeat(board), "heartbeat byte")
        os.kill(program.proc.pid, signal.SIGTERM)
        expect_equal(1, program.wait(), "exit status after SIGTERM")
        if os.path.exists(board.path(HEARTBEAT)):
            raise AssertionError("the heartbeat file is left behind")
    finally:
        program.stop()


def case_heartbeat(binary, board):
    """The heartbeat file holds one byte and is rewritten about every 10 s."""
    program = Program(binary, board)
    try:
        program.wait_listening()
        path = board.path(HEARTBEAT)
        wait_for(lambda: os.path.exists(path), "the heartbeat file")
        writes = [os.stat(path).st_mtime_ns]
        deadline = time.monotonic() + 25
        while len(writes) < 3 and time.monotonic() < deadline:
            time.sleep(0.1)
            mtime = os.stat(path).st_mtime_ns
            if mtime != writes[-1]:
                writes.append(mtime)
        if len(writes) < 3:
            raise AssertionError("the heartbeat was not rewritten twice in 25 s")
        period = (writes[2] - writes[1]) / 1e9
        if not 9.0 <= period <= 11.0:
            raise AssertionError("heartbeat period %.2f s" % period)
        expect_equal(b"0", read_heartbeat(board), "heartbeat byte")
    finally:
        program.stop()


def case_signals(binary, board):
    """SIGINT ends the error stack like SIGTERM (status 1); a second stop signal aborts."""
    program = Program(binary, board)
    try:
        program.wait_listening()
        os.kill(program.proc.pid, signal.SIGINT)
        expect_equal(1, program.wait(), "exit status after SIGINT")
        if "receive signal 2\n" not in program.output():
            raise AssertionError("no signal line in:\n" + program.output())
    finally:
        program.stop()

    program = Program(binary, board)
    try:
        program.wait_listening()
        # Both signals wait while the program is stopped, so that the first cannot end it
        # before the second arrives.
        os.kill(program.proc.pid, signal.SIGSTOP)
        os.kill(program.proc.pid, signal.SIGTERM)
        os.kill(program.proc.pid, signal.SIGINT)
        os.kill(program.proc.pid, signal.SIGCONT)
        expect_equal(-signal.SIGABRT, program.wait(), "exit after two signals")
        out = program.output()
        if "receive signal 15\n" not in out or "receive signal 2\n" not in out:
            raise AssertionError("not both signal lines in:\n" + out)
    finally:
        program.stop()


def case_clock(binary, board):
    """A saved time of day later than the clock sets the clock (through the board's clock,
    which only records it); an earlier one leaves it alone."""
    state = board.path("etc/corvane/sorvik/sorvik_state.xml")
    later = int(time.time()) + 86400
    with open(state, "w") as f:
        f.write("<time-of-day>\n\t<utc_time>%s</utc_time>\n</time-of-day>\n"
                % time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(later)))
    program = Program(binary, board)
    try:
        program.wait_listening()
        expect_equal(["settimeofday %d" % later], board.calls(), "the clock set")
        if "initialize system clock to %s" % time.ctime(later) not in program.output():
            raise AssertionError("no clock line in:\n" + program.output())
    finally:
        program.stop()

    open(board.path("var/log/sim-calls.log"), "w").close()
    with open(state, "w") as f:
        f.write("<time-of-day>\n\t<utc_time>2014-04-24 19:09:47</utc_time>\n</time-of-day>\n")
    program = Program(binary, board)
    try:
        program.wait_listening()
        expect_equal([], board.calls(), "no clock set")
    finally:
        program.stop()


# Inside a PID namespace of its own (this script as its process 1): a detached sorvik, whose
# parent is then process 1, makes a second one decline. Nothing outside the namespace sees
# either as a running instance, and both end with the namespace.
def case_options_file(binary, board):
    """A FIFO in sorvik.opt's place ends the start at once with the unreadable-file message;
    a normal start removes the temporaries that killed writes left beside the file."""
    options = board.options
    with open(options) as f:
        text = f.read()
    os.rename(options, options + ".saved")
    os.mkfifo(options)
    program = Program(binary, board)
    started = time.monotonic()
    expect_equal(1, program.wait(timeout=5), "status with a FIFO for options")
    if time.monotonic() - started > 2.0:
        raise AssertionError("the start took %.1f s" % (time.monotonic() - started))
    expect_equal("Cannot access config file /etc/corvane/sorvik/sorvik.opt: "
                 "Not a regular file.\n", program.output().splitlines(True)[-1], "FIFO refusal")
    os.unlink(options)
    os.rename(options + ".saved", options)

    directory = os.path.dirname(options)
    stale = [".sorvik.opt.Ab12Cd", ".sorvik.opt.zz99ZZ"]
    kept = [".sorvik.opt.keep", "notes.txt"]
    for name in stale + kept:
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)
    program = Program(binary, board)
    try:
        program.wait_listening()
        left = sorted(n for n in os.listdir(directory) if n in stale + kept)
        expect_equal(sorted(kept), left, "files beside sorvik.opt after the start")
    finally:
        program.stop()


def cpu_seconds(pid):
    """User and system time of a process so far, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def case_heartbeat_link(binary, board):
    """A symbolic link planted where the heartbeat goes is not followed: its target, a file
    outside the board's run directory, keeps its bytes, and the refusal is logged."""
    run_dir = board.path("var/log/corvane")
    os.makedirs(run_dir, exist_ok=True)
    target = board.path("outside.txt")
    with open(target, "w") as f:
        f.write("keep me")
    os.symlink(target, os.path.join(run_dir, "sorvik.heartbeat"))
    program = Program(binary, board)
    try:
        program.wait_listening()
        program.wait_output("refusing the symbolic link")
        time.sleep(1)
        with open(target) as f:
            expect_equal("keep me", f.read(), "the link's target")
    finally:
        program.stop()


def case_heartbeat_hard_link(binary, board):
    """A hard link planted where the heartbeat goes, to a file outside the run directory:
    that file keeps its bytes; the heartbeat is a file of the program's own (one link, 0644)."""
    run_dir = board.path("var/log/corvane")
    os.makedirs(run_dir, exist_ok=True)
    target = board.path("outside.txt")
    with open(target, "w") as f:
        f.write("keep me")
    beat = os.path.join(run_dir, "sorvik.heartbeat")
    os.link(target, beat)
    program = Program(binary, board)
    try:
        program.wait_output("replaced by a file of its own")
        def own_file():
            if not os.path.exists(beat) or os.stat(beat).st_nlink != 1:
                return False
            with open(beat) as f:
                return f.read() in ("0", "1")
        wait_for(own_file, "the program's own heartbeat file")
        expect_equal(0o644, os.stat(beat).st_mode & 0o7777, "the heartbeat's mode")
        with open(target) as f:
            expect_equal("keep me", f.read(), "the hard link's other name")
    finally:
        program.stop()
    with open(target) as f:
        expect_equal("keep me", f.read(), "the hard link's other name after the stop")


def case_heartbeat_folder_link(binary, board):
    """The run directory is a symbolic link to a folder elsewhere: the heartbeat is refused,
    nothing is written into that folder."""
    elsewhere = tempfile.mkdtemp(prefix="sorvik-elsewhere-")
    try:
        with open(os.path.join(elsewhere, "sorvik.heartbeat"), "w") as f:
            f.write("keep me")
        run_dir = board.path("var/log/corvane")
        os.makedirs(os.path.dirname(run_dir), exist_ok=True)
        if os.path.isdir(run_dir):
            shutil.rmtree(run_dir)
        os.symlink(elsewhere, run_dir)
        program = Program(binary, board)
        try:
            program.wait_output("refusing the folder")
            time.sleep(1)
            with open(os.path.join(elsewhere, "sorvik.heartbeat")) as f:
                expect_equal("keep me", f.read(), "the file in the linked folder")
        finally:
            program.stop()
        expect_equal(["sorvik.heartbeat"], os.listdir(elsewhere), "the linked folder")
    finally:
        shutil.rmtree(elsewhere)


def case_full_storage(binary, board):
    """With the run directory on a full file system the heartbeat write fails: it is logged
    once, and the program does not spin (under 5 % of a core over 10 s)."""
    run_dir = board.path("var/log/corvane")
    os.makedirs(run_dir, exist_ok=True)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", run_dir],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if mounted.returncode != 0:
        skip("cannot mount a tmpfs here: " + mounted.stdout.decode(errors="replace").strip())
    try:
        fd = os.open(os.path.join(run_dir, "fill"), os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(fd)
        program = Program(binary, board)
        try:
            program.wait_listening()
            start = cpu_seconds(program.proc.pid)
            time.sleep(10)
            used = cpu_seconds(program.proc.pid) - start
            if used > 0.5:
                raise AssertionError("%.2f s of CPU in 10 s with full storage" % used)
            failures = program.output().count("Write to heartbeat file failed")
            expect_equal(1, failures, "heartbeat failure lines")
        finally:
            program.stop()
    finally:
        subprocess.run(["umount", "-l", run_dir])


SECOND_INSTANCE = r"""
import os, socket, subprocess, sys, time
binary = sys.argv[1]
boards = [(sys.argv[2], int(sys.argv[3])), (sys.argv[4], int(sys.argv[5]))]

def start(board, args):
    env = dict(os.environ, SORVIK_SYSROOT=board)
    env.pop("CORVANE_ROOT", None)
    return subprocess.run([binary] + args, cwd=board, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=10)

def wait_listening(port):
    deadline = time.monotonic() + 10
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            if time.monotonic() > deadline:
                sys.exit("no detached sorvik listened on %d" % port)
            time.sleep(0.05)

# A detached sorvik on each board: the one on the other board does not count.
first = start(boards[0][0], [])
wait_listening(boards[0][1])
other = start(boards[1][0], [])
wait_listening(boards[1][1])
second = start(boards[0][0], ["debug"])
print("first=%d other_board=%d second=%d" % (first.returncode, other.returncode,
                                            second.returncode))
sys.stdout.write(second.stdout.decode(errors="replace"))
"""


def case_second_instance(binary, board):
    """A second sorvik on the same board declines while a detached one runs (status 1); a
    detached sorvik on another board beside it starts and listens on its own port. The
    namespace's end ends the detached ones."""
    other = Board(sys.argv[2])
    try:
        result = subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", sys.executable,
                                 "-c", SECOND_INSTANCE, os.path.abspath(binary), board.dir,
                                 str(board.port), other.dir, str(other.port)],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=40)
    finally:
        other.remove()
    out = result.stdout.decode(errors="replace")
    expect_equal(0, result.returncode, "namespace run:\n" + out)
    expect_equal("first=0 other_board=0 second=1\nStarting Sorvik...\n"
                 "Sorvik declining to start while another sorvik is running...\n", out,
                 "second instance")


if __name__ == "__main__":
    run_case(globals())
