#!/bin/sh
# Starts or stops the qx740-sim shared by the end-to-end tests of one build.
#   sim-fixture.sh start SIM_PROGRAM DIR [SIMULATOR OPTIONS...]
#   sim-fixture.sh stop DIR
# DIR becomes the simulator's private XDG_RUNTIME_DIR (mode 0700), emptied
# first; the state goes to DIR/state.json, output to DIR/sim.out and sim.err.
set -eu

action=${1:-}
case "$action" in
start)
  [ $# -ge 3 ] || { echo "usage: $0 start SIM_PROGRAM DIR [OPTIONS...]" >&2; exit 2; }
  program=$2
  dir=$3
  shift 3
  if [ -f "$dir/sim.pid" ]; then "$0" stop "$dir"; fi
  rm -rf "$dir"
  mkdir -p "$dir"
  chmod 700 "$dir"
  XDG_RUNTIME_DIR=$dir "$program" --state-file "$dir/state.json" "$@" \
    <"/dev/null" >"$dir/sim.out" 2>"$dir/sim.err" &
  echo $! >"$dir/sim.pid"
  # A generous limit for a program that cannot start; not a measurement.
  tries=0
  until grep -qx ready "$dir/sim.out" 2>/dev/null; do
    if ! kill -0 "$(cat "$dir/sim.pid")" 2>/dev/null; then
      echo "qx740-sim ended before it was ready:" >&2
      cat "$dir/sim.err" >&2
      rm -f "$dir/sim.pid"
      exit 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then
      echo "qx740-sim did not say ready" >&2
      cat "$dir/sim.err" >&2
      exit 1
    fi
    sleep 0.05
  done
  cat "$dir/sim.out"
  ;;
stop)
  [ $# -eq 2 ] || { echo "usage: $0 stop DIR" >&2; exit 2; }
  dir=$2
  [ -f "$dir/sim.pid" ] || exit 0
  pid=$(cat "$dir/sim.pid")
  rm -f "$dir/sim.pid"
  kill -TERM "$pid" 2>/dev/null || exit 0
  tries=0
  while kill -0 "$pid" 2>/dev/null; do
    # Ended but not yet reaped by its new parent: gone all the same.
    state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -c1) || true
    [ "$state" = Z ] && break
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
      kill -KILL "$pid" 2>/dev/null || true
      echo "qx740-sim did not stop on SIGTERM; killed" >&2
      exit 1
    fi
    sleep 0.05
  done
  ;;
*)
  echo "usage: $0 start SIM_PROGRAM DIR [OPTIONS...] | stop DIR" >&2
  exit 2
  ;;
esac
