#!/usr/bin/env bash
# Builds everything and runs every test: unit, GUI (offscreen), USB under
# umockdev and end-to-end against qx740-sim, first in the normal build, then
# the same suite under AddressSanitizer + UndefinedBehaviorSanitizer, then
# each fuzz target for a short while (QX740_FUZZ_SECONDS, default 30), then
# the Windows core (scripts/test-windows.sh: the windows-core preset built
# with mingw-w64, its tests under wine), then the package test
# (scripts/package-test.sh: the Debian packages built from the normal build,
# installed, used and purged), which needs root or passwordless sudo.
#
#   scripts/test.sh               everything
#   scripts/test.sh --quick       the normal build's suite only
#   scripts/test.sh --no-package  everything but the package test
#
# QX740_WERROR=1 builds with warnings as errors (CI does).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen

log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Runs one preset's suite and remembers how many tests it ran.
configure_args=()
[[ ${QX740_WERROR:-0} == 1 ]] && configure_args+=(-DQX740_WERROR=ON)
run_suite() {
  cmake --preset "$1" "${configure_args[@]}"
  cmake --build --preset "$1"
  ctest --preset "$1" -j2 | tee -a "$log"
}

run_suite default
if [[ ${1:-} != --quick ]]; then
  run_suite asan
  tests/fuzz/run "${QX740_FUZZ_SECONDS:-30}"
  scripts/test-windows.sh | tee -a "$log"
  if [[ ${1:-} == --no-package ]]; then
    echo "package test left out (--no-package)"
  elif [ "$(id -u)" -eq 0 ]; then
    scripts/package-test.sh build
  elif sudo -n true 2>/dev/null; then
    sudo -n scripts/package-test.sh build
  else
    echo "package test skipped: needs root"
  fi
fi

passed=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" |
         awk '{ n += $1 } END { print n + 0 }')
echo "all suites: ${passed} passed, 0 failed"
