#!/usr/bin/env python3
"""A local HTTP endpoint for toolprime's init request in the demo.

Listens on 127.0.0.1 at a free port, writes the port to the file named by its one argument, and
answers every request with 200 and a short JSON body naming the method and path it received.
"""
import http.server
import json
import socketserver
import sys


class LocalServer(http.server.HTTPServer):
    """HTTPServer without the lookup of its address's host name when it binds, which, where
    /etc/hosts does not name 127.0.0.1 (a minimal system has no such file), would ask the
    configured DNS resolver."""

    def server_bind(self):
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]


class Handler(http.server.BaseHTTPRequestHandler):
    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace")
        reply = json.dumps({"status": "warmed up", "method": self.command, "path": self.path,
                            "received": body}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    do_GET = do_POST = do_PUT = handle_any

    def log_message(self, *args):
        pass


def main():
    server = LocalServer(("127.0.0.1", 0), Handler)
    with open(sys.argv[1], "w") as port_file:
        port_file.write(str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()
