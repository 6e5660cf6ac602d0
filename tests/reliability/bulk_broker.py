#!/usr/bin/env python3
"""A broker for the reliability tests that answers with a very large reply: it listens on the
broker's abstract socket name, reads one request line, and writes
{"password":"<SIZE bytes>","username":"u"} and a line feed, the password being "0123456789abcdef"
over and over, in pieces of 1 MiB. With --endless it writes a reply that never ends instead:
{"password":" and the password's bytes (string), or [ and 0, over and over (array), until the
client goes. Python 3 standard library only.

Usage: bulk_broker.py (--size BYTES | --endless string|array) --ready-file FILE
"""

import argparse
import socket
import sys

PATTERN = b"0123456789abcdef"
PIECE = 1 << 20


def send_reply(conn, args):
    if args.endless:
        opening, filler = {"string": (b'{"password":"', PATTERN), "array": (b"[", b"0,")}[
            args.endless
        ]
        conn.sendall(opening)
        piece = filler * (PIECE // len(filler))
        while True:
            conn.sendall(piece)
    conn.sendall(b'{"password":"')
    piece = PATTERN * (PIECE // len(PATTERN))
    left = args.size
    while left > 0:
        conn.sendall(piece[: min(left, PIECE)])
        left -= PIECE
    conn.sendall(b'","username":"u"}\n')


def main():
    parser = argparse.ArgumentParser(description="bulk test broker")
    size = parser.add_mutually_exclusive_group(required=True)
    size.add_argument("--size", type=int)
    size.add_argument("--endless", choices=["string", "array"])
    parser.add_argument("--ready-file", required=True)
    args = parser.parse_args()
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(b"\0korvel-broker")
    listener.listen(1)
    with open(args.ready_file, "w"):
        pass
    conn, _ = listener.accept()
    with conn:
        data = b""
        while b"\n" not in data:
            chunk = conn.recv(65536)
            if not chunk:
                return 1
            data += chunk
        try:
            send_reply(conn, args)
        except (BrokenPipeError, ConnectionResetError):
            # A client that gives up on the reply closes its end while the broker writes.
            return 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
