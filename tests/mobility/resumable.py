#!/usr/bin/env python3
"""A TCP transfer that survives a broken path by resuming at the application level.

  resumable.py serve PORT SIZE      sends SIZE bytes of a fixed pseudo-random stream to
                                    each client from the offset it asks for (8 bytes,
                                    big-endian) and closes; prints "sha256 HEX" of
                                    the stream, then "listening"
  resumable.py fetch HOST PORT SIZE STALL
                                    fetches the stream, asking again from what it has
                                    whenever the connection fails or nothing comes for STALL
                                    seconds; prints "attempt N at OFFSET" for each
                                    connection, then "sha256 HEX" of what it received

Started by the mobility tests in the hub's and the LAN's namespaces.
"""
import hashlib
import random
import socket
import struct
import sys
import threading
import time


def stream(size):
    return random.Random(81).randbytes(size)


def serve(port, size):
    data = stream(size)
    print("sha256 %s" % hashlib.sha256(data).hexdigest(), flush=True)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("0.0.0.0", port))
    listener.listen(4)
    print("listening", flush=True)

    def one(conn):
        try:
            conn.settimeout(60)
            asked = b""
            while len(asked) < 8:
                chunk = conn.recv(8 - len(asked))
                if not chunk:
                    return
                asked += chunk
            offset = min(struct.unpack(">Q", asked)[0], size)
            conn.sendall(data[offset:])
        except OSError:
            pass
        finally:
            conn.close()

    while True:
        conn, _ = listener.accept()
        threading.Thread(target=one, args=(conn,), daemon=True).start()


def fetch(host, port, size, stall):
    received = bytearray()
    attempt = 0
    while len(received) < size:
        attempt += 1
        print("attempt %d at %d" % (attempt, len(received)), flush=True)
        try:
            conn = socket.create_connection((host, port), timeout=stall)
            conn.sendall(struct.pack(">Q", len(received)))
            while len(received) < size:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                received += chunk
            conn.close()
        except OSError:
            time.sleep(0.5)
    print("sha256 %s" % hashlib.sha256(bytes(received[:size])).hexdigest(), flush=True)


def main():
    if sys.argv[1:2] == ["serve"] and len(sys.argv) == 4:
        serve(int(sys.argv[2]), int(sys.argv[3]))
    elif sys.argv[1:2] == ["fetch"] and len(sys.argv) == 6:
        fetch(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
