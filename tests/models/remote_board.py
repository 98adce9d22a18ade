"""A board of a model given, running the TDMA remote stack of the satellite tests without a
hub: its modem control holds the cipher blocks' controllers and its stack builds the LAN's
switch control (network namespaces as tools/board-net makes them, through test_boot.Lan)."""
import os

from sorvik_harness import Board

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def remote_board(source_dir, model):
    board = Board(source_dir, boot=True, model=model)
    board.source_dir = source_dir
    with open(board.options) as f:
        text = f.read()
    with open(os.path.join(TESTS, "remote", "tdma_data", "remote.opt")) as f:
        remote = f.read()
    with open(board.options, "w") as f:
        f.write(text.replace("modem_type = Boot", "modem_type = Remote\nproduct_mode = dvbs2")
                + "\n" + remote)
    return board
