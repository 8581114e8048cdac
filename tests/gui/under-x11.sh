#!/bin/sh
# Runs one window test as a person meets the window: on an X server of its
# own (Xvfb) with a window manager (openbox) that gives focus, places
# windows and asks them whether they are alive. Exit status 77 (skipped)
# when either program is missing.
set -u
if ! command -v Xvfb >/dev/null 2>&1 || ! command -v openbox >/dev/null 2>&1; then
  echo "Xvfb or openbox is not installed (scripts/install-deps.sh installs them)"
  exit 77
fi
work=$(mktemp -d)
cleanup() {
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
if [ ! -s "$work/display" ]; then cat "$work/xvfb.log"; exit 1; fi
DISPLAY=:$(cat "$work/display")
export DISPLAY

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
# The window manager is up once it has named itself on the root window.
i=0
while [ $i -lt 200 ]; do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then break; fi
  sleep 0.05
  i=$((i + 1))
done

QT_QPA_PLATFORM=xcb "$@"
