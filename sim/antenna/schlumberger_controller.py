#!/usr/bin/env python3
"""A marine antenna controller of the Schlumberger Spacetrack 4000 kind, as the unit's antenna
client talks to it: a menu terminal over telnet (it offers echo and suppress-go-ahead on each
connection), one line per command, each ended by a carriage return and a line feed.

    \\M9                the login screen, ending "Log in :"
    <service login>    the main menu ("Spacetrack 4000 ..."), ending "> "; any other text
                       is refused and the login screen drawn again
    \\M1111 \\M231 \\M2341 \\M41
                       open a menu item (hunt frequency, auto tracking, polarisation angle,
                       satellite longitude): its value after "Current value is " (or
                       "Currently " and enabled/disabled), ending "> "
    1<value>           (an item open) the new value; the item drawn again with it
    1                  (an item open) the item drawn again
    \\M62               saves the settings: "... Imbalance ..." and a prompt
    \\M66               the status screen: the antenna's state drawn at row 3, column 16
                       ("Track" or "Search"), up to the cursor move to row 4, column 16;
                       the line is drawn again every half second while the screen is shown
    \\M17               the position screen: "System Time - hh:mm:ss <weekday> <Month> dd
                       yyyy", "Vessel LNG - <degrees> E|W", "Vessel LAT - <degrees> N|S",
                       a prompt (without a fix: "---" for both)

The antenna searches until its four items have been shown after a login (the client walks
them and sets what differs), then tracks.

Prints "listening <port>", "connected", "closed", "did <word>" and one line per command:
"login screen", "login", "login refused", "open <item>", "set <item> <value>",
"show <item>", "save", "status", "position", "unknown <text>". Standard input: see controller_base.py.

usage: schlumberger_controller.py [--address A] [--port N] [--start LAT LON]
                                  [--step DLAT DLON] [--login TEXT]
"""
import time

import controller_base

IAC, WILL, ECHO, SGA = 255, 251, 1, 3
STATUS_AT, STATUS_END = "\033[03;16H", "\033[04;16H"
ITEMS = {  # code: (title, yes/no)
    "1111": ("Hunt Frequency (MHz)", False),
    "231": ("Auto Tracking", True),
    "2341": ("Polarisation Angle (deg)", False),
    "41": ("Satellite Longitude (deg)", False),
}
MONTHS = ("January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December")
WEEKDAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")


class Spacetrack(controller_base.Controller):
    def __init__(self, start, step, login):
        super().__init__(start, step)
        self.login = login
        self.values = {"1111": "1000.000", "231": "disabled", "2341": "0.000", "41": "0.000"}
        self.tracking = False
        self.session_reset()

    def session_reset(self):
        self.pending = b""
        self.logged_in = False
        self.item = None
        self.shown = set()  # the items shown since the login
        self.screen = None  # "status" while the status screen is shown

    def greet(self, conn):
        self.session_reset()
        self.send(conn, bytes([IAC, WILL, ECHO, IAC, WILL, SGA]))

    def status_line(self):
        word = "Track   " if self.tracking and not self.blocked else "Search  "
        return STATUS_AT + word + STATUS_END

    def tick(self, conn):
        if self.screen == "status":
            self.send(conn, self.status_line())

    def show(self):
        title, yes_no = ITEMS[self.item]
        if yes_no:
            return "\r\n%s\r\nCurrently %s\r\nChange (Y/N) > " % (title, self.values[self.item])
        return "\r\n%s\r\nCurrent value is %s\r\nNew value > " % (title, self.values[self.item])

    def position_screen(self):
        now = time.gmtime()
        head = "System Time - %02d:%02d:%02d %s %s %02d %04d\r\n" % (
            now.tm_hour, now.tm_min, now.tm_sec, WEEKDAYS[now.tm_wday], MONTHS[now.tm_mon - 1],
            now.tm_mday, now.tm_year)
        if not self.fix:
            return head + " Vessel LNG - ---\r\n Vessel LAT - ---\r\n> "
        lat, lon = self.position()
        return head + " Vessel LNG - %.6f %s\r\n Vessel LAT - %.6f %s\r\n> " % (
            abs(lon), "W" if lon < 0 else "E", abs(lat), "S" if lat < 0 else "N")

    def command(self, text):
        """The screen text for one command line, or None."""
        if text == "\\M9":
            self.say("login screen")
            self.logged_in, self.item, self.screen = False, None, None
            self.shown = set()
            return "\033[2J\033[01;01HSpacetrack 4000\r\nLog in :"
        if not self.logged_in:
            if text == self.login:
                self.say("login")
                self.logged_in = True
                return "\r\nSpacetrack 4000 Main Menu\r\n1 Setup 2 Config 4 Satellite 6 Status\r\n> "
            self.say("login refused")
            return "\r\nLogin incorrect\r\nLog in :"
        if text.startswith("\\M"):
            code = text[2:]
            self.screen = None
            if code in ITEMS:
                self.say("open " + code)
                self.item = code
                self.shown.add(code)
                return self.show()
            self.item = None
            if code == "62":
                self.say("save")
                return "\r\nSettings saved. Imbalance 0.02\r\n> "
            if code == "66":
                self.say("status")
                if self.shown == set(ITEMS):
                    self.tracking = True  # aligned on the settings just walked
                self.screen = "status"
                return "\033[2J\033[01;01HSpacetrack 4000 Status\033[03;01HAntenna:" + \
                    self.status_line()
            if code == "17":
                self.say("position")
                return "\033[2J\033[01;01H" + self.position_screen()
            self.say("unknown " + text[:80])
            return "\r\n?\r\n> "
        if self.item and text[:1] == "1":
            if len(text) == 1:
                self.say("show " + self.item)
                return self.show()
            value = text[1:]
            self.say("set %s %s" % (self.item, value))
            if ITEMS[self.item][1]:
                self.values[self.item] = "enabled" if value[:1] == "Y" else "disabled"
            else:
                try:
                    self.values[self.item] = "%.3f" % float(value)
                except ValueError:
                    pass
            self.tracking = False  # a setting changed: the antenna searches again
            return self.show()
        self.say("unknown " + text[:80])
        return "\r\n?\r\n> "

    def serve_bytes(self, conn, data):
        self.pending += data
        while b"\r\n" in self.pending:
            raw, self.pending = self.pending.split(b"\r\n", 1)
            reply = self.command(raw.decode("latin-1"))
            if reply is not None:
                self.send(conn, reply)


if __name__ == "__main__":
    controller_base.main(lambda start, step, args: Spacetrack(start, step, args.login), 23,
                         __doc__)
