#!/usr/bin/env bash
# Runs the commands of README.md exactly as they are written there, so that none of them rots.
# Every command in a ```sh block and every inline command (`bash ...`, `bench/...sh`, `man ...`,
# `cmake ...`, `ctest ...`) is taken from the README's own text and either run here, in a scratch
# home, with its outcome checked, or found word for word in the script that runs it (the test
# script, which CI runs, runs the build and test commands itself). A README command this script
# does not know fails the run, so a new one cannot go untested.
#
# Usage: tests/readme/run_readme_commands.sh   (from scripts/test.sh, after the test builds; as
# root, since it installs the Debian package the way the README says and removes it again)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

scratch=$(mktemp -d)
installed_package=
cleanup() {
  [ -n "$installed_package" ] && apt-get remove -y -qq toolprime >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "readme: FAILED: $*" >&2
  failures=$((failures + 1))
}

# The commands of the README, one per line: the lines of its sh blocks without their comments,
# and the inline code spans that start with a command word or a script under bench/ (a file
# named there, such as its notes, is no command).
readme_commands() {
  awk '
    /^```sh$/ { inblock = 1; next }
    /^```/ { inblock = 0; next }
    inblock {
      sub(/[ \t]+#.*$/, ""); sub(/^[ \t]+/, ""); sub(/[ \t]+$/, "")
      if ($0 != "") print
      next
    }
    {
      line = $0
      while (match(line, /`[^`]+`/)) {
        span = substr(line, RSTART + 1, RLENGTH - 2)
        line = substr(line, RSTART + RLENGTH)
        if (span ~ /^(bash |bench\/[^ ]*\.sh|man |cmake |ctest )/) print span
      }
    }' README.md | awk '!seen[$0]++'
}

# Runs a README command in bash from the repository's root with HOME in the scratch folder;
# its output goes to the named file.
run_as_written() {
  local command=$1 output=$2
  echo "readme: running: $command" >&2
  (cd "$root" && HOME="$scratch/home" bash -c "$command") >"$output" 2>&1
}

# Whether `file` holds `command` as one of its lines, leading blanks aside. grep reads all of
# sed's output: one that stopped at the first match could end sed with SIGPIPE on a longer file,
# which pipefail takes for a failed match.
script_runs() {
  local command=$1 file=$2
  sed 's/^[ \t]*//' "$file" | grep -Fx -- "$command" >/dev/null
}

mkdir -p "$scratch/home"
# The commands run with HOME in the scratch folder; the compiler cache stays the caller's, as for
# every other build of the run (under the scratch HOME it would start empty and compile all).
if command -v ccache >/dev/null && [ -z "${CCACHE_DIR:-}" ]; then
  CCACHE_DIR=$(ccache -k cache_dir) && export CCACHE_DIR
fi
git_config="$scratch/home/.gitconfig"

check_demo() {
  run_as_written "$1" "$scratch/demo.out" || { fail "$1"; cat "$scratch/demo.out" >&2; return; }
  grep -q '\[toolprime\] intercepted tools/call, triggering init' "$scratch/demo.out" &&
    grep -q '\[toolprime\] init POST http://127.0.0.1:[0-9]*/warm-up -> 200 (' "$scratch/demo.out" ||
    { fail "$1: no init request in its output"; cat "$scratch/demo.out" >&2; }
}

check_package() {
  run_as_written "$1" "$scratch/package.out" || { fail "$1"; cat "$scratch/package.out" >&2; return; }
  tail -n 1 "$scratch/package.out" >"$scratch/package.path"
}

check_apt_install() {
  local deb=${1##* }
  grep -Fxq "${deb#./}" "$scratch/package.path" 2>/dev/null ||
    fail "$1: the package script printed $(cat "$scratch/package.path" 2>/dev/null), not ${deb#./}"
  installed_package=yes
  DEBIAN_FRONTEND=noninteractive run_as_written "$1 -y" "$scratch/apt.out" ||
    { fail "$1"; cat "$scratch/apt.out" >&2; return; }
  for program in toolprime git-credential-korvel korvel-broker-probe; do
    [ -x "/usr/bin/$program" ] || fail "$1: no /usr/bin/$program"
  done
  /usr/bin/korvel-broker-probe >"$scratch/probe.out" 2>&1
  grep -q '^dial @korvel-broker failed: ' "$scratch/probe.out" ||
    fail "the installed probe said: $(cat "$scratch/probe.out")"
}

check_manual_page() {
  local page=${1##* }
  MANPAGER=cat MANWIDTH=80 run_as_written "$1" "$scratch/man.out" ||
    { fail "$1"; cat "$scratch/man.out" >&2; return; }
  page=$(basename "$page" .1)
  grep -q "^NAME" "$scratch/man.out" && grep -q "$page" "$scratch/man.out" ||
    fail "$1 did not show the page of $page"
}

check_install() {
  run_as_written "$1" "$scratch/install.out" || { fail "$1"; cat "$scratch/install.out" >&2; return; }
  for file in bin/toolprime bin/git-credential-korvel bin/korvel-broker-probe \
    share/man/man1/toolprime.1 share/man/man1/git-credential-korvel.1 \
    share/man/man1/korvel-broker-probe.1; do
    [ -e "$scratch/home/.local/$file" ] || fail "$1: no ~/.local/$file"
  done
  for program in toolprime git-credential-korvel korvel-broker-probe; do
    file -b "$scratch/home/.local/bin/$program" | grep -q ', stripped$' ||
      fail "$1: ~/.local/bin/$program is not stripped"
  done
}

check_git_config() {
  run_as_written "$1" "$scratch/git.out" || { fail "$1"; cat "$scratch/git.out" >&2; }
}

# The credential check runs against a test broker in a network namespace of its own (the
# broker's abstract socket name is fixed), with the helper installed under ~/.local on PATH.
check_credential_fill() {
  local broker_reply='{"error":"","password":"s3cret","username":"alice"}'
  local inner="$scratch/credential.sh"
  rm -f "$scratch/broker.ready"  # left by an earlier check: wait for this one's broker
  cat >"$inner" <<EOF
ip link set lo up 2>/dev/null
python3 "$root/tests/fixtures/test_broker.py" --reply '$broker_reply
' --ready-file "$scratch/broker.ready" &
for _ in \$(seq 200); do [ -e "$scratch/broker.ready" ] && break; sleep 0.05; done
export PATH="$scratch/home/.local/bin:\$PATH" GIT_CONFIG_NOSYSTEM=1 GIT_TERMINAL_PROMPT=0
cd "$root" && HOME="$scratch/home" bash -c "\$1"
EOF
  echo "readme: running: $1" >&2
  unshare -n bash "$inner" "$1" >"$scratch/fill.out" 2>&1 || { fail "$1"; cat "$scratch/fill.out" >&2; return; }
  grep -Fxq 'username=alice' "$scratch/fill.out" && grep -Fxq 'password=s3cret' "$scratch/fill.out" ||
    { fail "$1 did not get the broker's credentials"; cat "$scratch/fill.out" >&2; }
}

# The example broker's trial, in a network namespace of its own like the check above: the
# programs of this checkout's build, the broker's credentials in git's answer.
check_try_helper() {
  echo "readme: running: $1" >&2
  (cd "$root" && HOME="$scratch/home" unshare -n sh -c 'ip link set lo up 2>/dev/null; exec bash -c "$1"' \
    try "$1") >"$scratch/try.out" 2>&1 || { fail "$1"; cat "$scratch/try.out" >&2; return; }
  grep -Fxq '{"hosts":1,"status":"ok"}' "$scratch/try.out" &&
    grep -Fxq 'username=alice' "$scratch/try.out" &&
    grep -Fxq 'password=example-password' "$scratch/try.out" ||
    { fail "$1 did not get the example broker's credentials"; cat "$scratch/try.out" >&2; }
}

check_bench() {
  # The smallest run that still goes through every step of the parts named.
  # The package's tree has the same settings as the benchmarks' own, so it is reused.
  BENCH_ROUNDS=1 BENCH_MIB=1 BENCH_LINE_SIZES=1024 BENCH_LATENCY_TRIPS=50 BENCH_STARTUP_RUNS=3 \
    BENCH_INIT_ROUNDS=2 BENCH_BROKER_RUNS=3 BENCH_USER_MESSAGES=5 BENCH_USER_SIZES=1024 \
    BENCH_USER_PACES=0,1 BENCH_USER_SESSIONS=1,2 BENCH_BUILD_DIR=build/package \
    run_as_written "$1" "$scratch/bench.out" ||
    { fail "$1"; cat "$scratch/bench.out" >&2; return; }
  # A row that each part named (all of them when none is) must have given.
  local parts part row complete=1
  read -ra parts <<<"${1#*bench/run.sh}"
  ((${#parts[@]})) || parts=(user throughput latency startup memory armed init)
  for part in "${parts[@]}"; do
    case "$part" in
      user) row='1 KiB requests, back to back | Node, socketpairs | toolprime' ;;
      throughput) row='throughput client→child, 1 KiB lines ' ;;
      latency) row='round trip' ;;
      startup) row='start-up and shutdown' ;;
      memory) row='peak RSS relaying 1 KiB lines' ;;
      armed) row='throughput client→child, 1 KiB JSON-RPC lines' ;;
      init) row='first tools/call line to its echo' ;;
      *) continue ;;
    esac
    grep -qF "| $row" "$scratch/bench.out" || complete=0
  done
  ((complete)) && ! grep -qi 'failed' "$scratch/bench.out" ||
    { fail "$1: its table is incomplete"; cat "$scratch/bench.out" >&2; }
}

# The build and test commands run where the test script runs them; CI runs the test script.
check_run_by() {
  local command=$1 file=$2
  script_runs "$command" "$file" || fail "$command: not run by $file"
}

# A command with a placeholder ([TARGET...]) is covered when its script runs in the test script.
check_script_called() {
  local command=$1 script=${1#bash }
  script=${script%% *}
  grep -q "bash $script " scripts/test.sh || fail "$command: $script is not run by scripts/test.sh"
}

mapfile -t commands < <(readme_commands)
# Order matters: the package is made before it is installed, the programs are installed before
# the credential check finds the helper on PATH, and git is configured before that check.
ordered=()
declare -A taken=()
for stage in 'bash scripts/package.sh' 'apt install ' 'cmake --install' 'git config' ''; do
  for command in "${commands[@]}"; do
    [[ -z "${taken[$command]:-}" && "$command" == "$stage"* ]] || continue
    ordered+=("$command")
    taken[$command]=1
  done
done

for command in "${ordered[@]}"; do
  started=$SECONDS
  case "$command" in
    'bash scripts/test.sh') check_run_by "exec $command" .ci/run ;;
    'bash scripts/setup.sh' | 'bash scripts/build.sh release' | \
      'bash scripts/isolated.sh ctest --test-dir build/'*)
      check_run_by "$command" scripts/test.sh ;;
    'bash scripts/demo.sh') check_demo "$command" ;;
    'bash scripts/package.sh') check_package "$command" ;;
    'apt install ./build/package/'*.deb) check_apt_install "$command" ;;
    'man -l '* | 'man toolprime' | 'man git-credential-korvel' | 'man korvel-broker-probe')
      check_manual_page "$command" ;;
    'cmake --install build/release --strip --prefix ~/.local') check_install "$command" ;;
    'git config --global '*) check_git_config "$command" ;;
    *'| git credential fill') check_credential_fill "$command" ;;
    'bash examples/try_credential_helper.sh') check_try_helper "$command" ;;
    'bench/run.sh' | 'bench/run.sh '*) check_bench "$command" ;;
    'bash scripts/'*'['*']'*) check_script_called "$command" ;;
    *) fail "no check runs this README command: $command" ;;
  esac
  ((SECONDS - started < 2)) || echo "readme: $((SECONDS - started)) s: $command" >&2
done

grep -Fxq 'credential.helper=korvel' <(git config --file "$git_config" --list 2>/dev/null) ||
  fail "the git configuration commands left no credential.helper in ~/.gitconfig"

if ((failures > 0)); then
  echo "readme: $failures of ${#ordered[@]} commands failed" >&2
  exit 1
fi
echo "readme: all ${#ordered[@]} commands of README.md ran as written"
