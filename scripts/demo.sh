#!/usr/bin/env bash
# Installs what building needs, builds the wrapper, and shows toolprime at work: it wraps the
# bundled example MCP server, a scripted client session goes through it, and the first tool call
# triggers the init request against a local endpoint. Requests and answers go to standard
# output, toolprime's "[toolprime] ..." log lines to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what building needs: the tests' packages (GoogleTest among them) come with
# scripts/test.sh, and until they are there the tree is configured without the tests.
bash scripts/setup.sh build
testing=ON
dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q 'install ok installed' || testing=OFF
BUILD_TESTING=$testing BUILD_BENCHMARKS=OFF bash scripts/build.sh release toolprime >/dev/null

work=$(mktemp -d)
trap 'kill "$endpoint" 2>/dev/null || true; rm -rf "$work"' EXIT
python3 examples/init_endpoint.py "$work/port" &
endpoint=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")

echo "== toolprime wrapping examples/echo_mcp_server.py; init request: POST http://127.0.0.1:$port/warm-up"
python3 examples/demo_client.py \
  build/release/toolprime/toolprime \
  --init-method POST --init-url "http://127.0.0.1:$port/warm-up" \
  --init-header 'Content-Type: application/json' --init-request-body '{"reason":"first tool call"}' \
  -- python3 examples/echo_mcp_server.py
