#!/usr/bin/env bash
# Checks that programs were built with Debian's hardening flags:
#   check-hardening.sh PROGRAM...
# hardening-check (devscripts) judges PIE, the stack protector, the checked
# (fortified) libc functions, read-only relocations and immediate binding.
# Control-flow protection is judged here: Debian 12's C library start files
# carry no IBT/SHSTK mark, so the linker leaves the mark off every program
# and hardening-check's own test says "no" for any of them. Instead the
# program's code must hold the endbr64 landing pads that -fcf-protection
# puts at its functions: thousands in ours, against the start files' two or
# three in a program built without it.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 PROGRAM..." >&2; exit 2; }
command -v hardening-check >/dev/null || {
  echo "hardening-check not found (scripts/install-deps.sh installs devscripts)" >&2
  exit 2
}
landing_pads_needed=100
failed=0
for program in "$@"; do
  if ! report=$(hardening-check --nocfprotection "$program" 2>&1); then
    echo "$report"
    failed=1
  fi
  if [ "$(uname -m)" = x86_64 ]; then
    pads=$(objdump -d --no-show-raw-insn "$program" | grep -c $'\tendbr64' || true)
    if [ "$pads" -lt "$landing_pads_needed" ]; then
      echo "$program: no control-flow protection ($pads endbr64 instructions)"
      failed=1
    fi
  fi
done
exit "$failed"
