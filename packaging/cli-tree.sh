#!/usr/bin/env bash
# Walks a CLI11 program's --help, from the top command down every
# subcommand, and prints one line per finding, tab-separated:
#   PATH  sub    NAME      a subcommand of PATH
#   PATH  opt    NAME      an option of PATH that takes no value
#   PATH  value  NAME      an option of PATH followed by a value
#   PATH  files  -         PATH takes file names (a FILE, PROFILE or CSV positional)
#   PATH  file   NAME      an option of PATH followed by a file name (FILE,
#                          CSV, PROFILE or LEDGER: an SQLite file, say)
# PATH is the words after the program name ("" for the program itself,
# "wifi join"). Used to make the shell completion and the manual's
# subcommand section from the help the program itself prints.
set -euo pipefail
program=$1

walk() {
  local path=$1 help
  # shellcheck disable=SC2086  # the path is words on purpose
  help=$("$program" $path --help)
  awk -v path="$path" '
    /^[A-Za-z][A-Za-z ]*:$/ { section = $0; next }
    /^$/ { next }
    section == "Subcommands:" && /^  [^ -]/ { print path "\tsub\t" $1; next }
    section == "Options:" && /^  -/ {
      n = split($1, names, ",")
      valued = ($0 ~ /^  -[^ ]+ [A-Z]/)
      file = ($2 ~ /^(FILE|CSV|PROFILE|LEDGER)(:|=|$)/)
      for (i = 1; i <= n; i++) {
        print path "\t" (valued ? "value" : "opt") "\t" names[i]
        if (valued && file) print path "\tfile\t" names[i]
      }
      next
    }
    section == "Positionals:" && /^  (FILE|PROFILE|CSV) / { print path "\tfiles\t-" }
  ' <<<"$help"
  local sub
  for sub in $(awk '/^Subcommands:$/ { on = 1; next } /^$/ { on = 0 } on && /^  [^ -]/ { print $1 }' <<<"$help"); do
    walk "${path:+$path }$sub"
  done
}

walk ""
