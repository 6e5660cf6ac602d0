#!/usr/bin/env bash
# Tries git-credential-korvel end to end: writes a private credentials file for the host
# git.example.com, starts the example broker (examples/file_broker.py) on it, runs
# korvel-broker-probe, then `git credential fill` for that host with the helper configured by
# its short name, and stops the broker. Nothing is sent over the network; your own git
# configuration is not read or changed.
# The programs come from this checkout's build/release when it has them (bash scripts/build.sh
# release), else from PATH (the installed package). Needs git and python3.
# Usage: bash examples/try_credential_helper.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/release/git-credential-korvel/git-credential-korvel ]; then
  helper_dir=$PWD/build/release/git-credential-korvel
  probe=$PWD/build/release/korvel-broker-probe/korvel-broker-probe
else
  helper_dir=$(dirname "$(command -v git-credential-korvel)") ||
    { echo "try: no git-credential-korvel: build it (bash scripts/build.sh release) or install the package" >&2; exit 1; }
  probe=$(command -v korvel-broker-probe)
fi
echo "== using $helper_dir/git-credential-korvel and $probe"

work=$(mktemp -d)
broker=
trap '[ -z "$broker" ] || kill "$broker" 2>/dev/null || true; rm -rf "$work"' EXIT
(umask 077 && printf '%s\n' '{"git.example.com": {"username": "alice", "password": "example-password"}}' \
  >"$work/credentials.json")
python3 examples/file_broker.py "$work/credentials.json" --ready-file "$work/ready" &
broker=$!
for _ in $(seq 200); do
  [ -e "$work/ready" ] && break
  kill -0 "$broker" 2>/dev/null || { broker=; echo "try: the example broker did not start" >&2; exit 1; }
  sleep 0.05
done
[ -e "$work/ready" ] || { echo "try: the example broker did not start in 10 s" >&2; exit 1; }

echo "== korvel-broker-probe"
"$probe"
echo "== git credential fill, for git.example.com"
# Only this helper, no prompt: git's own configuration files stay out of it.
printf 'protocol=https\nhost=git.example.com\n\n' |
  PATH="$helper_dir:$PATH" GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_TERMINAL_PROMPT=0 \
    git -c credential.helper=korvel credential fill
