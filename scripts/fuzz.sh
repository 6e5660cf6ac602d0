#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, a CMake project of its own) and runs each for a given time,
# starting from its committed seed corpus (fuzz/corpus/TARGET, only read) and from what earlier
# runs found (BUILD/work/TARGET, where new inputs go).
#
#   bash scripts/fuzz.sh [-t SECONDS] [TARGET...]    default: 15 seconds, every target
#   bash scripts/fuzz.sh --build-only                 builds the targets and runs none
#
# FUZZ_BUILD_DIR names the build folder (default build/fuzz). One line per target tells the
# executions, the inputs that reached new code, and whether a property failed or the code
# crashed; a failing input is kept as BUILD/findings/TARGET-crash-* and the run goes on with
# the next target. The exit status is 1 when any target failed. The targets run side by side,
# FUZZ_JOBS at a time (default: one a core).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=15
build_only=
if [ "${1:-}" = "--build-only" ]; then
  build_only=yes
  shift
elif [ "${1:-}" = "-t" ]; then
  seconds=$2
  shift 2
fi
build=${FUZZ_BUILD_DIR:-build/fuzz}
all_targets=(json_reply tool_call line_reader kv_pairs header_set url_text duration_text)
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")

source scripts/compiler_cache.sh
cmake -S fuzz -B "$build" "${compiler_cache_options[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
[ -z "$build_only" ] || exit 0

# Each target runs for the full time; the lines come out in the targets' order once all ended.
jobs=${FUZZ_JOBS:-$(nproc)}
fuzz_one() {
  local target=$1
  local work="$build/work/$target" findings="$build/findings" log="$build/logs/$target.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  local status=0
  "$build/${target}_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" \
    "$work" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  echo "$status" >"$log.status"
}

running=0
for target in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  rm -f "$build/logs/$target.log.status"
  fuzz_one "$target" &
  running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  status=$(cat "$log.status" 2>/dev/null || echo "?")
  rm -f "$log.status"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  added=$(sed -n 's/^stat::new_units_added: *//p' "$log")
  if [ "$status" = 0 ]; then
    echo "fuzz: $target: ${runs:-0} executions in ${seconds} s, ${added:-0} new inputs, no failure"
  else
    failed=1
    echo "fuzz: $target: FAILED after ${runs:-?} executions (status $status); see $log"
    grep -E "property failed|ERROR: |SUMMARY: |Test unit written" "$log" | head -n 5 | sed 's/^/fuzz:   /'
  fi
done
exit "$failed"
