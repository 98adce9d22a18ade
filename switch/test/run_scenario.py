#!/usr/bin/env python3
"""One scenario of the LAN control on a fresh simulated board, typed through socat.

usage: run_scenario.py SWITCH_LAN_HOST SOURCE_DIR SCENARIO_DIR

The scenario folder holds
  model        the board's model number (proc/board_info/model_number)
  options.opt  groups added to the board's options
  mii.opt      optional: the board's MII interfaces (var/sim/mii.opt)
  startup      the line the host prints once the control is built
  session      the console session: a line "> COMMAND" is typed as the administrator, the
               lines up to the next one are its exact output (carriage returns dropped)
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(sys.argv[2], "tests"))
import sorvik_harness as harness  # noqa: E402


class SocatConsole(harness.Session):
    """The console through socat, which passes the bytes as they are."""
    ended = "socat ended"

    def __init__(self, port):
        self.proc = subprocess.Popen(["socat", "-", "TCP:127.0.0.1:%d" % port],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.source = self.proc.stdout.fileno()
        self.raw = b""

    def text(self):
        return harness.strip_telnet(self.raw).decode(errors="replace").replace("\r", "")

    def receive(self):
        chunk = os.read(self.source, 4096)
        self.raw += chunk
        return bool(chunk)

    def send_line(self, line):
        self.proc.stdin.write(line.encode() + b"\r")
        self.proc.stdin.flush()

    def close(self):
        self.proc.kill()
        self.proc.wait()


def read(path):
    with open(path) as f:
        return f.read()


def steps(text):
    """(command, expected output) pairs of a session file."""
    pairs = []
    for line in text.splitlines():
        if line.startswith("> "):
            pairs.append([line[2:], []])
        elif pairs:
            pairs[-1][1].append(line)
    return [(command, "".join(l + "\n" for l in lines)) for command, lines in pairs]


def main():
    host, source, scenario = sys.argv[1:4]
    board = harness.Board(source)
    program = None
    console = None
    try:
        with open(board.path("proc/board_info/model_number"), "w") as f:
            f.write(read(os.path.join(scenario, "model")))
        with open(board.options, "a") as f:
            f.write("\n" + read(os.path.join(scenario, "options.opt")))
        mii = os.path.join(scenario, "mii.opt")
        if os.path.exists(mii):
            with open(board.path("var/sim/mii.opt"), "w") as f:
                f.write(read(mii))
        program = harness.Program(host, board, args=())
        program.wait_output(read(os.path.join(scenario, "startup")).strip() + "\n")
        program.wait_listening()
        console = SocatConsole(board.port)
        console.login(harness.ADMIN)
        failures = 0
        for command, expected in steps(read(os.path.join(scenario, "session"))):
            got = console.command(command)
            if got != expected:
                failures += 1
                print("%r:\n--- expected\n%s--- got\n%s---" % (command, expected, got))
        if failures:
            print(program.output())
            return 1
        print("%s: passed" % os.path.basename(scenario))
        return 0
    finally:
        if console:
            console.close()
        if program:
            program.stop()
        board.remove()


if __name__ == "__main__":
    sys.exit(main())
