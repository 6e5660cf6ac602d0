#!/usr/bin/env python3
"""An example broker for git-credential-korvel and korvel-broker-probe: serves the credentials
kept in a JSON file on the broker's socket, @korvel-broker. Python 3 standard library only.

Usage: file_broker.py CREDENTIALS_FILE [--ready-file FILE]

CREDENTIALS_FILE maps each host, as git names it (with its port where the remote gives one), to
its user name and password:

    {"git.example.com": {"username": "alice", "password": "s3cret"},
     "git.example.com:8443": {"username": "alice", "password": "other"}}

The file must be a regular file that neither its group nor other users can read (chmod 600);
the broker refuses to start otherwise. It reads the file once, at start.

Each connection carries one request, a JSON object on one line:

    {"host":"git.example.com","op":"get","protocol":"https"}
        -> {"error":"","password":"s3cret","username":"alice"}
        -> {"error":"no credentials for git.example.com"}    (a host the file does not name)
    {"now":"...","op":"ping","pid":4242}
        -> {"hosts":2,"status":"ok"}

The reply is one JSON object and a line feed; then the broker closes the connection. Only
clients that run as the broker's own user are served: any other gets an "error" reply. Every
request is logged on standard error, without its password. --ready-file FILE creates FILE once
the socket listens. The broker runs until it is stopped (Ctrl-C or SIGTERM).
"""

import argparse
import json
import os
import socket
import socketserver
import stat
import struct
import sys

BROKER_NAME = b"\0korvel-broker"  # the abstract name, 13 bytes after the zero, nothing after
REQUEST_LIMIT = 65536  # bytes of one request line; git's requests are far smaller
CLIENT_TIME_LIMIT = 10  # seconds a client may take to send its request


def fail(message):
    sys.exit(f"file_broker: {message}")


def log(message):
    print(f"file_broker: {message}", file=sys.stderr, flush=True)


def load_credentials(path):
    """The file's entries, after checking that nobody but its owner can read it."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError as error:
        fail(f"{path}: {error.strerror}")
    with os.fdopen(fd, "rb") as file:
        # The mode of the file opened, not of whatever the name points to a moment later.
        mode = os.fstat(file.fileno()).st_mode
        if not stat.S_ISREG(mode):
            fail(f"{path}: not a regular file")
        if mode & (stat.S_IRGRP | stat.S_IROTH):
            fail(f"refusing {path}: its group or other users can read it "
                 f"(mode {stat.S_IMODE(mode):04o}); make it private with: chmod 600 {path}")
        try:
            entries = json.loads(file.read().decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError) as error:
            fail(f"{path}: not JSON: {error}")
    if not isinstance(entries, dict):
        fail(f"{path}: not a JSON object of hosts")
    for host, entry in entries.items():
        if not isinstance(entry, dict):
            fail(f"{path}: the entry for {host} is not an object")
        for key in ("username", "password"):
            value = entry.get(key, "")
            # The helper refuses a value that would add lines of its own to git's answer.
            if not isinstance(value, str) or "\n" in value or "\0" in value:
                fail(f"{path}: the {key} of {host} is not a text on one line")
    return entries


def read_request(connection):
    """The request line without its line feed, or None when the client sent no whole line. The
    client keeps its end open while it waits, so the line feed, not the end of the stream,
    marks the end of the request."""
    data = b""
    while b"\n" not in data:
        chunk = connection.recv(4096)
        if not chunk or len(data) + len(chunk) > REQUEST_LIMIT:
            return None
        data += chunk
    return data[: data.index(b"\n")]


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        connection = self.request
        connection.settimeout(CLIENT_TIME_LIMIT)
        _pid, uid, _gid = struct.unpack(
            "3i", connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, 12))
        try:
            line = read_request(connection)
            if line is None:
                log(f"client of uid {uid}: no request line")
                return
            reply = self.server.answer(uid, line)
            connection.sendall(json.dumps(reply, sort_keys=True, separators=(",", ":"))
                               .encode() + b"\n")
        except OSError as error:
            log(f"client of uid {uid}: {error}")


class FileBroker(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True

    def __init__(self, entries):
        self.entries = entries
        super().__init__(BROKER_NAME, Handler)

    def answer(self, uid, line):
        # Any local user can connect to an abstract name: only the broker's own user is served.
        if uid != os.geteuid():
            log(f"client of uid {uid}: refused, not the broker's user")
            return {"error": f"refusing a client of uid {uid}"}
        try:
            request = json.loads(line)
        except (UnicodeDecodeError, json.JSONDecodeError):
            log("a request that is not JSON")
            return {"error": "the request is not JSON"}
        op = request.get("op") if isinstance(request, dict) else None
        if op == "ping":
            log(f"ping from pid {request.get('pid')}")
            return {"hosts": len(self.entries), "status": "ok"}
        if op == "get":
            host = request.get("host")
            entry = self.entries.get(host) if isinstance(host, str) else None
            if entry is None:
                log(f"get {host}: no credentials")
                return {"error": f"no credentials for {host}"}
            log(f"get {host}: served")
            return {"error": "", "password": entry.get("password", ""),
                    "username": entry.get("username", "")}
        log(f"unknown operation {op!r}")
        return {"error": f"unknown operation {op}"}


def main():
    parser = argparse.ArgumentParser(description="example broker serving a credentials file")
    parser.add_argument("credentials_file")
    parser.add_argument("--ready-file", default=None)
    args = parser.parse_args()
    entries = load_credentials(args.credentials_file)
    try:
        server = FileBroker(entries)
    except OSError as error:
        fail(f"listening on @korvel-broker: {error.strerror} (is another broker running?)")
    with server:
        if args.ready_file:
            with open(args.ready_file, "w"):
                pass
        log(f"serving {len(entries)} hosts on @korvel-broker")
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
