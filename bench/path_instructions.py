#!/usr/bin/env python3
"""Instructions per packet of the TDMA remote's data path (bench/RemoteDataPathBench.cpp)
under callgrind: LAN -> satellite at each burst size the benchmark announces, and
satellite -> LAN, each at 64 and 1500 bytes. The figure is the inclusive instruction count
of the benchmark's OnePacket over the number of its calls, so the stack's start-up and the
benchmark library do not count; it does not move with the machine's load.

  python3 bench/path_instructions.py build/release/bench/sorvik_bench

(a Release build: cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release).
"""
import os
import re
import subprocess
import sys
import tempfile

CASES = ("BM_RemotePathLanToSat/64/100", "BM_RemotePathLanToSat/1500/100",
         "BM_RemotePathLanToSat/64/438", "BM_RemotePathLanToSat/1500/438",
         "BM_RemotePathSatToLan/64", "BM_RemotePathSatToLan/1500")
FUNCTION = "OnePacket("


def calls_and_cost(path):
    """The calls of FUNCTION and their inclusive instructions, from a callgrind output file
    (its names compressed: "(id) name" the first time, "(id)" after)."""
    names, calls, cost = {}, 0, 0
    target, pending = None, False
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            match = re.match(r"c?fn=\((\d+)\)(?: (.*))?$", line)
            if match:
                if match.group(2):
                    names[match.group(1)] = match.group(2)
                if line.startswith("cfn="):
                    target = names.get(match.group(1), "")
                continue
            if line.startswith("calls="):
                pending = target is not None and FUNCTION in target
                if pending:
                    calls += int(line.split("=", 1)[1].split()[0])
                continue
            if pending:
                # The line after calls=: the position, then the calls' inclusive Ir.
                cost += int(line.split()[1])
                pending = False
    return calls, cost


def instructions(bench, case):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, bench,
                        "--benchmark_filter=^%s$" % case, "--benchmark_min_time=0.1"],
                       check=True, capture_output=True, text=True)
        calls, cost = calls_and_cost(out)
    if not calls:
        raise SystemExit("%s: no call of %s counted" % (case, FUNCTION))
    return cost / calls, calls


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    for case in CASES:
        per_packet, calls = instructions(sys.argv[1], case)
        print("%-32s %8.0f instructions per packet (%d packets)" % (case, per_packet, calls),
              flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
