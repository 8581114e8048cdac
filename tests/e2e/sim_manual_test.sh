#!/usr/bin/env bash
# The simulator's manual page as packaging/make-man.sh makes it: each example
# of `qx740-sim --help` is a line of its own there, not run into one
# paragraph with the others.
#   sim_manual_test.sh QX740SIM SOURCE_DIR
# Exit 77 (skipped) without help2man or man.
set -euo pipefail
sim=$1
src=$2
for tool in help2man man; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$src/packaging/make-man.sh" "$sim" "simulated QX740 print servers" "$work/qx740-sim.1"
MANWIDTH=250 man -l "$work/qx740-sim.1" 2>/dev/null | sed 's/^ *//' >"$work/page.txt"
examples=$("$sim" --help | awk '/^Examples:$/ { on = 1; next } on && /^  / { sub(/^ +/, ""); print; next } { on = 0 }')
[ -n "$examples" ] || { echo "FAILED: --help shows no examples"; exit 1; }
failures=0
while IFS= read -r example; do
  if grep -qxF -- "$example" "$work/page.txt"; then
    echo "ok: $example"
  else
    echo "FAILED: not a line of its own in the manual: $example"
    failures=$((failures + 1))
  fi
done <<<"$examples"
[ "$failures" -eq 0 ] || { sed -n '/^EXAMPLES/,/^SEE ALSO/p' "$work/page.txt"; exit 1; }
