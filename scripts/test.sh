#!/usr/bin/env bash
# Sets everything up, runs the static analysers beside the builds, and runs the whole test suite
# twice: a normal build and one under AddressSanitizer and UndefinedBehaviorSanitizer; then the
# wrapper's suites under
# ThreadSanitizer, a short fuzzing smoke of every fuzz target, and every command of the README
# as it is written there (the demo, the package and its installation, the benchmarks).
# Everything that runs tests runs through scripts/isolated.sh: in a network namespace with only
# loopback, so that no test traffic (a DNS query for a reserved name included) leaves the
# machine, and with the checkout private to root, as in a clone under a 0700 home.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage's wall time is printed when the next one starts, and the last one's at the end.
run_started=$SECONDS
stage_name=
stage_started=$SECONDS
stage() {
  [ -z "$stage_name" ] || echo "== $stage_name: $((SECONDS - stage_started)) s"
  stage_name=$1
  stage_started=$SECONDS
  [ -z "$stage_name" ] || echo "== $stage_name"
}
# The builds and the analysers keep the cores busy while the suites mostly wait on their
# children and servers, so some stages run beside the next ones: each in a session of its own,
# with its output in a file that is printed, with its wall time, when the run waits for it
# (join); its failure fails the run there. One still running when the run stops is ended.
declare -A background_pid=()
background_logs=$(mktemp -d)
end_background() {
  local pid
  for pid in "${background_pid[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  rm -rf "$background_logs"
}
trap end_background EXIT
in_background() {
  local name=$1
  shift
  stage ""
  echo "== $name: started beside the next stages"
  setsid bash -c 'started=$SECONDS; status=0; "${@:2}" || status=$?
    echo $((SECONDS - started)) >"$1.seconds"; exit "$status"' \
    in_background "$background_logs/$name" "$@" >"$background_logs/$name" 2>&1 </dev/null &
  background_pid[$name]=$!
}
join() {
  local name=$1 status=0 join_started=$SECONDS
  wait "${background_pid[$name]}" || status=$?
  unset "background_pid[$name]"
  echo "== $name (its output)"
  cat "$background_logs/$name"
  echo "== $name: $(cat "$background_logs/$name.seconds" 2>/dev/null || echo '?') s beside" \
    "other stages; the run waited for it $((SECONDS - join_started)) s"
  return "$status"
}
stage setup
bash scripts/setup.sh
# The tests start python3 many times; a version manager's shim in front of it costs seconds each
# time on a busy machine, so the interpreter's own directory goes first.
PATH="$(dirname "$(python3 -c 'import sys; print(sys.executable)')"):$PATH"
export PATH
# The benchmarks have their own command (bench/run.sh); the test builds leave them out.
export BUILD_BENCHMARKS=OFF
# clang-tidy, cppcheck and the format check: any finding fails the run.
in_background "static analysis" bash scripts/static_analysis.sh
stage "release build"
bash scripts/build.sh release
in_background "asan build" bash scripts/build.sh asan
stage "release tests"
bash scripts/isolated.sh ctest --test-dir build/release --output-on-failure -j"$(nproc)"
stage ""
join "asan build"

# The wrapper runs three threads that share the error stream and the process (the relay, the
# output copier and the signal watcher): its suites run once more under ThreadSanitizer, apart
# from the stress test and the 10 MiB line, which take minutes under it. Reports go to files,
# so that a race fails the run even where a test does not look at standard error; the
# suppressions say why each is there.
in_background "tsan build" bash scripts/build.sh tsan toolprime child_report toolprime_relay_test \
  wrapper_reliability_test init_request_test
in_background "fuzz build" bash scripts/fuzz.sh --build-only
stage "asan tests"
bash scripts/isolated.sh ctest --test-dir build/asan --output-on-failure -j"$(nproc)"
stage ""
join "static analysis"
join "tsan build"
stage "tsan tests"
tsan_reports=$(mktemp -d)
tsan_status=0
TSAN_OPTIONS="log_path=$tsan_reports/race halt_on_error=0 second_deadlock_stack=1 suppressions=$PWD/tests/reliability/tsan.supp" \
  bash scripts/isolated.sh ctest --test-dir build/tsan --output-on-failure -j"$(nproc)" \
  --timeout 900 \
  -R '^(CommandLineTest|RelayTest|ChildProcessTest|SignalsTest|WrapperFaultTest|WireHeaders|InitResponse|Redirects|Tls|Interception|RequestFailure|UrlSecrets)\.' \
  -E '^RelayTest\.LongestLine' || tsan_status=$?
if compgen -G "$tsan_reports/race*" >/dev/null; then
  cat "$tsan_reports"/race*
  echo "tsan: ThreadSanitizer reported the problems above"
  tsan_status=1
fi
rm -rf "$tsan_reports"
((tsan_status == 0)) || exit "$tsan_status"
echo "tsan: no reports"

# A short fuzzing smoke of every target on its seed corpus (scripts/fuzz.sh -t 600 for a long
# run). The memcheck suite runs with the release tests above.
stage ""
join "fuzz build"
stage "fuzz smoke"
bash scripts/fuzz.sh -t 10

# Every command of the README, taken from its text and run as written, so that none rots.
stage "README commands"
bash scripts/isolated.sh bash tests/readme/run_readme_commands.sh
stage ""
echo "== all stages: $((SECONDS - run_started)) s"
