#!/usr/bin/env bash
# Builds the programs (the tested RelWithDebInfo flavour, hardened; the package strips them) and
# the manual pages into build/package and makes the Debian package there:
#   bash scripts/package.sh
# The package is reproducible: the same commit gives the same bytes in any folder, at any time.
# Its dates are SOURCE_DATE_EPOCH, by default the time of the last commit (outside a git
# checkout, that of the newest source file); paths are written relative to the checkout; CPack
# fixes the archives' owners and order; the modes of what it writes follow a fixed umask.
# The tools it needs (cmake, g++, scdoc, dpkg-dev, file) come with: bash scripts/setup.sh
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    SOURCE_DATE_EPOCH=$(find . -path ./build -prune -o -type f -printf '%T@\n' |
      sort -n | tail -n 1 | cut -d. -f1)
fi
export SOURCE_DATE_EPOCH
# Without the compiler cache: an object it hands back may come from another build folder of the
# same sources, whose name the debug information then carries.
cmake -S . -B build/package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DWARNINGS_AS_ERRORS=ON -DCMAKE_CXX_COMPILER_LAUNCHER= >/dev/null
# Only what the package holds: the programs and the manual pages.
cmake --build build/package -j"$(nproc)" \
  --target toolprime git-credential-korvel korvel-broker-probe manual_pages
rm -f build/package/*.deb
(cd build/package && cpack -G DEB >/dev/null)
ls build/package/*.deb
