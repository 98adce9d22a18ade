"""What hubsim's TDMA and SCPC hubs must have broadcast to the remote, held against the
capture of what crossed (hubsim --capture) as the independent reader (downstream.py) decodes
it: every broadcast whole, with the values of the hub's scenario file (its "name = value"
lines over hubsim's defaults for the names it leaves out).
"""
import downstream

TDMA_DEFAULTS = {"did": 0, "group": 1, "si_version": 1, "frame_id": 1, "timeslots": 3,
                 "symbol_rate": 2000000, "timeslot_duration": 1125000, "block_size": 0,
                 "burst_offset": 0, "hdlc": 0x123, "vr_low": 100, "vr_high": 103,
                 "vr_assigned": 100, "po": 15, "nc": 0, "to": -5, "fo": 120, "ncr_start": 0,
                 "acq_burst_offset": 0, "acq_frame_id": 2}
SCPC_DEFAULTS = {"did": 0, "group": 3, "si_version": 5, "carrier": 1,
                 "centre_frequency": 1400000, "symbol_rate": 1000000, "hdlc": 0x123,
                 "init_power": -100, "max_power": 50, "rf_power": 0, "fo": 0, "po": 0, "ucp": 1,
                 "ncr_start": 0}
FRAME_TICKS = 3375000  # the TDMA hub's 125 ms frame in 27 MHz ticks
SECOND_TICKS = 27000000


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def scenario(path, defaults):
    values = dict(defaults)
    with open(path) as f:
        for line in f:
            line = line.split("#")[0].strip()
            if line:
                name, value = (x.strip() for x in line.split("=", 1))
                if name in values:
                    values[name] = int(value, 0)
    return values


def of_type(messages, kind):
    return [m for m in messages if m["type"] == kind]


def ncr_field(ticks):
    """The SCT's 42-bit NCR field of a clock in 27 MHz ticks (33-bit base in 90 kHz units
    above a 9-bit extension), as its upper 10 and lower 32 bits."""
    field = (ticks // 300) << 9 | (ticks % 300)
    return field >> 32 & 0x3FF, field & 0xFFFFFFFF


def _tables(messages, s, frames):
    """The SI tables' common fields; frames the FCT frame ids in order."""
    for m in of_type(messages, 272) + of_type(messages, 273) + of_type(messages, 274):
        expect((m["network_id"], m["group"], m["table_version"]) == (0, s["group"], s["si_version"]), m)
    for m in of_type(messages, 272):
        expect(m["table_id"] == 0xA0 and m["fixed"] == 0x80 and m["trailer"] == 0 and
               m["ids"] == frames and m["loop_byte"] == 0xE0 | len(frames) - 1, m)
    for m in of_type(messages, 273):
        expect(m["table_id"] == 0xA1 and m["fixed"] == 0x80 and m["trailer"] == 0 and
               [f["id"] for f in m["frames"]] == sorted(frames) and
               all(f["tc_top"] == 0x1F for f in m["frames"]), m)
    for m in of_type(messages, 274):
        expect(m["table_id"] == 0xA2 and m["segment"] == 0 and m["last"] and m["end_word"] == 0
               and all(e["pilot_top"] == 15 for e in m["entries"]), m)


def check_tdma(capture, path):
    """The TDMA hub's broadcasts in capture, for the scenario file at path; returns the types
    seen and the count of the other packets (the data end's frames) by kind."""
    s = scenario(path, TDMA_DEFAULTS)
    messages, others = downstream.decode_capture(capture)
    kinds = sorted({m["type"] for m in messages})
    print("tdma hub broadcasts: types %s, other packets %s" % (kinds, others))
    acq = s["acq_burst_offset"] != 0
    expect(kinds == [64, 222, 272, 273, 274], "types %s" % kinds)
    frames = [s["frame_id"]] + ([s["acq_frame_id"]] if acq else [])
    _tables(messages, s, frames)
    for m in of_type(messages, 272):
        expect(m["duration"] == FRAME_TICKS and m["centre_frequency"] == 0 and
               m["ncr"] == ncr_field(s["ncr_start"] + m["sequence"] * FRAME_TICKS), m)
    for m in of_type(messages, 273):
        by_id = {f["id"]: f for f in m["frames"]}
        expect(by_id[s["frame_id"]]["timeslot_count"] == s["timeslots"] and
               by_id[s["frame_id"]]["entries"] == [(0, s["timeslots"] - 1)] and
               all(f["duration"] == FRAME_TICKS for f in m["frames"]), m)
        if acq:
            expect(by_id[s["acq_frame_id"]]["timeslot_count"] == 1 and
                   by_id[s["acq_frame_id"]]["entries"] == [(1, 0)], m)
    for m in of_type(messages, 274):
        modes = [e["mode"] for e in m["entries"]]
        expect(modes == ([0, 1] if acq else [0]), m)  # the TDMA timeslot, the ACQ one
        for n, e in enumerate(m["entries"]):
            expect((e["slot_id"], e["symbol_rate"], e["timeslot_duration"], e["block_size"],
                    e["fec"], e["modulation"]) ==
                   (n, s["symbol_rate"], s["timeslot_duration"], s["block_size"], 1, 0), e)
            expect(e["burst_offset"] == (s["acq_burst_offset"] if e["mode"] == 1
                                         else s["burst_offset"]), e)
    for m in of_type(messages, 64):
        expect((m["network_id"], m["reference_inroute"], m["inroutes"]) ==
               (s["group"], s["frame_id"], []), m)
    plans = of_type(messages, 222)
    vr = (s["vr_low"], s["vr_high"], s["vr_assigned"])
    for m in plans:
        expect(m["si_versions"] == (s["si_version"],) * 3 and m["superframe"] == s["group"] and
               m["frame"] == s["frame_id"] and (m["start"], m["end"]) == (0, s["timeslots"] - 1),
               m)
        expect([(u["id"], u["po"], u["nc"], u["to"], u["fo"]) for u in m["ucp"]] ==
               [(s["hdlc"], s["po"], s["nc"], s["to"], s["fo"])], m)
        acquiring = "hdlc_map" in m
        expect(m["flag_set"] == ({"acq", "did_based", "hdlc_map", "last"} if acquiring
                                 else {"last"}), m)
        if acquiring:
            expect(m["hdlc_map"] == (s["did"], s["hdlc"]) + vr and m["slots"] ==
                   [0] * s["timeslots"], m)
        else:
            expect(m["slots"] == [s["vr_assigned"]] * s["timeslots"], m)
    expect(any("hdlc_map" in m for m in plans) and any("hdlc_map" not in m for m in plans),
           "no acquiring timeplan or none of the remote in the network")
    sequences = [m["sequence"] for m in plans]
    expect(all(b == (a + 1) & 0xFFFF for a, b in zip(sequences, sequences[1:])), sequences[:20])
    return kinds, others


def check_scpc(capture, path):
    """The SCPC return hub's broadcasts in capture, for the scenario file at path; returns
    the types seen and the count of the other packets by kind."""
    s = scenario(path, SCPC_DEFAULTS)
    messages, others = downstream.decode_capture(capture)
    kinds = sorted({m["type"] for m in messages})
    print("scpc hub broadcasts: types %s, other packets %s" % (kinds, others))
    expect(kinds == [272, 273, 274, 276], "types %s" % kinds)
    _tables(messages, s, [s["carrier"]])
    for m in of_type(messages, 272):
        expect(m["ncr"] == ncr_field(s["ncr_start"] + m["sequence"] * SECOND_TICKS) and
               m["centre_frequency"] == 0 and m["duration"] == 0, m)
    for m in of_type(messages, 273):
        frame = m["frames"][0]
        expect((frame["centre_frequency"], frame["duration"], frame["timeslot_count"],
                frame["entries"]) == (s["centre_frequency"], 0, 1, [(0, 0)]), m)
    for m in of_type(messages, 274):
        expect([(e["slot_id"], e["mode"], e["symbol_rate"]) for e in m["entries"]] ==
               [(0, 2, s["symbol_rate"])], m)
    maintenance = of_type(messages, 276)
    for m in maintenance:
        expect(m["si_versions"] == (s["si_version"],) * 3 and m["group"] == s["group"] and
               m["fragment"] == 0 and m["last"], m)
        expect([(c["fo"], c["po"], c["did"]) for c in m["corrections"]] ==
               ([(s["fo"], s["po"], s["did"])] if s["ucp"] else []), m)
        expect([(a["did"], a["group"], a["hdlc"], a["power"], a["max_power"], a["rf"])
                for a in m["authorizations"]] ==
               [(s["did"], s["carrier"], s["hdlc"], s["init_power"], s["max_power"],
                 bool(s["rf_power"]))], m)
    # Out of the network until the hub hears the remote, then in it.
    states = [m["authorizations"][0]["in_network"] for m in maintenance]
    expect(states and states[-1] and states == sorted(states), states)
    for kind in (272, 276):
        sequences = [m["sequence"] for m in of_type(messages, kind)]
        expect(all(b == a + 1 for a, b in zip(sequences, sequences[1:])), (kind, sequences[:20]))
    return kinds, others
