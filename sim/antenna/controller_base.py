"""What the antenna controller models of sim/antenna share: the TCP server the unit's antenna
client connects to, the ship's track, the lines the model prints for the test, and the words
on its standard input that change what it does.

A model subclasses Controller and gives serve_bytes(conn, data), called with each chunk it
receives (under the model's lock), and optionally greet(conn) (on each connection) and
tick(conn) (every TICK seconds while a connection is open).

Words on standard input, each answered with "did <word>" once in effect:

    silent     read commands and answer none (and draw nothing)
    answer     answer again
    blocked    report that the antenna does not track
    clear      report that it tracks again
    nofix      the controller's GPS has no fix
    fix        it has one again
    drop       close the connection
"""
import argparse
import socket
import sys
import threading
import time

WORDS = ("silent", "answer", "blocked", "clear", "nofix", "fix", "drop")


class Controller:
    TICK = 0.5

    def __init__(self, start, step):
        self.lock = threading.RLock()
        self.silent = False
        self.blocked = False
        self.fix = True
        self.start, self.step, self.t0 = start, step, time.monotonic()
        self.conn = None

    def say(self, line):
        with self.lock:
            print(line, flush=True)

    def position(self):
        """The ship's position now, (latitude, longitude) in signed degrees."""
        t = time.monotonic() - self.t0
        return self.start[0] + self.step[0] * t, self.start[1] + self.step[1] * t

    def send(self, conn, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        if not self.silent:
            conn.sendall(data)

    def greet(self, conn):
        pass

    def tick(self, conn):
        pass

    def serve_bytes(self, conn, data):
        raise NotImplementedError

    def serve(self, conn):
        self.say("connected")
        self.conn = conn
        stop = threading.Event()

        def ticker():
            while not stop.wait(self.TICK):
                try:
                    with self.lock:
                        self.tick(conn)
                except OSError:
                    return
        threading.Thread(target=ticker, daemon=True).start()
        try:
            with self.lock:
                self.greet(conn)
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                with self.lock:
                    self.serve_bytes(conn, chunk)
        except OSError:
            pass
        finally:
            stop.set()
            if self.conn is conn:
                self.conn = None
            conn.close()
            self.say("closed")

    def control(self):
        for line in sys.stdin:
            word = line.strip()
            if word not in WORDS:
                continue
            with self.lock:
                if word in ("silent", "answer"):
                    self.silent = word == "silent"
                elif word in ("blocked", "clear"):
                    self.blocked = word == "blocked"
                elif word in ("nofix", "fix"):
                    self.fix = word == "fix"
                elif word == "drop" and self.conn:
                    try:
                        self.conn.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass
            self.say("did " + word)


def main(make, default_port, doc):
    """Parses the common command line, makes the model with make(start, step, args) and
    serves connections one after another, each on a thread of its own."""
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=default_port)
    parser.add_argument("--start", type=float, nargs=2, default=(10.0, 0.0))
    parser.add_argument("--step", type=float, nargs=2, default=(0.0, 0.001))
    parser.add_argument("--login", default="HARBOUR TRIMS")
    args = parser.parse_args()
    controller = make(tuple(args.start), tuple(args.step), args)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((args.address, args.port))
    server.listen(2)
    controller.say("listening %d" % server.getsockname()[1])
    threading.Thread(target=controller.control, daemon=True).start()
    while True:
        conn, _ = server.accept()
        threading.Thread(target=controller.serve, args=(conn,), daemon=True).start()
