#!/usr/bin/env bash
# Configures and builds one flavour into build/NAME: "release" (the default; hardened as the
# package is, with the flags of cmake/hardening.cmake), "asan" (AddressSanitizer and
# UndefinedBehaviorSanitizer) or "tsan" (ThreadSanitizer). Warnings are errors in all. Further arguments name the targets to build (default: everything).
# Usage: build.sh [FLAVOUR [TARGET...]]
# BUILD_BENCHMARKS=OFF in the environment leaves the benchmark drivers out. Where ccache is
# installed it caches compilations, also across checkouts in other folders.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
case "$flavour" in
  release) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) options=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address,undefined) ;;
  tsan) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=thread) ;;
  *) echo "build: unknown flavour $flavour" >&2; exit 2 ;;
esac
options+=(-DBUILD_BENCHMARKS="${BUILD_BENCHMARKS:-ON}" -DBUILD_TESTING="${BUILD_TESTING:-ON}")
source scripts/compiler_cache.sh
options+=("${compiler_cache_options[@]}")
cmake -S . -B "build/$flavour" -DWARNINGS_AS_ERRORS=ON "${options[@]}" >/dev/null
shift || true
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "build/$flavour" -j"$(nproc)" "${targets[@]}"
