#!/usr/bin/env python3
"""A vessel's GPS receiver on the board's serial line: NMEA 0183 RMC and GGA sentences once a
second, along a straight track, written to the pseudo-terminal's peer end (BOARD/var/sim/
ttyS1-peer, tools/run-board's serial line) or sent as datagrams to the unit's GPS socket.

As a module: Track (the position at a time and its sentences) and Replay (a thread that writes
them; write() puts any other line on the same line in between). As a program:

usage: track.py PEER [--start LAT LON] [--step DLAT DLON] [--rate HZ]
  PEER: a tty (written as a file) or a socket path (ending in gps_link, datagrams)
"""
import argparse
import os
import socket
import threading
import time


def checksum(body):
    value = 0
    for c in body.encode():
        value ^= c
    return value


def sentence(body):
    return "$%s*%02X\r\n" % (body, checksum(body))


def nmea_coordinate(value, degree_digits):
    """Degrees as NMEA's degrees x 100 + minutes, with its hemisphere letter index."""
    whole = int(abs(value))
    minutes = (abs(value) - whole) * 60
    return "%0*d%07.4f" % (degree_digits, whole, minutes)


class Track:
    def __init__(self, start=(10.0, 0.0), step=(0.0, 0.001)):
        self.start, self.step = start, step

    def at(self, seconds):
        return (self.start[0] + self.step[0] * seconds, self.start[1] + self.step[1] * seconds)

    def sentences(self, seconds):
        lat, lon = self.at(seconds)
        stamp = time.strftime("%H%M%S", time.gmtime())
        day = time.strftime("%d%m%y", time.gmtime())
        la = nmea_coordinate(lat, 2) + "," + ("N" if lat >= 0 else "S")
        lo = nmea_coordinate(lon, 3) + "," + ("E" if lon >= 0 else "W")
        return [sentence("GPRMC,%s.00,A,%s,%s,012.0,090.0,%s,,,A" % (stamp, la, lo, day)),
                sentence("GPGGA,%s.00,%s,%s,1,08,0.9,5.0,M,40.0,M,," % (stamp, la, lo))]


class Replay(threading.Thread):
    """Writes the track's sentences to peer at rate a second until stop()."""

    def __init__(self, peer, track, rate=1.0):
        super().__init__(daemon=True)
        self.peer, self.track, self.rate = peer, track, rate
        self.stopped = threading.Event()
        self.lock = threading.Lock()
        self.sent = 0
        self.t0 = time.monotonic()
        if peer.endswith("gps_link"):
            self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            self.fd = None
        else:
            self.sock = None
            self.fd = os.open(peer, os.O_WRONLY | os.O_NOCTTY)

    def write(self, line):
        data = line.encode("latin-1") if isinstance(line, str) else line
        with self.lock:
            try:
                if self.sock:
                    self.sock.sendto(data, self.peer)
                else:
                    os.write(self.fd, data)
            except OSError:
                pass  # the unit's socket is not bound yet

    def position(self):
        return self.track.at(time.monotonic() - self.t0)

    def run(self):
        while not self.stopped.is_set():
            for line in self.track.sentences(time.monotonic() - self.t0):
                self.write(line)
            self.sent += 1
            self.stopped.wait(1.0 / self.rate)

    def stop(self):
        self.stopped.set()
        self.join(5)
        if self.fd is not None:
            os.close(self.fd)
        if self.sock:
            self.sock.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("peer")
    parser.add_argument("--start", type=float, nargs=2, default=(10.0, 0.0))
    parser.add_argument("--step", type=float, nargs=2, default=(0.0, 0.001))
    parser.add_argument("--rate", type=float, default=1.0)
    args = parser.parse_args()
    replay = Replay(args.peer, Track(tuple(args.start), tuple(args.step)), args.rate)
    replay.start()
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        replay.stop()


if __name__ == "__main__":
    main()
