#!/usr/bin/env python3
"""A scripted MCP client session through toolprime, for the quick start.

Usage: demo_client.py TOOLPRIME_ARGS...   (the whole toolprime command line)

Starts the command, sends each request of a short session in turn, waits for its answer and
prints both; toolprime's log lines appear on standard error as they happen.
"""
import json
import subprocess
import sys
import time

SESSION = [
    {"jsonrpc": "2.0", "id": 1, "method": "initialize",
     "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                "clientInfo": {"name": "demo-client", "version": "1.0.0"}}},
    {"jsonrpc": "2.0", "method": "notifications/initialized"},
    {"jsonrpc": "2.0", "id": 2, "method": "tools/list"},
    {"jsonrpc": "2.0", "id": 3, "method": "tools/call",
     "params": {"name": "echo", "arguments": {"text": "hello through toolprime"}}},
    {"jsonrpc": "2.0", "id": 4, "method": "tools/call",
     "params": {"name": "add", "arguments": {"a": 2, "b": 40}}},
]


def main():
    wrapper = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    for message in SESSION:
        line = json.dumps(message)
        print(f"client  -> {line}", flush=True)
        wrapper.stdin.write(line.encode() + b"\n")
        wrapper.stdin.flush()
        if "id" in message:
            answer = wrapper.stdout.readline().decode().rstrip("\n")
            print(f"server <-  {answer}", flush=True)
        time.sleep(0.05)  # lets the log lines on standard error show up in order
    wrapper.stdin.close()
    sys.exit(wrapper.wait())


if __name__ == "__main__":
    main()
