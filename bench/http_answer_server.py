#!/usr/bin/env python3
"""A local HTTP/1.1 server for the init-request benchmark: answers every request with 200 and
the body "ok" (16 MiB of letters for the path /large), keeping connections alive. For
/large-held it sends the 16 MiB answer but its last byte, then waits for a line on its standard
input before the last byte goes, so that the client's memory can be read while it holds all the
rest. Prints its port and a line feed once listening, then serves until it is killed.

Usage: http_answer_server.py
"""

import http.server
import sys


LARGE_BODY = b"x" * (16 << 20)


class Answer(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The head and the body leave in one segment, with no wait for the client's
    # acknowledgement in between.
    wbufsize = -1
    disable_nagle_algorithm = True

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        held = self.path == "/large-held"
        body = LARGE_BODY if self.path in ("/large", "/large-held") else b"ok"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if held:
            self.wfile.write(body[:-1])
            self.wfile.flush()
            sys.stdin.buffer.readline()
            body = body[-1:]
        self.wfile.write(body)

    do_GET = do_POST = do_PUT = do_HEAD = answer

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Answer)
    sys.stdout.write(f"{server.server_address[1]}\n")
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
