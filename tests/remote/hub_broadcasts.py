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
# The hub's periodic broadcasts; every other type is one of the operator's commands.
PERIODIC = {64, 222, 272, 273, 274, 276}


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


def check_tdma(capture, path, commands=False):
    """The TDMA hub's broadcasts in capture, for the scenario file at path, and nothing else
    unless commands; returns the types seen and the count of the other packets (the data
    end's frames) by kind."""
    messages, others = downstream.decode_capture(capture)
    kinds = sorted({m["type"] for m in messages})
    print("tdma hub broadcasts: types %s, other packets %s" % (kinds, others))
    if commands:  # the operator's, checked by check_commands
        messages = [m for m in messages if m["type"] in PERIODIC]
    _tdma_beam(messages, scenario(path, TDMA_DEFAULTS), True)
    return kinds, others


def beam_group(message):
    """The inroute group a TDMA hub's broadcast belongs to."""
    return message["network_id" if message["type"] == 64 else
                   "superframe" if message["type"] == 222 else "group"]


def check_beams(capture, paths):
    """The broadcasts of a TDMA hub of several beams (the scenario files at paths, each beam
    its own inroute group), each held to its beam's scenario; returns the types seen and the
    count of the other packets by kind. The remote hears only the beam it is tuned to, so a
    beam's timeplans are not numbered without gaps."""
    messages, others = downstream.decode_capture(capture)
    kinds = sorted({m["type"] for m in messages})
    beams = [scenario(path, TDMA_DEFAULTS) for path in paths]
    groups = [s["group"] for s in beams]
    print("tdma beams' broadcasts: types %s, groups %s, other packets %s" %
          (kinds, sorted({beam_group(m) for m in messages}), others))
    expect({beam_group(m) for m in messages} <= set(groups), "groups %s" %
           sorted({beam_group(m) for m in messages}))
    for s in beams:
        _tdma_beam([m for m in messages if beam_group(m) == s["group"]], s, False)
    return kinds, others


def _tdma_beam(messages, s, numbered):
    """One TDMA beam's broadcasts for its scenario s; numbered: its timeplans follow one
    another without a gap."""
    expect(sorted({m["type"] for m in messages}) == [64, 222, 272, 273, 274],
           "types %s" % sorted({m["type"] for m in messages}))
    acq = s["acq_burst_offset"] != 0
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
    expect(not numbered or all(b == (a + 1) & 0xFFFF for a, b in zip(sequences, sequences[1:])),
           sequences[:20])


def check_scpc(capture, path, commands=False):
    """The SCPC return hub's broadcasts in capture, for the scenario file at path, and
    nothing else unless commands; returns the types seen and the count of the other packets
    by kind."""
    s = scenario(path, SCPC_DEFAULTS)
    messages, others = downstream.decode_capture(capture)
    kinds = sorted({m["type"] for m in messages})
    print("scpc hub broadcasts: types %s, other packets %s" % (kinds, others))
    if commands:  # the operator's, checked by check_commands
        messages = [m for m in messages if m["type"] in PERIODIC]
    expect(sorted({m["type"] for m in messages}) == [272, 273, 274, 276], "types %s" % kinds)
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


def command_message(line, now):
    """The message hubsim's command line ("command NAME ARGS", as hubsim's help gives them)
    must send: a dict of the reader's fields. now: the (low, high) range of the seconds since
    1970 a network key without its own time may carry."""
    words = line.split()[1:]
    name, args = words[0], words[1:]
    number = lambda text: int(text, 0)  # noqa: E731
    on = lambda text: text in ("on", "1")  # noqa: E731
    signed = lambda value: value - (1 << 32) if value >= 1 << 31 else value  # noqa: E731
    if name == "enc":
        return {"type": 310, "flag": on(args[0])}
    if name == "huboffset":
        return {"type": 253, "first": 0, "second": 0, "offset": 0, "flag": on(args[0])}
    if name == "netkey":
        stamp = number(args[1]) if len(args) > 1 else now
        return {"type": 254, "key": args[0], "timestamp": stamp}
    target = number(args[0])
    if name in ("txodu", "rxodu"):
        return {"type": 306 if name == "txodu" else 312, "did": target,
                "item": 0 if args[1] == "dc" else 1, "on": on(args[2])}
    if name == "txpower":
        return {"type": 307, "did": signed(target), "power": float(number(args[1]))}
    if name == "reset":
        return {"type": 309, "did": signed(target)}
    if name == "panic":
        return {"type": 65535, "did": target}
    if name == "flashdac":
        return {"type": 311, "did": signed(target)}
    if name == "stoptx":
        return {"type": 355, "did": signed(target), "transmit": on(args[1])}
    if name == "powermgmt":
        requests = ("sleep", "wakeup", "enable", "disable")
        request = requests.index(args[1]) if args[1] in requests else number(args[1])
        return {"type": 359, "did": target, "request": request}
    if name == "crosspol":
        return {"type": 358, "command": 0 if args[1] == "start" else 1, "did": target,
                "frequency": number(args[3]), "power": number(args[4]),
                "kind": {"cw": 0, "pn": 1, "none": -1}[args[2]], "symbol_rate": number(args[5])}
    if name == "poweroffset":
        return {"type": 183, "did": target, "network_id": number(args[1]), "entries": []}
    raise AssertionError("no command %s" % line)


def check_commands(capture, lines, now):
    """The operator's commands in capture, in the order sent, each with the values of its
    command line (lines); returns the types seen."""
    messages, _ = downstream.decode_capture(capture)
    sent = [m for m in messages if m["type"] not in PERIODIC]
    wanted = [command_message(line, now) for line in lines]
    expect(len(sent) == len(wanted), "%d commands sent, %d crossed: %s" %
           (len(wanted), len(sent), [m["type"] for m in sent]))
    for m, w, line in zip(sent, wanted, lines):
        if w["type"] == 254 and w["timestamp"] == now:
            expect(now[0] <= m["timestamp"] <= now[1], (line, m))
            w = dict(w, timestamp=m["timestamp"])
        for key, value in w.items():
            expect(m.get(key) == value, "%s: %s is %r, not %r (%s)" % (line, key, m.get(key),
                                                                       value, m))
    kinds = sorted({m["type"] for m in sent})
    print("hub commands: types %s" % kinds)
    return kinds
