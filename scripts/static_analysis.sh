#!/usr/bin/env bash
# Static analysis: clang-tidy-16 (settings in .clang-tidy) and cppcheck over the product code,
# and the clang-format check (.clang-format) over every C++ file of the project, tests, fuzz
# targets and benchmarks included. Prints each finding as file:line:column and fails when there
# is any. The product code is every file the build compiles outside tests/, fuzz/ and bench/,
# apart from the *_test.cpp files, read from the compile database of a configured (not built)
# tree in build/analysis, so new files are picked up by themselves.
# Usage: static_analysis.sh        (JOBS=N in the environment: parallel runs, default all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
build=build/analysis

for tool in clang-tidy-16 cppcheck clang-format python3 cmake; do
  command -v "$tool" >/dev/null ||
    { echo "static analysis: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

status=0
started=$SECONDS
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The compile database of the product code alone, for both analysers.
cmake -S . -B "$build" -DBUILD_BENCHMARKS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$scratch/cmake" ||
  { cat "$scratch/cmake"; exit 2; }
mkdir -p "$build/product"
python3 - "$root" "$build/compile_commands.json" "$build/product/compile_commands.json" \
  >"$scratch/files" <<'EOF'
import json, os, re, sys
root, source, target = sys.argv[1:]
entries = []
for entry in json.load(open(source)):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if path.startswith("..") or re.match(r"(tests|fuzz|bench|build[^/]*)/", path):
        continue
    if path.endswith("_test.cpp"):
        continue
    entries.append(entry)
    print(os.path.join(root, path))
json.dump(entries, open(target, "w"), indent=1)
EOF

echo "== clang-tidy ($(wc -l <"$scratch/files") files, $jobs at a time)"
step=$SECONDS
mkdir "$scratch/tidy"
tidy_status=0
# One output file per source, so that parallel runs do not interleave their reports.
xargs -P "$jobs" -I{} sh -c 'clang-tidy-16 -p "$1" --quiet "$2" >"$3/$(echo "$2" | tr / _)" 2>&1' \
  sh "$build/product" {} "$scratch/tidy" <"$scratch/files" || tidy_status=$?
# A header's finding comes once from every file that includes it: each is printed once.
python3 - "$root/" "$scratch/tidy" >"$scratch/tidy_findings" <<'EOF'
import os, re, sys
prefix, folder = sys.argv[1:]
heading = re.compile(r"^\S.*:\d+:\d+: (warning|error): ")
chatter = re.compile(r"^(\d+ warnings?( and \d+ errors?)? generated\.|\d+ warnings? treated as "
                     r"errors|Error while processing .*|Suppressed \d+ warnings.*|Use -header-filter.*)$")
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
# Files deleted in the work tree but not yet in git's index are left out.
while read -r file; do [ -f "$file" ] && printf '%s\0' "$file"; done <"$scratch/sources" |
  xargs -0 -P "$jobs" -n 16 clang-format --dry-run -Werror >"$scratch/format" 2>&1 ||
  format_status=$?
if [ -s "$scratch/format" ] || ((${format_status:-0} != 0)); then
  cat "$scratch/format"
  echo "clang-format: files above differ from .clang-format (clang-format -i FILE fixes them)"
  status=1
else
  echo "clang-format: no findings ($((SECONDS - step)) s)"
fi

echo "static analysis: $( ((status == 0)) && echo passed || echo FAILED) in $((SECONDS - started)) s"
exit "$status"
