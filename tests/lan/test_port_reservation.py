"""The DNS port reservation seen from outside: port_reserver in a namespace of its own holds
0.0.0.0:53 (ss shows the socket and its process), a second reservation of 53 keeps the same
socket (the same inode), and reserving 54 gives 53 back.

    test_port_reservation.py PORT_RESERVER
"""

import os
import re
import subprocess
import sys

NAMESPACE = "t22p"


def ss_udp():
    return subprocess.run(["ip", "netns", "exec", NAMESPACE, "ss", "-uanpH"], check=True,
                          capture_output=True, text=True).stdout


def holds(text, port, pid):
    return any(re.search(r"\s0\.0\.0\.0:%d\s" % port, line) and "pid=%d," % pid in line
               for line in text.splitlines())


def main():
    program = sys.argv[1]
    subprocess.run(["ip", "netns", "del", NAMESPACE], capture_output=True)
    subprocess.run(["ip", "netns", "add", NAMESPACE], check=True)
    process = None
    try:
        process = subprocess.Popen(["ip", "netns", "exec", NAMESPACE, program],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                   bufsize=1)

        def ask(line):
            process.stdin.write(line + "\n")
            process.stdin.flush()
            return process.stdout.readline().strip()

        first = ask("reserve 53")
        assert re.fullmatch(r"held 53 socket \d+", first), first
        pid = process.pid
        # ip netns exec replaces itself with the program, so the pid is the reserver's.
        text = ss_udp()
        assert holds(text, 53, pid), text
        again = ask("reserve 53")
        assert again == first, (first, again)
        moved = ask("reserve 54")
        assert moved.startswith("held 54 "), moved
        text = ss_udp()
        assert holds(text, 54, pid) and not re.search(r":53\s", text), text
        assert ask("release") == "released"
        assert not re.search(r":54\s", ss_udp())
        print("PASS port reservation")
    finally:
        if process:
            process.stdin.close()
            process.wait(5)
        subprocess.run(["ip", "netns", "del", NAMESPACE], capture_output=True)


if __name__ == "__main__":
    main()
