#!/usr/bin/env python3
"""The start-up self-checks of installed files on a FIPS-capable simulated board (model 132):
one package under /pkg whose manifest lists itself, its signature file and a program file,
each signed with the test corporate key (pki/test/fixtures) by the openssl tool (SHA-512
digest, PKCS#1 type-1 signature), as the maker's signing tool would.

signed    every file verifies: "startup ok sig: 0 <path>" for each, and the start goes on
tampered  one byte of a listed file changed: standard error names the file and
          "Signed hash is incorrect", and the console's "status" ends in the error reason

usage: test_startup_checks.py SORVIK_BINARY SOURCE_DIR CASE
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True  # keep the source tree clean

from sorvik_harness import ADMIN, Program, RawConsole, run_case  # noqa: E402

ALPHABET = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
PACKAGE = "t27pkg"
MANIFEST = "/pkg/%s/startup_manifest.xml" % PACKAGE
PROGRAM = "/usr/sbin/t27-program"


def radix64(data):
    """The record text of the bytes: one big-endian bit string, 6-bit groups from the top,
    zero bits in front to fill the first."""
    count = (8 * len(data) + 5) // 6
    value = int.from_bytes(data, "big")
    return "".join(ALPHABET[(value >> (6 * (count - 1 - i))) & 63] for i in range(count))


def fixture(source_dir, name):
    return os.path.join(source_dir, "pki", "test", "fixtures", name)


def signer_subject(source_dir):
    out = subprocess.run(["openssl", "x509", "-in", fixture(source_dir, "corporate_cert.pem"),
                          "-noout", "-subject", "-nameopt", "oneline"],
                         check=True, capture_output=True, text=True).stdout
    return out.strip()[len("subject="):]


def signature_record(source_dir, board_path, real_path):
    digest = subprocess.run(["openssl", "dgst", "-sha512", "-binary", real_path],
                            check=True, capture_output=True).stdout
    signature = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey",
                                fixture(source_dir, "corporate_key.pem")],
                               input=digest, check=True, capture_output=True).stdout
    text = radix64(signature)
    lines = "".join(text[i:i + 79] + "\n" for i in range(0, len(text), 79))
    return ("--CORVANE_SIG_BEGIN--\nName: %s\nType: CORVANE_SIG_RSA_SHA512\nSigner: %s\n%s\n"
            "--CORVANE_SIG_END--\n" % (board_path, signer_subject(source_dir), lines))


def lay_package(board, source_dir):
    with open(board.path("proc/board_info/model_number"), "w") as f:
        f.write("132\n")
    os.makedirs(board.path("pkg/" + PACKAGE))
    os.makedirs(board.path("usr/sbin"), exist_ok=True)
    with open(board.path("pkg/pkgList"), "w") as f:
        f.write(PACKAGE + "\n")
    with open(board.path("usr/sbin/t27-program"), "wb") as f:
        f.write(bytes(range(256)) * 40)
    entries = "".join("  <file><path>%s</path></file>\n" % p for p in (PROGRAM, MANIFEST))
    # A file for another board model needs no signature here.
    entries += "  <file><path>/usr/sbin/other-model</path><board>0x10</board></file>\n"
    with open(board.path(MANIFEST[1:]), "w") as f:
        f.write("<manifest>\n%s</manifest>\n" % entries)
    records = [signature_record(source_dir, p, board.path(p[1:])) for p in (PROGRAM, MANIFEST)]
    with open(board.path("pkg/%s/startup.signatures" % PACKAGE), "w") as f:
        f.write("".join(records))


def case_signed(binary, board):
    lay_package(board, sys.argv[2])
    program = Program(binary, board)
    try:
        program.wait_listening()
        output = program.output()
        checked = ["startup ok sig: 0 %s \n" % p for p in (MANIFEST, PROGRAM)]
        wanted = ["Running start-up self-tests...\n"] + checked + [
            "will not check /usr/sbin/other-model, not for this board model\n"]
        for text in wanted:
            if text not in output:
                raise AssertionError("no %r in:\n%s" % (text, output))
        if "Fail to complete startup self test" in output:
            raise AssertionError("the checks failed:\n" + output)
        # In path order: the manifest before the program.
        if output.index(checked[0]) > output.index(checked[1]):
            raise AssertionError("entries out of path order:\n" + output)
    finally:
        program.stop()


def case_tampered(binary, board):
    lay_package(board, sys.argv[2])
    with open(board.path("usr/sbin/t27-program"), "r+b") as f:
        f.seek(1000)
        f.write(b"\xff")
    program = Program(binary, board)
    try:
        program.wait_listening()
        program.wait_output("Fail to complete startup self test: Bad Signature for "
                            "/usr/sbin/t27-program: Signed hash is incorrect")
        console = RawConsole(board.port)
        console.login(ADMIN)
        status = console.command("status")
        if not status.rstrip("\n").endswith(
                "Error Status mode: Fail to complete Startup Self Tests"):
            raise AssertionError("status:\n" + status)
    finally:
        program.stop()


run_case(globals())
