#!/bin/sh
# Checks that the demo's init endpoint (examples/init_endpoint.py) starts and answers without a
# single name lookup, as on a minimal Debian root, which has no /etc/hosts: there, a lookup of
# 127.0.0.1's name goes to the configured resolver. Run in private network and mount namespaces
# (unshare -n -m), where /etc/hosts is empty and /etc/resolv.conf names a logger on 127.0.0.1:53
# that records every query; a lookup made on purpose afterwards shows that the logger hears one.
# Usage: endpoint_lookup_test.sh ENDPOINT PYTHON   (exit status 77: no namespaces, skipped)
# It enters the namespaces itself: in a chroot whose root is no mount point, say, the mount
# namespace cannot be made, and the test is skipped rather than failed.
if [ "${ENDPOINT_LOOKUP_INSIDE:-}" != 1 ]; then
  unshare -n -m true 2>/dev/null || { echo "endpoint lookup: no namespaces" >&2; exit 77; }
  ENDPOINT_LOOKUP_INSIDE=1 exec unshare -n -m sh "$0" "$@"
fi
endpoint=$1 python=$2
scratch=$(mktemp -d) || exit 1
logger_pid= endpoint_pid=
cleanup() {
  [ -z "$endpoint_pid" ] || kill "$endpoint_pid" 2>/dev/null
  [ -z "$logger_pid" ] || kill "$logger_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "endpoint lookup: $*" >&2
  exit 1
}
# Waits up to 30 s for a file to be non-empty.
wait_for() {
  i=0
  while [ ! -s "$1" ] && [ "$i" -lt 600 ]; do sleep 0.05; i=$((i + 1)); done
  [ -s "$1" ]
}

ip link set lo up 2>/dev/null || { echo "endpoint lookup: no network namespace" >&2; exit 77; }
: >"$scratch/hosts"
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$scratch/resolv.conf"
# glibc asks 127.0.0.1 where there is no resolv.conf; a missing hosts file is what is wanted.
for name in hosts resolv.conf; do
  [ ! -e "/etc/$name" ] || mount --bind "$scratch/$name" "/etc/$name" ||
    { echo "endpoint lookup: no private mount of /etc/$name" >&2; exit 77; }
done

"$python" - "$scratch/queries" "$scratch/logger.ready" <<'PY' &
import socket, sys
queries, ready = sys.argv[1], sys.argv[2]
with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
    s.bind(("127.0.0.1", 53))
    open(ready, "w").write("listening\n")
    while True:
        packet, _ = s.recvfrom(65535)
        # The question's name: length-prefixed labels after the 12-byte header.
        labels, at = [], 12
        while at < len(packet) and packet[at]:
            labels.append(packet[at + 1 : at + 1 + packet[at]].decode("ascii", "replace"))
            at += 1 + packet[at]
        with open(queries, "a") as log:
            log.write(".".join(labels) + "\n")
PY
logger_pid=$!
wait_for "$scratch/logger.ready" || fail "the DNS logger did not start"

"$python" "$endpoint" "$scratch/port" &
endpoint_pid=$!
wait_for "$scratch/port" || fail "the endpoint wrote no port"
answer=$("$python" -c 'import sys, urllib.request
print(urllib.request.urlopen("http://127.0.0.1:%s/warm-up" % sys.argv[1], b"{}", 30).status)' \
  "$(cat "$scratch/port")") || fail "the endpoint did not answer"
[ "$answer" = 200 ] || fail "the endpoint answered $answer"
if [ -s "$scratch/queries" ]; then
  fail "the endpoint asked the resolver: $(tr '\n' ' ' <"$scratch/queries")"
fi

# The logger hears a lookup that does reach the resolver.
"$python" -c 'import socket
try:
    socket.gethostbyaddr("127.0.0.1")
except OSError:
    pass'
wait_for "$scratch/queries" || fail "the DNS logger heard no query, so it shows nothing"
echo "endpoint lookup: no query from the endpoint; the logger heard: $(cat "$scratch/queries")"
