"""What crossed the simulated satellite line both ways in a scenario (hubsim --capture), held
to the independent frame reader (linkframes.py) and to the scenario's own values: every frame
read whole; the unit's HDLC address on every frame of its link; the link session opened; the
hub's dynamic options (its "RMT_" groups, composed here from the hub's options file) pushed
and taken; the demand reported for the VR the hub asked for; the acquisition response with the
hub's corrections; the remote's status reports with its DID; ACM reports stepping through
their blocks; keep-alives counting up; data both ways; with link encryption the solicitations
of both ends with their DIDs, their certificates, the sealed key rolls signed by the sender and
(with the private keys) opened, their session identifiers those of the solicitations, and the
data under the key slots the key rolls delivered, decrypted to whole packets.
"""
import hub_broadcasts
import linkframes
from hub_broadcasts import expect

HUB_ENC_DID = 1  # hubsim's link encryption master
TDMA_BURST_PAYLOAD = 98  # hubsim's default
ACM_BLOCKS = 4


def options_groups(path):
    """The groups of an options file: {name: [(key, value)]} in file order."""
    groups, current = {}, None
    with open(path) as f:
        for raw in f:
            line = raw.split("#")[0].strip()
            if not line:
                continue
            if line.startswith("[") and line.endswith("]"):
                current = groups.setdefault(line[1:-1], [])
            elif current is not None and "=" in line:
                key, value = (x.strip() for x in line.split("=", 1))
                current.append((key, value))
    return groups


def pushed_options(path):
    """The dynamic options a hub pushes for its options file: each group whose name begins
    "RMT_", in name order, under its name without the prefix, its keys tab-indented, then an
    empty line."""
    groups = options_groups(path)
    text = ""
    for name in sorted((n for n in groups if n.upper().startswith("RMT_")), key=str.upper):
        text += "[%s]\n" % name[4:]
        for key, value in sorted(groups[name], key=lambda kv: kv[0].upper()):
            text += "\t%s = %s\n" % (key, value)
        text += "\n"
    return text


def pem_of_store(text):
    """The PEM text inside one of the program's certificate store files."""
    at = text.find(b"-----BEGIN")
    expect(at >= 0, "no PEM text in the store")
    return text[at:]


def of(line, channel, kind=None, direction=None):
    return [m for m in line.messages if m["channel"] == channel and
            (kind is None or m.get("type") == kind) and
            (direction is None or m["direction"] == direction)]


def values(path, stack):
    """The scenario's values the line is held to, over hubsim's defaults."""
    if stack == "tdma":
        return hub_broadcasts.scenario(path, dict(hub_broadcasts.TDMA_DEFAULTS,
                                                  burst_payload=TDMA_BURST_PAYLOAD))
    return hub_broadcasts.scenario(path, hub_broadcasts.SCPC_DEFAULTS)


def check(capture, stack, scenario_path, hub_options=None, encrypted=False, hub_private=None,
          unit_private=None, hub_certificate=None):
    """capture against the scenario file's values; hub_options the hub's options file when
    the hub ran its data end (the link, the options exchange, data). Returns the line read
    (a linkframes.Line)."""
    scenario = values(scenario_path, stack)
    keys = linkframes.Keys(hub_private, unit_private)
    line = linkframes.decode_capture(capture, stack, scenario.get("burst_payload"), encrypted,
                                     keys)
    frames, messages = linkframes.summary(line)
    print("satellite line: frames %s" % frames)
    print("satellite line: messages %s" % messages)
    did, hdlc = scenario["did"], scenario["hdlc"]
    for f in line.frames:
        expect(f["address"] == hdlc, "a frame of address 0x%04x: %s" % (f["address"], f))

    # The remote's demand, for the VR the hub's pull engine options name (0 without).
    groups = options_groups(hub_options) if hub_options else {}
    vr = int(dict(groups.get("RMT_PULL_ENGINE", [])).get("demand_request_vrid", "0"), 0)
    demands = [f["demand"] for f in line.frames if "demand" in f]
    expect(demands and all(d["vr"] == vr for d in demands),
           "demand VRs %s, not %d" % (sorted({d["vr"] for d in demands}), vr))

    if stack == "tdma":
        responses = of(line, "control", 302)
        expect(responses, "no acquisition response")
        for m in responses:
            expect((m["to"], m["fo"], m["po"]) == (scenario["to"], scenario["fo"], scenario["po"]),
                   "acquisition response %s" % m)
        for m in of(line, "keepalive"):
            expect(m["word"] == 0, "a TDMA keep-alive %s" % m)
    else:
        words = [m["word"] for m in of(line, "keepalive")]
        expect(words and words == list(range(words[0], words[0] + len(words))),
               "keep-alives %s" % words[:20])
    for m in of(line, "control", 360):
        expect(m["did"] == did, "sequence sync %s" % m)
    for m in of(line, "nms"):
        expect((m["type"], m["version"], m["did"]) == (110, 3, did), "status report %s" %
               {k: m[k] for k in ("type", "version", "did")})
    blocks = [m["block"] for m in of(line, "acm")]
    expect(all(b == (a + 1) % ACM_BLOCKS for a, b in zip(blocks, blocks[1:])),
           "ACM blocks %s" % blocks)
    if hub_options:
        check_link(line, hub_options)
    if encrypted:
        check_encryption(line, did, hub_private, unit_private, hub_certificate)
    return line


def check_link(line, hub_options):
    """The link session, the options exchange and data both ways."""
    classes = {(f["direction"], f["class"]) for f in line.frames}
    expect(("up", "SABME") in classes and ("down", "UA") in classes, "no link session: %s" %
           sorted(classes))
    expect({c for d, c in classes} & {"DISC", "DM", "FRMR", "PASSTHRU"} == set(),
           "session frames %s" % sorted(classes))
    texts = of(line, "dfoe", "options_text", "down")
    expect(texts, "no options pushed")
    wanted = pushed_options(hub_options)
    for m in texts:
        expect(m["text"] == wanted, "options pushed %r, not %r" % (m["text"], wanted))
    sequence = texts[-1]["sequence"]
    remote = [m for m in of(line, "dfoe", None, "up") if m["type"] in (0, 1)]
    hub = [m for m in of(line, "dfoe", None, "down") if m["type"] in (0, 1)]
    expect(any(m["options_sn"] == sequence for m in remote),
           "the remote never acknowledged options 0x%08x" % sequence)
    expect(any(r["peer_sn"] == h["local_sn"] for r in remote for h in hub) and
           any(h["peer_sn"] == r["local_sn"] for h in hub for r in remote),
           "the two ends never held each other's features maps")
    directions = {d for d, _ in line.packets}
    expect(directions == {"up", "down"}, "data only %s" % directions)
    for _, p in line.packets:
        expect(p.get("vlan", 1) == 1, "a packet of VLAN %s" % p.get("vlan"))


def check_encryption(line, did, hub_private, unit_private, hub_certificate):
    solicitations = {d: of(line, "enc", 1010, d) for d in ("up", "down")}
    for direction, sender in (("up", did), ("down", HUB_ENC_DID)):
        expect(solicitations[direction], "no solicitation %s" % direction)
        for m in solicitations[direction]:
            expect(m["did"] == sender, "a solicitation %s from DID %d" % (direction, m["did"]))
    unit_cert = of(line, "enc", 1011, "up")
    hub_cert = of(line, "enc", 1011, "down")
    expect(unit_cert and hub_cert, "certificates up %d down %d" % (len(unit_cert),
                                                                   len(hub_cert)))
    for m in unit_cert:
        expect(m["certificate"]["subject"] == "DID_%d" % did, "the unit's certificate is %s" %
               m["certificate"]["subject"])
    if hub_certificate:
        from cryptography import x509
        from cryptography.hazmat.primitives.serialization import Encoding
        der = x509.load_pem_x509_certificate(hub_certificate).public_bytes(Encoding.DER)
        for m in hub_cert:
            expect(m["certificate"]["der"] == der, "the hub presented another certificate")
    for direction, private in (("up", hub_private), ("down", unit_private)):
        rolls = of(line, "enc", 1012, direction)
        expect(rolls, "no key roll %s" % direction)
        if not private:
            continue
        receiver = "down" if direction == "up" else "up"
        tds = {m["td"] for m in solicitations[direction]}
        rds = {m["rd"] for m in solicitations[receiver]}
        for m in rolls:
            p = m["payload"]
            expect(p["tx_session"] in tds and p["peer_rx_session"] in rds,
                   "key roll %s sessions 0x%08x 0x%08x, solicitations td %s rd %s" %
                   (direction, p["tx_session"], p["peer_rx_session"], sorted(tds), sorted(rds)))
            links = [c for c in p["commands"] if c["transport"] == 0]
            expect(links, "a key roll %s without the link key" % direction)
            for c in links:
                active = c["message"]["active"]
                expect(any(e["slot"] == active and e["present"] and len(e["key"]) == 32
                           for e in c["message"]["entries"]),
                       "key roll %s: active slot %d not among %s" %
                       (direction, active, [(e["slot"], e["present"], len(e["key"]))
                                            for e in c["message"]["entries"]]))
        # The data go under the key slots the sender's rolls named active.
        active = {c["message"]["active"] for m in rolls for c in m["payload"]["commands"]
                  if c["transport"] == 0}
        used = set(rolled_slots(line, direction))
        expect(used <= active, "data %s under slots %s, the key rolls named %s active" %
               (direction, sorted(used), sorted(active)))
    if hub_private and unit_private:
        expect(not line.undecrypted, "%d packets under a key no key roll carried: %s; keys "
               "read: %s" % (len(line.undecrypted), [u[:3] for u in line.undecrypted[:10]],
                             {d: sorted(k) for d, k in line.keys.link.items()}))


def rolled_slots(line, direction):
    """The link key slots a direction's data used, in order of first use."""
    slots = []
    for d, p in line.packets:
        if d == direction and (not slots or slots[-1] != p["slot"]):
            slots.append(p["slot"])
    return slots
