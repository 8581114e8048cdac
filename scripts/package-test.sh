#!/usr/bin/env bash
# Builds the Debian packages from an existing build, checks them with
# desktop-file-validate, appstreamcli and lintian, installs them with apt-get
# and tries them as an ordinary user: --version, `qx740ctl list` against a
# simulated box, the window offscreen switching its language (settings
# under the user's configuration folder, captions from the installed file),
# the manual pages (qx740-profile(5) too) and the shell completion. Prints
# the packages' sizes (and fails when README.md names other ones), checks
# the installed programs' hardening and what the maintainer scripts tell
# udev. Then purges them and checks that nothing they installed is left.
# Needs root.
#
#   scripts/package-test.sh [BUILD-DIR]     default: build (the default preset's)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
user=qx740-pkgtest
packages=(qx740-config qx740-sim)

if [ "$(id -u)" -ne 0 ]; then
  echo "package test: needs root" >&2
  exit 2
fi
[ -f "$build/CMakeCache.txt" ] || { echo "package test: no build in $build" >&2; exit 2; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }
step() { echo "== $*"; }

work=$(mktemp -d /tmp/qx740-package-test.XXXXXX)
chmod 755 "$work"
created_user=0
sim_pid=""
stop_sim() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  sim_pid=""
}
cleanup() {
  stop_sim
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q installed &&
      apt-get purge -y -qq "$p" >/dev/null 2>&1 || true
  done
  [ "$created_user" -eq 1 ] && userdel -r "$user" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

step "packages from $build"
rm -rf "$build/packages"
cmake --build "$build" --target debs qx740_window_driver >/dev/null
debs=()
declare -A deb_kb installed_kb
for p in "${packages[@]}"; do
  deb=$(ls "$build"/packages/"${p}"_*.deb)
  debs+=("$deb")
  deb_kb[$p]=$((($(stat -c %s "$deb") + 512) / 1024))
  installed_kb[$p]=$(dpkg-deb -f "$deb" Installed-Size)
done
version=$(dpkg-deb -f "${debs[0]}" Version)

step "sizes"
for p in "${packages[@]}"; do
  echo "$p $version: ${deb_kb[$p]} KiB, ${installed_kb[$p]} KiB installed"
done
# A size the README names must be the built one, within a tenth (it says
# "about"): `qx740-config` (about 600 KB; 1.7 MB installed).
in_kib() { awk -v n="$1" -v u="$2" 'BEGIN { printf "%d", (u == "MB" ? n * 1024 : n) }'; }
near() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b * 0.9 && a <= b * 1.1) }'; }
# shellcheck disable=SC2016  # the backquotes are the README's
named=$(grep -oE '`qx740-(config|sim)` \(about [0-9.]+ [KM]B(; [0-9.]+ [KM]B installed)?' README.md || true)
if [ -z "$named" ]; then
  pass "README.md names no package size that could go stale"
fi
while read -r name _ size unit isize iunit _; do
  [ -n "$name" ] || continue
  p=${name//\`/}
  unit=${unit%[;)]}
  if near "$(in_kib "$size" "$unit")" "${deb_kb[$p]}"; then
    pass "README.md: $p about $size $unit"
  else
    fail "README.md says $p is about $size $unit; it is ${deb_kb[$p]} KiB"
  fi
  if [ -n "${isize:-}" ]; then
    near "$(in_kib "$isize" "$iunit")" "${installed_kb[$p]}" &&
      pass "README.md: $p $isize $iunit installed" ||
      fail "README.md says $p is $isize $iunit installed; it is ${installed_kb[$p]} KiB"
  fi
done <<<"$named"

step "validators"
mkdir "$work/unpacked"
dpkg-deb -x "${debs[0]}" "$work/unpacked"
if desktop-file-validate "$work"/unpacked/usr/share/applications/*.desktop; then
  pass "desktop-file-validate"
else
  fail "desktop-file-validate"
fi
if appstreamcli validate --no-net --pedantic "$work"/unpacked/usr/share/metainfo/*.metainfo.xml \
  >"$work/appstream.txt" 2>&1; then
  pass "appstreamcli validate"
else
  cat "$work/appstream.txt"
  fail "appstreamcli validate"
fi
# Warnings and errors fail; overrides (each with its reason) are honoured.
if lintian --fail-on error,warning "${debs[@]}" >"$work/lintian.txt" 2>&1; then
  pass "lintian"
else
  cat "$work/lintian.txt"
  fail "lintian"
fi

step "maintainer scripts"
mkdir "$work/control"
dpkg-deb -e "${debs[0]}" "$work/control"
if tests/package/maintainer-scripts-test.sh "$work/control/postinst" "$work/control/postrm" \
  >"$work/scripts.txt" 2>&1; then
  pass "postinst and postrm tell udev of the box (change events, its ACL cleared on removal)"
else
  cat "$work/scripts.txt"
  fail "maintainer scripts"
fi

step "install"
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q installed; then
    echo "$p is installed already: purging it first"
    apt-get purge -y -qq "$p" >/dev/null
  fi
done
# Which of the packages' paths exist before they come (shared folders do).
for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' |
  sort -u >"$work/paths"
while IFS= read -r path; do
  if [ -e "$path" ]; then echo "$path"; fi
done <"$work/paths" >"$work/existed"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]}" >"$work/apt.txt" 2>&1 ||
  { cat "$work/apt.txt"; fail "apt-get install"; exit 1; }
pass "apt-get install ./$(basename "${debs[0]}") ./$(basename "${debs[1]}")"
for f in /usr/bin/qx740-config /usr/bin/qx740ctl /usr/libexec/qx740/qx740ctl-full /usr/bin/qx740-sim \
  /usr/share/qx740-config/language_main.ini /usr/lib/udev/rules.d/60-qx740.rules; do
  [ -f "$f" ] || fail "$f missing"
done

if packaging/check-hardening.sh /usr/bin/qx740-config /usr/bin/qx740ctl \
  /usr/libexec/qx740/qx740ctl-full /usr/bin/qx740-sim >"$work/hardening.txt" 2>&1; then
  pass "hardening-check: PIE, stack protector, fortify, full RELRO, control-flow protection"
else
  cat "$work/hardening.txt"
  fail "hardening"
fi

step "as an ordinary user"
if ! id "$user" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/bash "$user"
  created_user=1
fi
home=$(getent passwd "$user" | cut -d: -f6)
rm -rf "$home/.config/qx740-config" "$home/.local/share/qx740-config"
runtime="$work/runtime"
install -d -m 700 -o "$user" "$runtime"
driver="$work/driver"
mkdir -p "$driver/generic"
cp "$build/tests/package/plugins/generic/libqx740_window_driver.so" "$driver/generic/"
chmod -R a+rX "$driver"
out="$work/out"
install -d -m 777 "$out"
as_user() {
  runuser -u "$user" -- env -i HOME="$home" USER="$user" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="$runtime" "$@"
}

for program in qx740-config qx740ctl qx740-sim; do
  got=$(as_user "$program" --version 2>&1) || true
  [ "$got" = "$program $version" ] && pass "$program --version: $got" ||
    fail "$program --version printed '$got'"
done

# The simulator's own process id, to stop it (runuser does not pass signals on).
# shellcheck disable=SC2016  # expanded by the user's shell
as_user sh -c 'echo $$ >"$1"; exec qx740-sim --boxes 1 --no-announce' sh "$out/sim.pid" \
  >"$out/sim.txt" 2>&1 &
for _ in $(seq 50); do
  grep -q '^ready' "$out/sim.txt" && break
  sleep 0.1
done
sim_pid=$(cat "$out/sim.pid")
listed=$(as_user qx740ctl list 2>&1) || true
if [[ $listed == *SIM0001* ]]; then pass "qx740ctl list: $listed"; else fail "qx740ctl list: $listed"; fi
got=$(as_user qx740ctl version 2>&1) || true
[ -n "$got" ] && pass "qx740ctl version: $got" || fail "qx740ctl version printed nothing"
# The whole tool, which qx740ctl starts for apply, ledger and discover.
got=$(as_user qx740ctl apply --help 2>&1) || true
[[ $got == *"Usage: qx740ctl apply"* ]] && pass "qx740ctl apply --help (the whole tool)" ||
  fail "qx740ctl apply --help: $got"

# The window, offscreen, driven from inside by the test plugin.
window() {
  as_user env QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$driver" QT_QPA_GENERIC_PLUGINS=qx740driver \
    QX740_DRIVER_CLICK="$1" QX740_DRIVER_OUT="$out/$2" timeout 60 qx740-config >/dev/null 2>&1
}
installed_ini=/usr/share/qx740-config/language_main.ini
config="$home/.config/qx740-config/config.ini"
title() { # the TITLE of one section of the installed language file
  sed 's/^\xef\xbb\xbf//; s/\r$//' "$installed_ini" |
    awk -v s="[$1]" '/^\[/ { on = ($0 == s) } on && /^TITLE=/ { sub(/^TITLE=/, ""); print; exit }'
}
window lbl9 first.txt || fail "qx740-config ended with an error (exit $?)"
if grep -qx "title $(title ENG)" "$out/first.txt"; then
  pass "after clicking ENG the title is the installed file's: $(title ENG)"
else
  fail "title after the switch: $(grep '^title' "$out/first.txt" || echo none)"
fi
grep -q "^log Language file (installed layout): $installed_ini\$" "$out/first.txt" &&
  pass "log pane names $installed_ini" || fail "log pane: $(grep '^log' "$out/first.txt")"
grep -q "^log Settings file (installed layout): $config" "$out/first.txt" &&
  pass "log pane names $config" || fail "log pane: $(grep '^log' "$out/first.txt")"
if [ -f "$config" ] && grep -q '^LANGUAGE=ENG' "$config" &&
  [ "$(stat -c %U "$config")" = "$user" ]; then
  pass "$config holds LANGUAGE=ENG"
else
  fail "no LANGUAGE=ENG in $config"
fi
window "" second.txt || fail "qx740-config ended with an error (exit $?)"
grep -qx "title $(title ENG)" "$out/second.txt" && pass "the next start is in English" ||
  fail "next start: $(grep '^title' "$out/second.txt" || echo none)"
[ ! -e /usr/bin/config.ini ] || fail "config.ini was written beside the program"

page=$(as_user man -w qx740ctl 2>&1) || true
[ "$page" = /usr/share/man/man1/qx740ctl.1.gz ] && pass "man -w qx740ctl: $page" ||
  fail "man -w qx740ctl: $page"
for p in qx740-config qx740-sim; do
  as_user man -w "$p" >/dev/null 2>&1 || fail "no manual page $p"
done

page=$(as_user man -w qx740-profile 2>&1) || true
[ "$page" = /usr/share/man/man5/qx740-profile.5.gz ] && pass "man -w qx740-profile: $page" ||
  fail "man -w qx740-profile: $page"
got=$(as_user env MANWIDTH=80 man qx740-profile 2>&1 | head -5 | tr -s ' ' | tr '\n' ' ') || true
[[ $got == *"qx740-profile - batch profiles for qx740ctl apply"* ]] &&
  pass "man qx740-profile: NAME says what it is" || fail "man qx740-profile printed: $got"
headings=$(as_user env MANWIDTH=80 man qx740ctl 2>/dev/null | grep -xE 'EXIT STATUS|ENVIRONMENT|FILES' |
  tr '\n' ' ') || true
[ "$headings" = "EXIT STATUS ENVIRONMENT FILES " ] &&
  pass "man qx740ctl: $headings" || fail "man qx740ctl has only these of EXIT STATUS, ENVIRONMENT, FILES: $headings"
profile_doc=/usr/share/doc/qx740-config/apply-profile.md.gz
if [ -f "$profile_doc" ] && zcat "$profile_doc" | cmp -s - docs/apply-profile.md; then
  pass "$profile_doc is docs/apply-profile.md"
else
  fail "$profile_doc is missing or differs from docs/apply-profile.md"
fi

completion=/usr/share/bash-completion/completions/qx740ctl
# shellcheck disable=SC2016  # expanded by the user's shell
got=$(as_user bash -c '
  source /usr/share/bash-completion/bash_completion
  source '"$completion"'
  complete_words() {
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    COMPREPLY=(); _qx740ctl qx740ctl "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
    echo "${COMPREPLY[*]}"
  }
  complete_words qx740ctl wi
  complete_words qx740ctl wifi ""
  complete_words qx740ctl --device ""' 2>&1) || true
mapfile -t lines <<<"$got"
[ "${lines[0]:-}" = wifi ] && [ "${lines[1]:-}" = "scan join ip" ] &&
  [[ ${lines[2]:-} == *SIM0001* ]] && pass "completion: wifi / scan join ip / ${lines[2]}" ||
  fail "completion gave: $got"

stop_sim
wait

step "purge"
dpkg -L "${packages[@]}" | grep -vx '/\.' | sort -u >"$work/owned"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >/dev/null
left=$(comm -23 "$work/owned" "$work/existed" | while IFS= read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done)
if [ -z "$left" ]; then
  pass "nothing of $(wc -l <"$work/owned") installed paths is left"
else
  fail "left after purge: $left"
fi
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ -z "$status" ] || [ "$status" = not-installed ] || fail "$p is $status after the purge"
done

if [ "$failures" -ne 0 ]; then
  echo "package test: $failures failures"
  exit 1
fi
echo "package test: passed"
