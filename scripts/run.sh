#!/usr/bin/env bash
# Builds the tools, starts a simulated box beside the window, and runs the
# window until it is closed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target qx740-config qx740-sim qx740ctl
sim_pid=""
if [ -x build/bin/qx740-sim ]; then
  build/bin/qx740-sim --boxes 1 &
  sim_pid=$!
  trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
fi
build/bin/qx740-config
