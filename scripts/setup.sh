#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, asking apt only when something is
# missing, and fetches the test suites' npm packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake make pkg-config ccache
  libcurl4-openssl-dev libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  clang-tidy-16 cppcheck clang-format
  git openssl ca-certificates curl
  iproute2 util-linux procps
  socat
  valgrind linux-perf
  groff-base man-db scdoc dpkg-dev file
  lintian devscripts
)
command -v python3 >/dev/null || packages+=(python3)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Test suites that drive real npm packages keep a lock file of their own.
for lock in tests/*/package-lock.json; do
  [ -e "$lock" ] || continue
  dir=$(dirname "$lock")
  if [ ! -d "$dir/node_modules" ] || [ "$lock" -nt "$dir/node_modules" ]; then
    npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error
  fi
done
