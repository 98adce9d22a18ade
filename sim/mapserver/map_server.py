#!/usr/bin/env python3
"""The beam map server of the hub's network: answers every map request on ADDRESS:PORT
(TCP) with the map of MAP_FILE, as the unit's map client asks for it ([MAPSERVER_N]
hostname and port): it reads the request ("MAP: 10000 latMin latMax lonMin lonMax " or
"MAP_V2 ..."), sends the map followed by a NUL, reads the client's thanks and closes. Each
connection is served on its own, so a client that went away mid-map (its program restarted)
holds up no other.

Prints "listening ADDRESS PORT" once it listens, then for each request "request FROM TEXT"
(the request's text as read) and "served FROM N bytes" once the map is sent and thanked for
("cut FROM N bytes" when the client went before the thanks).

usage: map_server.py MAP_FILE [--address A] [--port N]
  --address  the address to listen on (0.0.0.0, the default: every address of the namespace)
  --port     the port (5150, the default)
"""
import argparse
import socket
import sys
import threading

# The request's fields: "MAP:" and five numbers, each followed by a space (the last field,
# an empty map name, ends the request); "MAP_V2" with the same fields.
REQUEST_SPACES = 6
TIMEOUT_SECONDS = 30

lock = threading.Lock()


def say(line):
    with lock:
        print(line, flush=True)


def serve(conn, peer, text):
    sent = 0
    try:
        conn.settimeout(TIMEOUT_SECONDS)
        request = b""
        while request.count(b" ") < REQUEST_SPACES:
            chunk = conn.recv(256)
            if not chunk:
                break
            request += chunk
        say("request %s %s" % (peer, request.decode("latin-1").strip()))
        conn.sendall(text + b"\0")
        sent = len(text)
        thanks = b""
        while b"\0" not in thanks and len(thanks) < 64:
            chunk = conn.recv(64)
            if not chunk:
                break
            thanks += chunk
        say("%s %s %d bytes" % ("served" if thanks.startswith(b"THANKS") else "cut", peer, sent))
    except OSError:
        say("cut %s %d bytes" % (peer, sent))
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("map_file")
    parser.add_argument("--address", default="0.0.0.0")
    parser.add_argument("--port", type=int, default=5150)
    args = parser.parse_args()
    with open(args.map_file, "rb") as f:
        text = f.read()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.address, args.port))
    listener.listen(4)
    say("listening %s %d" % listener.getsockname())
    while True:
        conn, (host, port) = listener.accept()
        threading.Thread(target=serve, args=(conn, "%s:%d" % (host, port), text),
                         daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
