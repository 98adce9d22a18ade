"""A hub scenario for a board of another model: the scenario's "did" line names the unit the
hub lets in, and a unit's device identifier packs its model with its serial number (models up
to 127: model << 18 | serial's low 18 bits; from 128: (model - 126) << 24 | serial's low 24
bits)."""
import re


def did(model, serial):
    if model <= 127:
        return model << 18 | serial & 0x3FFFF
    return (model - 126) << 24 | serial & 0xFFFFFF


def scenario_for_model(scenario, board, model):
    """A copy of the scenario under the board's tmp/ whose did is that of the board."""
    with open(board.path("proc/board_info/serial_number")) as f:
        serial = int(f.read().split()[0])
    with open(scenario) as f:
        text = f.read()
    text, n = re.subn(r"(?m)^did = .*$", "did = 0x%08X" % did(model, serial), text)
    assert n == 1, "no did in " + scenario
    path = board.path("tmp/hub-%d.scenario" % model)
    with open(path, "w") as f:
        f.write(text)
    return path
