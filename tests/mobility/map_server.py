#!/usr/bin/env python3
"""A map server for one request: listens on 127.0.0.1:PORT, records the request it reads
in REQUEST_FILE, sends the map of MAP_FILE ended by a NUL, reads the client's thanks and
closes. Started by the mobility tests inside the board's namespace. With --repeat it serves
every request that comes (a remote that restarts asks again), each recorded in turn.

usage: map_server.py PORT MAP_FILE REQUEST_FILE [--repeat]
"""

import socket
import sys


def serve(conn, text, request_file):
    conn.settimeout(10)
    request = b""
    while request.count(b" ") < 6:  # "MAP: 10000 a b c d " (no map name)
        chunk = conn.recv(256)
        if not chunk:
            break
        request += chunk
    with open(request_file, "wb") as f:
        f.write(request)
    conn.sendall(text + b"\0")
    thanks = b""
    while len(thanks) < 8:
        chunk = conn.recv(64)
        if not chunk:
            break
        thanks += chunk
    conn.close()


def main():
    port, map_file, request_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    with open(map_file, "rb") as f:
        text = f.read()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    print("listening", flush=True)
    while True:
        conn, _ = listener.accept()
        try:
            serve(conn, text, request_file)
        except OSError:  # a client that went away (its program restarted)
            conn.close()
        if "--repeat" not in sys.argv[4:]:
            break
    listener.close()


if __name__ == "__main__":
    main()
