#!/usr/bin/env python3
"""A marine antenna control unit of the SeaTel DAC-97 kind, as the unit's antenna client talks
to it: one TCP connection (telnet: it offers echo on each clear), short commands of a letter
or two without a line feed, most ended by a carriage return; every reply ends at the unit's
prompt ">".

    ESC S           clear: the unit's banner and a prompt
    S               status: "S", a digit, the antenna's state (0 tracking, 1 searching),
                    nine digits, the LNB voltage (0 high, 1 low), a prompt
    q               tuning: "Q<hunt> <noise reference> <network id, hex>"
    m<x>999 CR      a setting's value, "m<nnnn>": h and i the satellite's distance from
                    180 degrees in tenths (/256, %256), j 16 east of it and 0 west,
                    W the polarisation code, u the DVB code rate
    m<x><nnn> CR    sets u (code rate), Q (skew) or W (polarisation): "m<nnnn>"
    c<nnnn> CR      an LNB code (34/35 voltage low/high, 38/39 likewise, 32/33 and 48/49
                    the 22 kHz tone off/on) or else the hunt frequency: "L<nnnn>"
    d<nnnn> CR      the noise reference frequency: "L<nnnn>"
    t<hhhh> CR      the network id; T<nnnn> CR the satellite longitude code (tenths west,
                    0..3599): a bare prompt
    ?@ CR           position: "@<lat ddmm>,N|S,<lon dddmm>,E|W,A|V " CR (V: no fix)
    @               the same in the older form: "N|S<lat/10>E|W<lon/10>"

The antenna searches while its settings change (each set command) and tracks once it has
been asked its last setting (u) or given its satellite (T).

Prints "listening <port>", "connected", "closed", "did <word>" and each command as it
came ("clear" for ESC S, the rest without the carriage return), or "unknown <text>".
Standard input: see controller_base.py.

usage: seatel_controller.py [--address A] [--port N] [--start LAT LON] [--step DLAT DLON]
"""
import controller_base

IAC, WILL, ECHO = 255, 251, 1
LNB_CODES = {34, 35, 38, 39, 32, 33, 48, 49}


def degrees_minutes(value):
    """Degrees as whole degrees and minutes, ddmm (minutes truncated)."""
    degrees = int(abs(value))
    minutes = int((abs(value) - degrees) * 60)
    return degrees * 100 + minutes


class Dac97(controller_base.Controller):
    def __init__(self, start, step):
        super().__init__(start, step)
        self.settings = {"hunt": 1000, "noise": 1000, "nid": 0, "longitude": 0, "pol": 0,
                         "fec": 0, "skew": 0, "voltage_high": False, "tone": False}
        self.tracking = False
        self.pending = b""
        self.escape = False

    def status(self):
        state = "0" if self.tracking and not self.blocked else "1"
        volt = "0" if self.settings["voltage_high"] else "1"
        return "S0" + state + "0" * 9 + volt + "\r\n>"

    def distance(self):
        code = self.settings["longitude"]
        return code if code <= 1800 else 3600 - code

    def setting(self, letter):
        s = self.settings
        return {"h": self.distance() // 256, "i": self.distance() % 256,
                "j": 16 if s["longitude"] <= 1800 else 0, "W": s["pol"],
                "u": s["fec"], "Q": s["skew"]}.get(letter)

    def position(self, dac97):
        lat, lon = super().position()
        flag = "A" if self.fix else "V"
        ns, ew = ("S" if lat < 0 else "N"), ("W" if lon < 0 else "E")
        if dac97:
            return "%s%04d%s%04d\r\n>" % (ns, degrees_minutes(lat) // 10, ew,
                                          degrees_minutes(lon) // 10)
        return "@%d,%s,%d,%s,%s \r\n>" % (degrees_minutes(lat), ns, degrees_minutes(lon), ew,
                                          flag)

    def command(self, text):
        """The reply to one complete command (without its carriage return), or None."""
        s = self.settings
        self.say(text)
        if text == "clear":
            return "\r\n" + bytes([IAC, WILL, ECHO]).decode("latin-1") + \
                "SeaTel DAC-97 Antenna Control Unit\r\n>"
        if text == "S":
            return self.status()
        if text == "q":
            return "Q%04d %04d %04x\r\n>" % (s["hunt"], s["noise"], s["nid"])
        if text == "?@":
            return self.position(False)
        if text == "@":
            return self.position(True)
        letter, rest = text[:1], text[1:]
        try:
            value = int(rest[1:] if letter == "m" else rest, 16 if letter == "t" else 10)
        except ValueError:
            value = None
        if letter == "m" and len(rest) >= 1 and value is not None:
            name = rest[0]
            if rest[1:] == "999":
                got = self.setting(name)
                if name == "u":
                    self.tracking = True  # asked its last setting: aligned on what it has
                return None if got is None else "m%04d\r\n>" % got
            key = {"u": "fec", "Q": "skew", "W": "pol"}.get(name)
            if key is None:
                return "?\r\n>"
            s[key] = value
            self.tracking = False
            return "m%04d\r\n>" % value
        if letter in "cd" and value is not None:
            if letter == "c" and value in LNB_CODES:
                if value in (34, 35, 38, 39):
                    s["voltage_high"] = value in (35, 39)
                else:
                    s["tone"] = value in (33, 49)
            else:
                s["hunt" if letter == "c" else "noise"] = value
            self.tracking = False
            return "L%04d\r\n>" % value
        if letter in "tT" and value is not None:
            s["nid" if letter == "t" else "longitude"] = value
            self.tracking = letter == "T"  # its satellite given: it acquires
            return "\r\n>"
        self.say("unknown " + text[:80])
        return "?\r\n>"

    def serve_bytes(self, conn, data):
        for byte in data:
            reply = None
            if self.escape:
                self.escape = False
                if byte == ord("S"):
                    reply = self.command("clear")
            elif byte == 0x1B:
                self.escape = True
            elif self.pending:
                if byte == ord("\r"):
                    text, self.pending = self.pending.decode("latin-1"), b""
                    reply = self.command(text)
                else:
                    self.pending += bytes([byte])
            elif byte in b"Sq@":
                reply = self.command(chr(byte))
            elif byte in b"mcdtT?":
                self.pending = bytes([byte])
            elif byte not in b"\r\n":
                reply = self.command(chr(byte))
            if reply is not None:
                self.send(conn, reply)


if __name__ == "__main__":
    controller_base.main(lambda start, step, args: Dac97(start, step), 6001, __doc__)
