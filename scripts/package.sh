#!/usr/bin/env bash
# Builds the programs and manual pages into build/package and makes the Debian package there:
#   bash scripts/package.sh
# The tools it needs (cmake, g++, scdoc, dpkg-dev, file) come with: bash scripts/setup.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build/package -j"$(nproc)"
rm -f build/package/*.deb
(cd build/package && cpack -G DEB >/dev/null)
ls build/package/*.deb
