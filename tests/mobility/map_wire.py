"""A reader of the beam map exchange, written from its format alone (it shares nothing with
the program's map client): the request, "MAP_V2" or the text "MAP: 10000 latMin latMax
lonMin lonMax NAME" (integers, thousandths of a degree, with latitude shifted by 90 and
longitude by 180 degrees); the answer, the map's bytes ended by one NUL; the client's thanks,
"THANKS\\n" and a NUL. read_capture reads map_server.py's --capture lines.
"""
import math


class MapWireError(ValueError):
    pass


def expected_request(latitude, longitude, lat_span, lon_span):
    """The four bounds of a request for a position and spans (thousandths of a degree)."""
    x = ((math.pi / 2) * (latitude / 1000.0)) / 90
    divisor = math.acos(math.sin(x) * math.sin(x))
    width = 2 ** 31 - 1 if divisor == 0 else min(int(lon_span * ((math.pi / 2) / divisor)),
                                                  2 ** 31 - 1)
    width = min(width, 360000)
    lat_min = max(0, latitude + 90000 - int(lat_span / 2))
    lat_max = min(lat_min + lat_span, 180000)
    shift = longitude + 180000
    if shift > 360000:
        shift = longitude - 180000
    lon_min = max(0, shift - int(width / 2))
    lon_max = min(lon_min + width, 359999)
    return lat_min, lat_max, lon_min, lon_max


def decode_request(raw):
    """{"version": 2} or {"version": 1, "bounds": (4 ints), "name": text}."""
    if raw == b"MAP_V2":
        return {"version": 2}
    try:
        text = raw.decode("ascii")
    except UnicodeDecodeError:
        raise MapWireError("a request not in ASCII: %r" % raw)
    if not text.startswith("MAP: 10000 "):
        raise MapWireError("request %r" % text)
    fields = text[len("MAP: 10000 "):].split(" ")
    if len(fields) != 5 or "\n" in text or "\0" in text:
        raise MapWireError("request %r: not four bounds and a name" % text)
    try:
        bounds = tuple(int(f, 10) for f in fields[:4])
    except ValueError:
        raise MapWireError("request %r: a bound not an integer" % text)
    if any(str(b) != f for b, f in zip(bounds, fields)):
        raise MapWireError("request %r: a bound not in its plain form" % text)
    lat_min, lat_max, lon_min, lon_max = bounds
    if not (0 <= lat_min <= lat_max <= 180000 and 0 <= lon_min <= lon_max <= 359999):
        raise MapWireError("request %r: bounds out of order or range" % text)
    return {"version": 1, "bounds": bounds, "name": fields[4]}


def decode_answer(raw):
    """The map's bytes: all before the one NUL that ends the answer."""
    if not raw.endswith(b"\0"):
        raise MapWireError("an answer of %d bytes without its closing NUL" % len(raw))
    if b"\0" in raw[:-1]:
        raise MapWireError("a NUL inside the map at byte %d" % raw.index(b"\0"))
    return raw[:-1]


def decode_thanks(raw):
    if raw != b"THANKS\n\0":
        raise MapWireError("the client's acknowledgement %r" % raw)
    return raw


def read_capture(text):
    """[{"request", "answer", "thanks"}] per connection the server took, each decoded whole."""
    exchanges = []
    for line in text.splitlines():
        what, _, hexed = line.partition(" ")
        raw = bytes.fromhex(hexed)
        if what == "request":
            exchanges.append({"request": decode_request(raw)})
        elif what == "answer":
            exchanges[-1]["answer"] = decode_answer(raw)
        elif what == "thanks":
            exchanges[-1]["thanks"] = decode_thanks(raw)
        else:
            raise MapWireError("capture line %r" % line[:40])
    return exchanges
