#!/usr/bin/env bash
# Runs a command the way the test suites run: in a private network namespace whose only
# interface is loopback, so that no name lookup and no connection a test makes can reach
# another machine (an attempt fails at once: there is no route), and with the checkout closed
# to other users, as in a clone under a 0700 home, so that a fixture run as another user that
# still reads from the checkout fails. A checkout that other users can reach is closed in a
# private mount namespace, where its top folder is a stand-in that only root may enter; where
# no such namespace can be made (in a chroot, whose root is no mount point), the command runs
# with the checkout as it is and ISOLATED_CHECKOUT=open in its environment. Nothing outside the
# namespaces changes; the command's status is the script's.
# Usage: scripts/isolated.sh COMMAND [ARGS...]   (as root; needs unshare and ip)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
if ((EUID != 0)) || ! command -v ip >/dev/null || ! unshare -n true 2>/dev/null; then
  echo "isolated: the tests run only in a private network namespace, which needs root," \
    "unshare and ip (bash scripts/setup.sh installs them); not running: $*" >&2
  exit 1
fi

if setpriv --reuid=65534 --regid=65534 --clear-groups test -r "$root/scripts/isolated.sh" \
  2>/dev/null; then
  if ! unshare -m true 2>/dev/null; then
    echo "isolated: no private mount namespace here; the checkout stays open to other users" >&2
    ISOLATED_CHECKOUT=open exec unshare -n sh -c 'ip link set lo up && exec "$@"' isolated "$@"
  fi
else
  # Closed already: only the network namespace is needed.
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' isolated "$@"
fi

# The mount point of the checkout's stand-in; it stays empty outside the namespaces.
stand_in=$(mktemp -d)
status=0
unshare -n -m bash -c '
  set -euo pipefail
  root=$1 stand_in=$2
  shift 2
  ip link set lo up
  # A folder of mode 0700 that shows every entry of the checkout'\''s top folder through a
  # bind mount, mounted over that folder: the same files at the same paths, behind a folder
  # that nobody but root enters.
  mount -t tmpfs -o mode=0700 checkout "$stand_in"
  shopt -s dotglob nullglob
  for entry in "$root"/*; do
    name=${entry##*/}
    if [ -L "$entry" ]; then
      cp -P "$entry" "$stand_in/$name"
    elif [ -d "$entry" ]; then
      mkdir "$stand_in/$name"
      mount --rbind "$entry" "$stand_in/$name"
    else
      touch "$stand_in/$name"
      mount --bind "$entry" "$stand_in/$name"
    fi
  done
  mount --rbind "$stand_in" "$root"
  cd "$PWD"
  exec "$@"' isolated "$root" "$stand_in" "$@" || status=$?
rmdir "$stand_in"
exit "$status"
