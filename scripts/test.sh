#!/usr/bin/env bash
# Builds everything and runs every test (unit, GUI offscreen, USB under
# umockdev, end-to-end against qx740-sim).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
cmake --preset default
cmake --build --preset default
ctest --preset default -j2
