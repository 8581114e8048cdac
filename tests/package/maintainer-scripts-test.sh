#!/usr/bin/env bash
# What the package's postinst and postrm tell udev, with a box plugged in:
#   maintainer-scripts-test.sh POSTINST POSTRM
# Each script runs in a mount namespace of its own, where /run/udev exists
# (udev "runs"), /sys holds one box (0525:a4a8 at bus 1, device 7) and one
# other device, and udevadm and setfacl are stand-ins that write down how
# they were called. Needs root (for the namespace); exit 77 (skipped)
# otherwise.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 POSTINST POSTRM" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
  echo "maintainer scripts test: needs root for a mount namespace (skipped)"
  exit 77
fi
postinst=$(realpath "$1")
postrm=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in udevadm setfacl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done

# run SCRIPT ARGUMENT: the calls the script made, one a line.
run() {
  : >"$work/calls"
  # shellcheck disable=SC2016  # expanded by the inner shell
  unshare --mount sh -ec '
    mount -t tmpfs none /run && mkdir /run/udev
    mount -t tmpfs none /sys
    box=/sys/bus/usb/devices/1-1 other=/sys/bus/usb/devices/1-2
    mkdir -p "$box" "$other"
    echo 0525 >"$box/idVendor"; echo a4a8 >"$box/idProduct"
    printf "MAJOR=189\nDEVNAME=bus/usb/001/007\nDEVTYPE=usb_device\n" >"$box/uevent"
    echo 1d6b >"$other/idVendor"; echo 0002 >"$other/idProduct"
    printf "DEVNAME=bus/usb/001/001\n" >"$other/uevent"
    PATH="$1:$PATH" sh "$2" "$3"
  ' sh "$work/bin" "$1" "$2"
  cat "$work/calls"
}

failures=0
expect() { # WHAT EXPECTED GOT
  if [ "$2" = "$3" ]; then
    echo "ok:   $1"
  else
    printf 'FAIL: %s\n  expected:\n%s\n  got:\n%s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

trigger="udevadm trigger --subsystem-match=usb --attr-match=idVendor=0525 --attr-match=idProduct=a4a8 --action=change"
expect "postinst configure: reload, then a change event for the box" \
  "udevadm control --reload
$trigger" "$(run "$postinst" configure)"
for action in remove purge; do
  expect "postrm $action: reload, the box's ACL cleared, then a change event" \
    "udevadm control --reload
setfacl -b /dev/bus/usb/001/007
$trigger" "$(run "$postrm" "$action")"
done
for action in upgrade failed-upgrade abort-install; do
  expect "postrm $action: nothing" "" "$(run "$postrm" "$action")"
done
expect "postinst abort-upgrade: nothing" "" "$(run "$postinst" abort-upgrade)"

[ "$failures" -eq 0 ] || { echo "maintainer scripts test: $failures failures"; exit 1; }
echo "maintainer scripts test: passed"
