#!/usr/bin/env bash
# Sets everything up, then builds and runs the whole test suite twice: a normal build and one
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The tests start python3 many times; a version manager's shim in front of it costs seconds each
# time on a busy machine, so the interpreter's own directory goes first.
PATH="$(dirname "$(python3 -c 'import sys; print(sys.executable)')"):$PATH"
export PATH
for flavour in release asan; do
  echo "== $flavour build"
  bash scripts/build.sh "$flavour"
  echo "== $flavour tests"
  ctest --test-dir "build/$flavour" --output-on-failure -j"$(nproc)" --timeout 900
done
