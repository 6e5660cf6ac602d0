#!/usr/bin/env bash
# Runs the benchmark suite twice, on all cores and pinned to two, and prints each run's results
# as a Markdown table, each figure of toolprime next to its anchors measured in the same run
# (interleaved rounds; medians with the spread of the rounds in brackets; the ratio of the
# medians; the target where there is one). Every run's output is checked byte for byte, so a
# fast but wrong relay fails its row.
#
# Usage: bench/run.sh [PART...]
#   PART: user throughput latency startup memory armed scanner init broker (default: all, in
#   that order). Installs what is missing through scripts/setup.sh, builds an optimised tree
#   (RelWithDebInfo, no sanitizers) in build/bench, and writes both tables with the machine's
#   description and load to standard output and to build/bench/results.md. Progress goes to
#   standard error. A full run with the defaults takes fifteen to twenty-five minutes on a busy
#   machine, the user part up to five of them for each setting of the cores.
#   The user part measures the relay where users meet it: MCP clients (a Node program, whose
#   children talk to it over socketpairs, and one on pipes) that await each answer before the
#   next request, toolprime, no relay and two line cats (bench_line_cat, which passes each line
#   on only once it is whole, as toolprime must, and does nothing else) against the ideal relay
#   (two cats). It prints a table of its own above the others, of ratios only; the absolute
#   figures of its sessions go to build/bench/user-raw-all.tsv and user-raw-pinned.tsv. The
#   throughput part has the line cat among its anchors too.
#
# Settings, from the environment (defaults in brackets):
#   BENCH_ROUNDS         rounds of each user, throughput, memory and armed figure, and
#                        repetitions of each scanner benchmark [5]
#   BENCH_MIB            MiB of lines in each throughput, memory and armed run [128]
#   BENCH_LINE_SIZES     line sizes in bytes, line feed included, by commas
#                        [64,1024,65536,1048576]
#   BENCH_LATENCY_TRIPS  round trips of each echo path [20000]
#   BENCH_LATENCY_LINE   bytes of the round-trip line, line feed included [256]
#   BENCH_STARTUP_RUNS   whole runs of each start-up contender [100]
#   BENCH_INIT_ROUNDS    wrapper runs with an init request, and curl runs [30]
#   BENCH_BROKER_RUNS    whole runs of each broker client and of git credential-cache [200]
#   BENCH_USER_MESSAGES  awaited requests of each user session after its first tools/call, and
#                        of each session of the rows of many at once [200]
#   BENCH_USER_SIZES     request sizes of the user part in bytes, line feed included, by commas
#                        [1024,65536]
#   BENCH_USER_PACES     the user part's gaps between requests in ms, by commas; 0 sends each
#                        as soon as the last answer is in [0,1,10]
#   BENCH_USER_SESSIONS  numbers of user sessions at once, by commas [1,10,50]
#   BENCH_CHILD_STDERR   file for the standard error of the programs under test [/dev/null]
#   BENCH_TOOLPRIME      another toolprime binary to measure in place of the one built here
#   BENCH_BUILD_DIR      build tree [build/bench]
#   BENCH_TWO_CPUS       the two processors of the pinned run, as taskset -c takes them
#                        [the last two]; "none" skips the pinned run
#   BENCH_SETUP          0 skips scripts/setup.sh (when another apt-get holds its lock)
set -euo pipefail
cd "$(dirname "$0")/.."

parts=("$@")
((${#parts[@]})) || parts=(user throughput latency startup memory armed scanner init broker)

[ "${BENCH_SETUP:-1}" = 0 ] || bash scripts/setup.sh >&2
build=${BENCH_BUILD_DIR:-build/bench}
source scripts/compiler_cache.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE= -DBUILD_TESTING=OFF \
  -DBUILD_BENCHMARKS=ON -DWARNINGS_AS_ERRORS=ON "${compiler_cache_options[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target relay_bench scanner_bench >&2

relay_bench=$build/bench/relay_bench
results=$build/results.md
rm -f "$build/user-raw-all.tsv" "$build/user-raw-pinned.tsv"
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)

# The broker's socket name is fixed in the abstract namespace, which belongs to a network
# namespace: where one can be made, the broker figures run in their own, apart from any broker
# or test suite on the machine.
# "$@" goes in front, as in run_table.
run_broker_part() {
  if unshare -n true 2>/dev/null; then
    "$@" unshare -n sh -c 'ip link set lo up 2>/dev/null; exec "$0" broker' "$relay_bench"
  else
    "$@" "$relay_bench" broker
  fi
}

cores=$(nproc)
# The last two processors that this run may use (all of them under an outer taskset, say),
# from the kernel's list of them ("0-3,6,8-9"); one processor stands for both when that is all.
last_two_allowed() {
  local list range ranges cpu cpus=()
  list=$(awk '/^Cpus_allowed_list:/ {print $2}' /proc/self/status)
  IFS=, read -ra ranges <<<"$list"
  for range in "${ranges[@]}"; do
    if [[ $range == *-* ]]; then
      for ((cpu = ${range%-*}; cpu <= ${range#*-}; cpu++)); do cpus+=("$cpu"); done
    else
      cpus+=("$range")
    fi
  done
  local count=${#cpus[@]}
  echo "${cpus[count > 1 ? count - 2 : 0]},${cpus[count - 1]}"
}
two_cpus=${BENCH_TWO_CPUS:-$(last_two_allowed)}

# The user part's table first, then one table: the head, then each other part's rows; "$@" goes
# in front of every program it runs. The user part's absolute figures go to the file named by
# BENCH_USER_RAW.
run_table() {
  local part others=()
  for part in "${parts[@]}"; do [ "$part" = user ] || others+=("$part"); done
  ((${#others[@]} == ${#parts[@]})) || "$@" "$relay_bench" user
  ((${#others[@]})) || return 0
  "$relay_bench" head
  for part in "${others[@]}"; do
    case "$part" in
      scanner)
        echo "bench: tool-call scanner under Google Benchmark" >&2
        "$@" "$build/bench/scanner_bench" 2>/dev/null
        ;;
      broker) run_broker_part "$@" ;;
      *) "$@" "$relay_bench" "$part" ;;
    esac
  done
}

{
  echo "Machine: $cores cores, $cpu; commit $commit; $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo
  echo "### All $cores cores (load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
  echo
  BENCH_USER_RAW="$build/user-raw-all.tsv" run_table
  if [ "$two_cpus" != none ]; then
    echo
    echo "### Pinned to two cores, taskset -c $two_cpus (load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
    echo
    echo "bench: the same parts pinned to processors $two_cpus" >&2
    BENCH_USER_RAW="$build/user-raw-pinned.tsv" run_table taskset -c "$two_cpus"
  fi
  echo
  echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$results"
echo "bench: table written to $results" >&2
