#!/usr/bin/env bash
# Every program answers --version with its name and the project's version,
# on standard output, with exit code 0:  check-versions.sh VERSION PROGRAM...
set -u
version=$1
shift
status=0
for program in "$@"; do
  name=$(basename "$program")
  if ! out=$(QT_QPA_PLATFORM=offscreen "$program" --version 2>/dev/null); then
    echo "FAIL $name --version: exit code $?"
    status=1
  elif [[ $out != "$name $version" ]]; then
    echo "FAIL $name --version printed '$out', expected '$name $version'"
    status=1
  else
    echo "ok   $out"
  fi
done
exit $status
