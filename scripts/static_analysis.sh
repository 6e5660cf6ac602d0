#!/usr/bin/env bash
# Static analysis: clang-tidy-16 (settings in .clang-tidy) and cppcheck over the product code,
# and the clang-format check (.clang-format) over every C++ file of the project, tests, fuzz
# targets and benchmarks included. Prints each finding as file:line:column and fails when there
# is any. The product code is every file the build compiles outside tests/, fuzz/ and bench/,
# apart from the *_test.cpp files, read from the compile database of a configured (not built)
# tree in build/analysis, so new files are picked up by themselves.
# clang-tidy takes seconds a file, so a file it found clean is not read again while nothing it
# sees has changed, in this checkout or in any other: the keys of clean files are kept in
# TIDY_CLEAN_DIR (default ~/.cache/clang-tidy-clean, without a HOME in build/analysis; rm -rf it
# to forget them), with the checkout's own path taken out of them, as the compiler cache does.
# Usage: static_analysis.sh        (JOBS=N in the environment: parallel runs, default all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
build=build/analysis
cache_home=${XDG_CACHE_HOME:-${HOME:+$HOME/.cache}}
tidy_clean=${TIDY_CLEAN_DIR:-${cache_home:-$build}/clang-tidy-clean}

for tool in clang-tidy-16 cppcheck clang-format python3 cmake; do
  command -v "$tool" >/dev/null ||
    { echo "static analysis: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

status=0
started=$SECONDS
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake -S . -B "$build" -DBUILD_BENCHMARKS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$scratch/cmake" ||
  { cat "$scratch/cmake"; exit 2; }
mkdir -p "$build/product" "$tidy_clean"
# Writes the compile database of the product code alone, for both analysers, and prints a line
# "KEY<tab>clean|read<tab>PATH" for each of its files. The key of a file is a hash of the tool's
# version, .clang-tidy, the compile command and the file as the compiler preprocesses it, with
# its comments (and so its NOLINT marks), the checkout's path replaced by a mark in both; "clean"
# says clang-tidy found nothing under that key.
python3 - "$root" "$build" "$jobs" "$tidy_clean" >"$scratch/files" <<'EOF'
import concurrent.futures, hashlib, json, os, re, shlex, subprocess, sys
root, build, jobs, tidy_clean = sys.argv[1:]
entries = []
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if path.startswith("..") or re.match(r"(tests|fuzz|bench|build[^/]*)/", path):
        continue
    if path.endswith("_test.cpp"):
        continue
    entries.append(entry)
json.dump(entries, open(os.path.join(build, "product", "compile_commands.json"), "w"), indent=1)

common = hashlib.sha256()
common.update(subprocess.run(["clang-tidy-16", "--version"], capture_output=True).stdout)
common.update(open(os.path.join(root, ".clang-tidy"), "rb").read())

def key(entry):
    words = entry.get("arguments") or shlex.split(entry["command"])
    command, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif word not in ("-c", "-MD", "-MMD"):
            command.append(word)
    done = subprocess.run(command + ["-E", "-C"], cwd=entry["directory"], capture_output=True)
    if done.returncode != 0:
        return "-"  # no key: always read
    digest = common.copy()
    here = root.encode()
    digest.update(json.dumps(words).encode().replace(here, b"@ROOT@") + b"\0" +
                  done.stdout.replace(here, b"@ROOT@"))
    return digest.hexdigest()

with concurrent.futures.ThreadPoolExecutor(int(jobs)) as pool:
    for entry, found in zip(entries, pool.map(key, entries)):
        clean = found != "-" and os.path.exists(os.path.join(tidy_clean, found))
        print(found, "clean" if clean else "read", os.path.join(entry["directory"], entry["file"]),
              sep="\t")
EOF

while IFS=$'\t' read -r key state path; do
  if [ "$state" = read ]; then printf '%s\0%s\0' "$key" "$path"; fi
done <"$scratch/files" >"$scratch/to_read"
echo "== clang-tidy ($(tr -cd '\0' <"$scratch/to_read" | wc -c | awk '{print $1 / 2}') of" \
  "$(wc -l <"$scratch/files") files; the others are unchanged since found clean)"
step=$SECONDS
mkdir "$scratch/tidy"
tidy_status=0
# One output file per source, so that parallel runs do not interleave their reports; a file
# without findings has its key recorded.
xargs -0 -r -n 2 -P "$jobs" sh -c \
  'clang-tidy-16 -p "$0/product" --quiet "$4" >"$1/$(echo "$4" | tr / _)" 2>&1 || exit 1
   [ "$3" = - ] || touch "$2/$3"' \
  "$build" "$scratch/tidy" "$tidy_clean" <"$scratch/to_read" || tidy_status=$?
# A header's finding comes once from every file that includes it: each is printed once.
python3 - "$root/" "$scratch/tidy" >"$scratch/tidy_findings" <<'EOF'
import os, re, sys
prefix, folder = sys.argv[1:]
heading = re.compile(r"^\S.*:\d+:\d+: (warning|error): ")
chatter = re.compile(r"^(\d+ warnings?( and \d+ errors?)? generated\.|\d+ warnings? treated as "
                     r"errors|Error while processing .*|Suppressed \d+ warnings.*)$")
blocks = {}
for name in sorted(os.listdir(folder)):
    lines = None
    for line in open(os.path.join(folder, name), errors="replace"):
        line = line.rstrip("\n").replace(prefix, "")
        if chatter.match(line):
            continue
        if heading.match(line):
            lines = [] if line not in blocks else None
            if lines is not None:
                blocks[line] = lines
        elif lines is not None:
            lines.append(line)
for first in sorted(blocks):
    print(first, *blocks[first], sep="\n")
EOF
if [ -s "$scratch/tidy_findings" ]; then
  cat "$scratch/tidy_findings"
  echo "clang-tidy: $(grep -cE '^\S.*:[0-9]+:[0-9]+: (warning|error): ' "$scratch/tidy_findings") findings"
  status=1
elif ((tidy_status != 0)); then
  cat "$scratch"/tidy/*
  echo "clang-tidy: failed (status $tidy_status)"
  status=1
else
  echo "clang-tidy: no findings ($((SECONDS - step)) s)"
fi

echo "== cppcheck"
step=$SECONDS
if cppcheck --project="$build/product/compile_commands.json" -j "$jobs" --quiet \
  --enable=warning,performance,portability --inline-suppr --error-exitcode=1 \
  --template='{file}:{line}:{column}: {severity}: {message} [{id}]' 2>"$scratch/cppcheck"; then
  echo "cppcheck: no findings ($((SECONDS - step)) s)"
else
  sed "s|$root/||" "$scratch/cppcheck"
  echo "cppcheck: findings above"
  status=1
fi

echo "== clang-format"
step=$SECONDS
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.cc' '*.hpp' >"$scratch/sources"
else
  find . \( -name 'build*' -o -name node_modules -o -name '.*' ! -name . \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.hpp' \) -print \
    >"$scratch/sources"
fi
format_status=0
# Files deleted in the work tree but not yet in git's index are left out.
while read -r file; do [ -f "$file" ] && printf '%s\0' "$file"; done <"$scratch/sources" |
  xargs -0 -P "$jobs" -n 16 clang-format --dry-run -Werror >"$scratch/format" 2>&1 ||
  format_status=$?
if [ -s "$scratch/format" ] || ((format_status != 0)); then
  cat "$scratch/format"
  echo "clang-format: files above differ from .clang-format (clang-format -i FILE fixes them)"
  status=1
else
  echo "clang-format: no findings ($((SECONDS - step)) s)"
fi

echo "static analysis: $( ((status == 0)) && echo passed || echo FAILED) in $((SECONDS - started)) s"
exit "$status"
