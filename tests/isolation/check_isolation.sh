#!/bin/sh
# Checks that the suites run where scripts/isolated.sh puts them: in a network namespace whose
# only interface is loopback, so that no lookup or connection can leave the machine, and with
# the checkout behind a folder that another user cannot enter, so that every fixture run as
# another user passes without reading from the checkout. Nothing is sent anywhere: connecting
# a UDP socket only picks a route, and finding none is the point.
# Usage: check_isolation.sh CHECKOUT PYTHON
checkout=$1 python=$2
failed=0
fail() {
  echo "isolation: $*" >&2
  failed=1
}

interfaces=$(awk -F: 'NR > 2 { gsub(/ /, "", $1); print $1 }' /proc/self/net/dev | tr '\n' ' ')
[ "$interfaces" = "lo " ] ||
  fail "network interfaces here: $interfaces(only lo expected; run the suites through scripts/isolated.sh)"

"$python" - <<'PY' || fail "the routes here are not those of loopback alone"
import errno, socket, sys
# Documentation addresses: routing them would be the first step of any outside traffic.
for family, address in ((socket.AF_INET, "192.0.2.1"), (socket.AF_INET6, "2001:db8::1")):
    with socket.socket(family, socket.SOCK_DGRAM) as s:
        try:
            s.connect((address, 9))
        except OSError as e:
            if e.errno in (errno.ENETUNREACH, errno.EADDRNOTAVAIL, errno.EAFNOSUPPORT):
                continue
            raise
        sys.exit(f"{address} is routable")
with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
    s.connect(("127.0.0.1", 9))  # loopback stays usable
PY

if [ "$(id -u)" -ne 0 ]; then
  echo "isolation: not root, so no fixture runs as another user; the checkout is not checked"
elif ! setpriv --reuid=65534 --regid=65534 --clear-groups test -e "$checkout/CMakeLists.txt"; then
  :
elif [ "${ISOLATED_CHECKOUT:-}" = open ]; then
  echo "isolation: the checkout stays open to other users here (no private mount namespace)"
else
  fail "another user can reach $checkout (run the suites through scripts/isolated.sh)"
fi
exit $failed
