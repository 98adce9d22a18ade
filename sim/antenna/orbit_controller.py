#!/usr/bin/env python3
"""A marine antenna controller of the Orbit-Marine AL-7104 kind, as the unit's antenna client
talks to it: one TCP connection, commands "$0A...$" each ending in a line feed, replies
"$A" + one character + comma-separated fields + a line feed. The unit's client connects to it
as [ANTENNA] addr and port say.

    status query     "$0Aw/md/xrc/ird/<256|384>,r/od(imus(st,ti),mode,sms/all)$"
                     -> "$A0lock,0,<mode>,<status bits>"  (its inertial unit aligned)
    satellite query  "$0Ar(os(satset/lon,polcmd),ms/rcv(freq,lnbv))$"
                     -> "$A0<longitude>,<polcmd>,<frequency>,<lnb>"
    satellite set    "$0Aw/md/xrc/ird/256,w(os(satset/lon/L,polcmd/P),ms(rcv(freq/F,lnbv/B),
                     algn/pol/S),od/mode/acqs)$" -> "$A0ok"; the antenna then acquires
    position query   "$0Ar(od/shipc(lat,lon),md/gps(year,mon,day,hour,min,sec))$"
                     -> "$A0<lat>,<lon>,<year>,<month>,<day>,<hour>,<minute>,<second>"

The antenna tracks ("stept") once its settings have been set or already match what it was
asked about; before that it searches ("search"), which the client takes as blocked.

Prints "listening <port>", then a line for each connection ("connected", "closed") and each
command it is given ("status 256", "satquery", "satset lon=... pol=... freq=... lnb=...
skew=...", "position", "unknown <text>"). Lines on its standard input change what it does:

    silent     read commands and answer none
    answer     answer again
    garbage    answer every command with bytes no controller sends
    blocked    report an antenna error while tracking (status bit 33)
    clear      no antenna error
    drop       close the connection

The ship's position follows a straight track: --start LAT LON, moving --step DLAT DLON a
second from when the model starts (sim/antenna's track, as tests/mobility/track.py lays it).

usage: orbit_controller.py [--address A] [--port N] [--start LAT LON] [--step DLAT DLON]
"""
import argparse
import re
import socket
import sys
import threading
import time

STATUS = re.compile(r"^\$0Aw/md/xrc/ird/(\d+),r/od\(imus\(st,ti\),mode,sms/all\)\$$")
SATQUERY = "$0Ar(os(satset/lon,polcmd),ms/rcv(freq,lnbv))$"
SATSET = re.compile(r"^\$0Aw/md/xrc/ird/256,w\(os\(satset/lon/([-0-9.]+),polcmd/(\w+)\),"
                    r"ms\(rcv\(freq/([-0-9.]+),lnbv/(\w+)\),algn/pol/([^)]*)\),od/mode/acqs\)\$$")
POSITION = "$0Ar(od/shipc(lat,lon),md/gps(year,mon,day,hour,min,sec))$"
# Bit 33 of the status bits: the ninth hexadecimal digit's bit 1.
ERROR_BITS = "000000002"
GARBAGE = b"\x00\xff#A,,,\x07\xfe\r\n"


class Controller:
    def __init__(self, start, step):
        self.lock = threading.Lock()
        self.mode = "answer"
        self.error = False
        self.settings = {"lon": 0.0, "pol": "hl", "freq": 0.0, "lnb": "1300"}
        self.tracking = False
        self.start, self.step, self.t0 = start, step, time.monotonic()
        self.conn = None

    def say(self, line):
        with self.lock:
            print(line, flush=True)

    def position(self):
        t = time.monotonic() - self.t0
        return self.start[0] + self.step[0] * t, self.start[1] + self.step[1] * t

    def answer(self, line):
        """The reply to one command line (without its line feed), or None."""
        m = STATUS.match(line)
        if m:
            self.say("status " + m.group(1))
            imu = "lock"  # the controller's inertial unit is aligned from the start
            mode = "stept" if self.tracking else "search"
            return "$A0%s,0,%s,%s" % (imu, mode, ERROR_BITS if self.error else "0")
        if line == SATQUERY:
            self.say("satquery")
            s = self.settings
            # Asked about its settings, the antenna is aligned on what it has (the client
            # writes them when they are not what it wants).
            self.tracking = True
            return "$A0%.3f,%s,%.3f,%s" % (s["lon"], s["pol"], s["freq"], s["lnb"])
        m = SATSET.match(line)
        if m:
            self.settings = {"lon": float(m.group(1)), "pol": m.group(2),
                             "freq": float(m.group(3)), "lnb": m.group(4)}
            self.say("satset lon=%s pol=%s freq=%s lnb=%s skew=%s" % m.groups())
            self.tracking = True
            return "$A0ok"
        if line == POSITION:
            self.say("position")
            lat, lon = self.position()
            now = time.gmtime()
            return "$A0%.6f,%.6f,%d,%d,%d,%d,%d,%d" % (lat, lon, now.tm_year, now.tm_mon,
                                                       now.tm_mday, now.tm_hour, now.tm_min,
                                                       now.tm_sec)
        self.say("unknown " + line[:80])
        return None

    def serve(self, conn):
        self.say("connected")
        self.conn = conn
        data = b""
        try:
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data += chunk
                while b"\n" in data:
                    raw, data = data.split(b"\n", 1)
                    reply = self.answer(raw.decode("latin-1"))
                    if self.mode == "silent" or reply is None:
                        continue
                    if self.mode == "garbage":
                        conn.sendall(GARBAGE)
                    else:
                        conn.sendall(reply.encode() + b"\n")
        except OSError:
            pass
        finally:
            self.conn = None
            conn.close()
            self.say("closed")

    def control(self):
        for line in sys.stdin:
            word = line.strip()
            if word in ("silent", "answer", "garbage"):
                self.mode = word
            elif word == "blocked":
                self.error = True
            elif word == "clear":
                self.error = False
            elif word == "drop" and self.conn:
                try:
                    self.conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            else:
                continue
            self.say("did " + word)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=6001)
    parser.add_argument("--start", type=float, nargs=2, default=(10.0, 0.0))
    parser.add_argument("--step", type=float, nargs=2, default=(0.0, 0.001))
    args = parser.parse_args()
    controller = Controller(args.start, args.step)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((args.address, args.port))
    server.listen(2)
    controller.say("listening %d" % server.getsockname()[1])
    threading.Thread(target=controller.control, daemon=True).start()
    while True:
        conn, _ = server.accept()
        threading.Thread(target=controller.serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
