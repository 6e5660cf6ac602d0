#!/usr/bin/env python3
"""A broker for the reliability tests that answers with a very large reply: it listens on the
broker's abstract socket name, reads one request line, and writes
{"password":"<SIZE bytes>","username":"u"} and a line feed, the password being "0123456789abcdef"
over and over, in pieces of 1 MiB. Python 3 standard library only.

Usage: bulk_broker.py --size BYTES --ready-file FILE
"""

import argparse
import socket
import sys

PATTERN = b"0123456789abcdef"
PIECE = 1 << 20


def main():
    parser = argparse.ArgumentParser(description="bulk test broker")
    parser.add_argument("--size", type=int, required=True)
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
        conn.sendall(b'{"password":"')
        piece = PATTERN * (PIECE // len(PATTERN))
        left = args.size
        while left > 0:
            conn.sendall(piece[: min(left, PIECE)])
            left -= PIECE
        conn.sendall(b'","username":"u"}\n')
    return 0


if __name__ == "__main__":
    sys.exit(main())
