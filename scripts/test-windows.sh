#!/usr/bin/env bash
# Builds the windows-core preset (the Qt-free core, the Windows backends,
# the pipe box and their tests, with mingw-w64) and runs its tests under
# wine, in a wine prefix of its own in a temporary folder that goes when the
# run ends. QX740_WERROR=1 builds with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
configure_args=()
[[ ${QX740_WERROR:-0} == 1 ]] && configure_args+=(-DQX740_WERROR=ON)
cmake --preset windows-core "${configure_args[@]}"
cmake --build --preset windows-core

prefix=$(mktemp -d)
export WINEPREFIX=$prefix WINEDEBUG=-all
# No prompts to install wine's .NET and HTML engines into the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
ctest --preset windows-core -j2
