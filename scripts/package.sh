#!/usr/bin/env bash
# Builds the programs (the tested RelWithDebInfo flavour; the package strips them) and the manual
# pages into build/package and makes the Debian package there:
#   bash scripts/package.sh
# The tools it needs (cmake, g++, scdoc, dpkg-dev, file) come with: bash scripts/setup.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler_cache.sh
cmake -S . -B build/package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DWARNINGS_AS_ERRORS=ON "${compiler_cache_options[@]}" >/dev/null
# Only what the package holds: the programs and the manual pages.
cmake --build build/package -j"$(nproc)" \
  --target toolprime git-credential-korvel korvel-broker-probe manual_pages
rm -f build/package/*.deb
(cd build/package && cpack -G DEB >/dev/null)
ls build/package/*.deb
