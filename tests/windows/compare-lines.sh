#!/bin/sh
# compare-lines.sh EXPECTED PROGRAM [ARG]...: runs the program and compares
# its output with EXPECTED line by line, line ends aside (a Windows program
# under wine ends its lines in CR LF). Fails with the difference shown.
set -eu
expected=$1
shift
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
status=0
timeout 240 "$@" >"$actual" || status=$?
if ! tr -d '\r' <"$actual" | diff -u "$expected" -; then
  echo "the output differs from $expected" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "the program ended with status $status" >&2
  exit 1
fi
