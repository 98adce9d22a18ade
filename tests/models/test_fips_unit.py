#!/usr/bin/env python3
"""A unit capable of FIPS operation in FIPS mode (model 104, tools/lay-board): its start-up
checks of the installed files, the firmware known-answer tests of the FPGA's cipher blocks
(sim/crypt runs the blocks' own AES) and the program's algorithm known-answer tests, on the
TDMA remote stack (no hub) in network namespaces of its own (tools/board-net, prefix t78f).

good      every check passes: each listed file verifies, "Firmware KAT passed", every
          algorithm test OK, "KAT succeeded", FIPS initialisation completes; the console is
          not in the error state
manifest  one entry of a package's manifest altered after signing: the manifest's
          signature fails, "Fail to complete startup self test: Bad Signature for ..." on
          standard error, and the console's status ends in "Fail to complete Startup Self
          Tests"; no known-answer test runs
network   the good board comes In Network in hubsim's TDMA network (satnet.py, prefix t78n)
          after its checks and tests, in FIPS mode, and the LAN reaches the hub network
netkey    the good board in hubsim's TDMA network (prefix t93k), its customer store trusting
          the test corporate certificate, and hubsim signing its network key with the test
          corporate key (hubsim --sign): a signed key an hour ahead is taken and its time sets
          the clock; one whose body is not what was signed and one signed by another key
          are refused with the signature's reason and "Invalid signature", one in a
          certificate another hub issued itself with the customer store's, each with
          "NetKey message is not valid", and set no clock; the LAN still reaches the hub
firmware  the transmit block's firmware holds another key, so its answer differs: both tries
          fail with the block's error text, "Firmware KAT failed", and the console's status
          ends in "Firmware Known Answer Test failed!"; the algorithm tests do not run

usage: test_fips_unit.py SORVIK_BINARY SOURCE_DIR CASE [HUBSIM_BINARY]
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "boot"))
sys.dont_write_bytecode = True  # keep the source tree clean

from remote_board import remote_board  # noqa: E402
from sorvik_harness import ping_replies, skip, wait_for  # noqa: E402

MODEL = 104
FIXTURES = os.path.join("pki", "test", "fixtures")
MANIFEST = "/pkg/sorvik-sim/startup_manifest.xml"
ERROR_MARK = "Error Status mode: "


# The hub's spoilt signatures of the network key, each with the unit's reasons for refusing it
# in their order (then "NetKey message is not valid").
SIGNATURE_REFUSED = "Failed NetKeyMsg::VerifySignature ["
NETKEY_REFUSALS = (
    ("altered", [SIGNATURE_REFUSED + "Signed hash is incorrect]\n", "Invalid signature\n"]),
    ("wrongkey", [SIGNATURE_REFUSED + "Rsaif Error: ", "Invalid signature\n"]),
    ("stranger", ["failed CustomerCert::Check : "]))


def expect_in_order(output, texts):
    at = 0
    for text in texts:
        found = output.find(text, at)
        if found < 0:
            raise AssertionError("no %r (in order) in:\n%s" % (text, output))
        at = found + len(text)


def status_reason(console):
    status = console.command("status").rstrip("\n")
    return status[status.rfind(ERROR_MARK) + len(ERROR_MARK):] if ERROR_MARK in status else ""


def case_good(program, console):
    program.wait_output("FIPS mode initialization completed with no errors\n", timeout=30)
    output = program.output()
    checked = ["startup ok sig: 0 %s \n" % p for p in (
        "/pkg/sim-bsp/startup_manifest.xml", "/pkg/sim-bsp/version", MANIFEST,
        "/pkg/sorvik-sim/version")]
    expect_in_order(output, ["Running start-up self-tests...\n"] + checked + [
        "Firmware KAT passed\n", "Running SHA512 KAT...OK\n", "Running HMAC KAT...OK\n",
        "Running 3DES_OPENSSL-CBC KAT...OK\n", "AES CBC test OK\n", "AES CTR test OK\n",
        "AES CFB test OK\n", "Running PRNG KAT...OK\n", "Running RSA KAT...OK\n",
        "KAT succeeded\n", "Reinitializing RNG... OK\n"])
    for text in ("Fail to complete", "Firmware KAT failed"):
        if text in output:
            raise AssertionError("%r in:\n%s" % (text, output))
    reason = status_reason(console)
    if reason:
        raise AssertionError("error state on a good board: " + reason)


def case_manifest(program, console):
    program.wait_output("Fail to complete startup self test: Bad Signature for %s: " % MANIFEST)
    reason = status_reason(console)
    if reason != "Fail to complete Startup Self Tests":
        raise AssertionError("status reason %r:\n%s" % (reason, program.output()))
    output = program.output()
    if "KAT" in output:
        raise AssertionError("a known-answer test ran after the failed checks:\n" + output)


def case_firmware(program, console):
    program.wait_output("Firmware KAT failed\n", timeout=20)
    output = program.output()
    # Tried twice, the error text printed once for the block that still fails.
    if output.count("Tx firmware KAT cipher text mismatch\n") != 1:
        raise AssertionError("the transmit block's failure, once:\n" + output)
    if "Rx firmware KAT" in output:
        raise AssertionError("the receive block failed too:\n" + output)
    reason = status_reason(console)
    if reason != "Firmware Known Answer Test failed!":
        raise AssertionError("status reason %r:\n%s" % (reason, output))
    if "Running SHA512 KAT" in output or "KAT succeeded" in output:
        raise AssertionError("the algorithm tests ran after the firmware failed:\n" + output)


def case_network(binary, source_dir, hubsim):
    sys.path.insert(0, os.path.join(os.path.dirname(HERE), "remote"))
    from satnet import HUB_ADDRESS, SatNetwork
    scenario = os.path.join(os.path.dirname(HERE), "remote", "tdma_data", "hub.scenario")
    # Up only once the hub has let the unit in and the LAN's ping reached the hub.
    with SatNetwork(binary, source_dir, hubsim, "t78n", scenario, model=MODEL) as net:
        output = net.program.output()
        expect_in_order(output, ["startup ok sig: 0 /pkg/sorvik-sim/version \n",
                                 "Firmware KAT passed\n", "KAT succeeded\n",
                                 "FIPS mode initialization completed with no errors\n"])
        result = net.in_ns(net.lan_ns, "ping", "-n", "-c", "3", "-w", "15", "-s", "1400",
                           HUB_ADDRESS)
        if ping_replies(result.stdout) < 3:
            raise AssertionError("LAN to hub:\n" + result.stdout)


def lay_customer_store(net):
    """The unit's customer store trusts the test corporate certificate (the program's
    certificate store: a header, then each PEM text after its length)."""
    with open(os.path.join(net.source_dir, FIXTURES, "corporate_cert.pem"), "rb") as f:
        text = f.read()
    certs = net.board.path("etc/corvane/certs")
    os.makedirs(certs, mode=0o700, exist_ok=True)
    with open(os.path.join(certs, "x509_trusted_cert.txt"), "wb") as f:
        f.write(b"==0010==\n\n1\n1\n%d\n" % len(text) + text)


def case_netkey(binary, source_dir, hubsim):
    sys.path.insert(0, os.path.join(os.path.dirname(HERE), "remote"))
    from satnet import HUB_ADDRESS, SatNetwork
    scenario = os.path.join(os.path.dirname(HERE), "remote", "tdma_data", "hub.scenario")
    fixtures = os.path.join(source_dir, FIXTURES)
    sign = ("--sign", os.path.join(fixtures, "corporate_key.pem"),
            os.path.join(fixtures, "corporate_cert.pem"))
    net = SatNetwork(binary, source_dir, hubsim, "t93k", scenario, hub_args=sign, model=MODEL)
    net.prepare = lay_customer_store
    net.capture = True
    with net:
        program = net.program

        def send(line):
            net.hub.stdin.write(line + "\n")
            net.hub.stdin.flush()

        ahead = int(time.time()) + 3600
        send("command netkey net-key-1 %d" % ahead)
        wait_for(lambda: "settimeofday %d" % ahead in net.board.calls(),
                 "the clock set from the signed network key's time", timeout=20)
        for fault, reasons in NETKEY_REFUSALS:
            ahead += 3600
            mark = len(program.output())
            send("command netkey net-key-1 %d %s" % (ahead, fault))
            refused = "NetKey message is not valid: timestamp is (%d)\n" % ahead
            program.wait_output(refused, timeout=20)
            expect_in_order(program.output()[mark:], reasons + [refused])
            if "settimeofday %d" % ahead in net.board.calls():
                raise AssertionError("the clock set from a %s signature" % fault)
        output = program.output()
        if (output.count("Invalid signature\n") != 2 or
                output.count("failed CustomerCert::Check") != 1):
            raise AssertionError("a good signature refused, or a spoilt one twice:\n" + output)
        for text in ("Error decoding NetKey", "net-key-1"):
            if text in output:
                raise AssertionError("%r in:\n%s" % (text, output))
        result = net.in_ns(net.lan_ns, "ping", "-n", "-c", "3", "-w", "15", HUB_ADDRESS)
        if ping_replies(result.stdout) < 3:
            raise AssertionError("LAN to hub:\n" + result.stdout)
        import certified
        certified.check_netkeys(net, fixtures, ahead - 3 * 3600)


def alter_board(board, case):
    if case == "manifest":
        # One entry names another file than the maker signed the manifest with.
        path = board.path(MANIFEST[1:])
        with open(path) as f:
            text = f.read()
        altered = text.replace("/pkg/sorvik-sim/version", "/pkg/sorvik-sim/versions")
        assert altered != text
        with open(path, "w") as f:
            f.write(altered)
    elif case == "firmware":
        with open(board.path("var/sim/crypt.opt"), "w") as f:
            f.write("[tx]\nkat_key = %s\n" % ("00" * 31 + "01"))


def main():
    binary, source_dir, case = sys.argv[1:4]
    cases = {"good": case_good, "manifest": case_manifest, "firmware": case_firmware}
    in_network = {"network": case_network, "netkey": case_netkey}
    if case not in cases and case not in in_network:
        raise SystemExit("unknown case " + case)
    if os.geteuid() != 0:
        skip("needs root for the network namespaces")
    if case in in_network:
        in_network[case](binary, source_dir, sys.argv[4])
        print("passed")
        return 0
    import test_boot
    test_boot.PREFIX, test_boot.BOARD_NS = "t78f", "t78fb"
    test_boot.LAN_NS, test_boot.LAN_PORT = "t78fl", "t78fl0"
    board = remote_board(source_dir, MODEL)
    try:
        alter_board(board, case)
        with test_boot.Lan(source_dir, binary, board) as net:
            program = net.start(binary)
            try:
                console = test_boot.wait_console(board, program)
                cases[case](program, console)
            finally:
                program.stop()
    finally:
        board.remove()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
