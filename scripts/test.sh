#!/usr/bin/env bash
# Sets everything up, then builds and runs the whole test suite twice: a normal build and one
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
for flavour in release asan; do
  echo "== $flavour build"
  bash scripts/build.sh "$flavour"
  echo "== $flavour tests"
  ctest --test-dir "build/$flavour" --output-on-failure -j"$(nproc)" --timeout 900
done
