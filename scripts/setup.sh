#!/usr/bin/env bash
# Installs on Debian 12 what is missing of the packages listed in scripts/packages/, asking apt
# only when something is missing.
# Usage: setup.sh [build|all]
#   build  what building and scripts/demo.sh need (scripts/packages/build.txt)
#   all    that and what the tests and benchmarks need (scripts/packages/test.txt), and the npm
#          packages of the test suites that drive real npm packages (the default)
set -euo pipefail
cd "$(dirname "$0")/.."
scope=${1:-all}
case "$scope" in
  build) lists=(scripts/packages/build.txt) ;;
  all) lists=(scripts/packages/build.txt scripts/packages/test.txt) ;;
  *) echo "setup: unknown scope $scope (build or all)" >&2; exit 2 ;;
esac

missing=()
while read -r package command _; do
  [[ -z "$package" || "$package" == \#* ]] && continue
  [ -n "$command" ] && command -v "$command" >/dev/null && continue
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done < <(cat "${lists[@]}")
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

[ "$scope" = all ] || exit 0
# Test suites that drive real npm packages keep a lock file of their own.
for lock in tests/*/package-lock.json; do
  [ -e "$lock" ] || continue
  dir=$(dirname "$lock")
  if [ ! -d "$dir/node_modules" ] || [ "$lock" -nt "$dir/node_modules" ]; then
    npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error
  fi
done
