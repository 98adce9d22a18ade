#!/usr/bin/env python3
"""A map server for one request: listens on 127.0.0.1:PORT, records the request it reads
in REQUEST_FILE, sends the map of MAP_FILE ended by a NUL, reads the client's thanks and
closes. Started by the mobility tests inside the board's namespace. With --repeat it serves
every request that comes (a remote that restarts asks again), each recorded in turn.

With --control (and --repeat) lines on its standard input choose what the next requests get:
"serve FILE" the map of FILE, "serve FILE@N" only its first N bytes, after which it closes
without the NUL (a map cut short); each answered with "serving FILE[@N]". After each request
it prints "served FILE[@N]".

With --capture FILE it appends to FILE what crossed on each connection, one line each:
"request HEX", "answer HEX" (all it sent) and "thanks HEX" (all it read after the map).

usage: map_server.py PORT MAP_FILE REQUEST_FILE [--repeat] [--control] [--capture FILE]
"""

import socket
import sys
import threading

CAPTURE = sys.argv[sys.argv.index("--capture") + 1] if "--capture" in sys.argv[4:] else None


def capture(what, data):
    if CAPTURE:
        with open(CAPTURE, "a") as f:
            f.write("%s %s\n" % (what, data.hex()))


def serve(conn, text, request_file, cut=None):
    conn.settimeout(10)
    request = b""
    while request.count(b" ") < 6:  # "MAP: 10000 a b c d " (no map name)
        chunk = conn.recv(256)
        if not chunk:
            break
        request += chunk
    with open(request_file, "wb") as f:
        f.write(request)
    capture("request", request)
    if cut is not None:
        capture("answer", text[:cut])
        conn.sendall(text[:cut])
        conn.close()
        return
    capture("answer", text + b"\0")
    conn.sendall(text + b"\0")
    thanks = b""
    while len(thanks) < 8:
        chunk = conn.recv(64)
        if not chunk:
            break
        thanks += chunk
    capture("thanks", thanks)
    conn.close()


class Choice:
    """The map the next requests get: (name as given, text, bytes before the cut or None)."""

    def __init__(self, spec):
        self.lock = threading.Lock()
        self.set(spec)

    def set(self, spec):
        path, _, cut = spec.partition("@")
        with open(path, "rb") as f:
            text = f.read()
        with self.lock:
            self.current = (spec, text, int(cut) if cut else None)

    def get(self):
        with self.lock:
            return self.current

    def control(self):
        for line in sys.stdin:
            words = line.split()
            if len(words) == 2 and words[0] == "serve":
                self.set(words[1])
                print("serving " + words[1], flush=True)


def main():
    port, map_file, request_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    choice = Choice(map_file)
    if "--control" in sys.argv[4:]:
        threading.Thread(target=choice.control, daemon=True).start()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    print("listening", flush=True)
    while True:
        conn, _ = listener.accept()
        spec, text, cut = choice.get()
        try:
            serve(conn, text, request_file, cut)
        except OSError:  # a client that went away (its program restarted)
            conn.close()
        print("served " + spec, flush=True)
        if "--repeat" not in sys.argv[4:]:
            break
    listener.close()


if __name__ == "__main__":
    main()
