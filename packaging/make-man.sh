#!/usr/bin/env bash
# Writes a program's manual page from its own --help and --version:
#   make-man.sh PROGRAM "WHAT IT DOES" OUT.1 [--subcommands] [--include FILE.h2m]
# With --subcommands, every subcommand's --help follows in a section of its
# own, without the text that it shares with the program's help. FILE.h2m
# adds sections written by hand (help2man's include format: ENVIRONMENT,
# FILES). The help's "Exit codes:" block becomes the EXIT STATUS section,
# so that the codes are listed in one place, the program's own help.
set -euo pipefail
program=$1
name=$2
out=$3
shift 3
subcommands=0
extra=""
while [ $# -gt 0 ]; do
  case $1 in
    --subcommands) subcommands=1 ;;
    --include) extra=$2; shift ;;
    *) echo "make-man.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
here=$(dirname "$0")
include=$(mktemp)
trap 'rm -f "$include"' EXIT

# roff: backslashes shown as such, no line taken for a request.
roff() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

# The first text without the lines at its end that the second ends with too
# (the notes every help repeats), and without blank lines at its end.
own_part() {
  awk -v top="$2" '
    BEGIN { nt = split(top, t, "\n") }
    { h[++nh] = $0 }
    END {
      k = 0
      while (k < nh && k < nt && h[nh - k] == t[nt - k]) k++
      last = nh - k
      while (last > 0 && h[last] == "") last--
      for (i = 1; i <= last; i++) print h[i]
    }
  ' <<<"$1"
}

top=$("$program" --help)
exit_codes=0
if grep -q '^Exit codes:$' <<<"$top"; then exit_codes=1; fi
{
  [ -z "$extra" ] || cat "$extra"
  if [ "$exit_codes" -eq 1 ]; then
    echo "[EXIT STATUS]"
    echo '.\" qx740: the exit codes of the help'
  fi
  if [ "$subcommands" -eq 1 ]; then
    echo "[SUBCOMMANDS]"
    "$here/cli-tree.sh" "$program" | awk -F'\t' '$2 == "sub" { print ($1 == "" ? "" : $1 " ") $3 }' |
      while IFS= read -r path; do
        # shellcheck disable=SC2086  # the path is words on purpose
        help=$("$program" $path --help)
        echo ".SS \"$path\""
        echo ".nf"
        own_part "$help" "$top" | roff
        echo ".fi"
      done
  fi
  program_base=$(basename "$program")
  echo "[SEE ALSO]"
  for page in qx740-config qx740ctl qx740-sim; do
    [[ $page == "$program_base" ]] || echo ".BR $page (1),"
  done
  echo ".BR qx740-profile (5)"
} >"$include"

# help2man fills the lines of a paragraph into one; an example is a command
# line of its own, so EXAMPLES is left unfilled.
help2man --no-info --no-discard-stderr --name "$name" --include "$include" "$program" |
  awk '
    /^\.SH / && examples { print ".fi"; examples = 0 }
    { print }
    $0 == ".SH EXAMPLES" { print ".nf"; examples = 1 }
    END { if (examples) print ".fi" }
  ' >"$out.tmp"
if [ "$exit_codes" -eq 1 ]; then
  # The help's block of exit codes moves from OPTIONS to EXIT STATUS.
  awk '
    /^\.SS "Exit codes:"$/ { taking = 1; next }
    taking && /^\.S[HS] / { taking = 0 }
    taking { codes = codes $0 "\n"; next }
    $0 == ".\\\" qx740: the exit codes of the help" { placeholder = NR; lines[NR] = ""; next }
    { lines[NR] = $0 }
    END {
      if (codes == "" || !placeholder) { print "make-man.sh: no exit codes in the help" > "/dev/stderr"; exit 1 }
      for (i = 1; i <= NR; i++) {
        if (i == placeholder) printf "%s", codes
        else if (i in lines) print lines[i]
      }
    }
  ' "$out.tmp" >"$out.moved"
  mv "$out.moved" "$out.tmp"
fi
mv "$out.tmp" "$out"
