#!/usr/bin/env bash
# The bash completion of qx740ctl as a user meets it: made by
# packaging/make-completion.sh from the built program, sourced in a real
# interactive bash under tmux, driven with Tab keys, judged by the screen.
# Boxes come from a qx740-sim of the test's own, so that --device completes
# real paths (which hold '&' and '#').
#   completion_test.sh QX740CTL QX740SIM SOURCE_DIR
# Exit 77 (skipped) without tmux or bash-completion.
set -euo pipefail
ctl=$(realpath "$1")
sim=$(realpath "$2")
src=$(realpath "$3")

command -v tmux >/dev/null || { echo "SKIPPED: tmux is missing (scripts/install-deps.sh)"; exit 77; }
bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] || { echo "SKIPPED: bash-completion is missing"; exit 77; }

work=$(mktemp -d /tmp/qx740-completion-XXXXXX)
chmod 700 "$work"
socket=$work/tmux
sim_pid=
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "ok: $1"; }
fail() {
  echo "FAILED: $1"
  echo "--- screen:"
  screen
  echo "---"
  failures=$((failures + 1))
}

"$src/packaging/make-completion.sh" "$ctl" "$work/completion"
mkdir "$work/bin" "$work/run" "$work/files"
chmod 700 "$work/run"
ln -s "$ctl" "$work/bin/qx740ctl"
touch "$work/files/"{profile.ini,values.csv,secrets.txt,report.jsonl,ledger.db}

XDG_RUNTIME_DIR=$work/run "$sim" --no-announce --boxes 2 >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 300); do
  grep -qx ready "$work/sim.out" && break
  sleep 0.1
done
grep -qx ready "$work/sim.out" || { echo "qx740-sim did not start: $(cat "$work/sim.out")"; exit 1; }
box=$work/run/qx740/boxes/'usb#vid_0525&pid_a4a8#SIM000'

tmux -S "$socket" new-session -d -x 200 -y 50 -s t \
  "env -i HOME=$work PATH=$work/bin:/usr/bin:/bin TERM=screen LANG=C.UTF-8 \
   XDG_RUNTIME_DIR=$work/run bash --norc --noprofile"
keys() { tmux -S "$socket" send-keys -t t "$@"; }
screen() { tmux -S "$socket" capture-pane -p -J -t t; }
# The line being edited: the last line of the screen that is not empty.
current_line() { screen | sed '/^$/d' | tail -n 1; }
# Waits (at most 10 s) until the screen shows one of the texts (fixed
# strings).
shows() {
  local _ text
  for _ in $(seq 100); do
    for text in "$@"; do
      screen | grep -qF -- "$text" && return 0
    done
    sleep 0.1
  done
  return 1
}
# Waits until the line being edited is exactly one of the texts (the screen
# keeps the blank after an empty prompt, or not).
line_is() {
  local _ text line
  for _ in $(seq 100); do
    line=$(current_line)
    for text in "$@"; do
      [ "$line" = "$text" ] && return 0
    done
    sleep 0.1
  done
  return 1
}
# An empty line on a clear screen: Ctrl+C drops the line, Ctrl+L (readline's
# own, so in order with the keys that follow) clears the screen.
fresh_line() {
  keys C-c
  keys C-l
  line_is '$' '$ ' || true
}

keys "PS1='\$ '; source $bash_completion; source $work/completion; cd $work/files" Enter
keys "clear" Enter
line_is '$' '$ ' || { fail "the shell did not start"; exit 1; }

# --device: the common part of the paths goes in with '&' escaped; the next
# Tab still lists both boxes, and a digit more completes one, which the
# command then reaches.
fresh_line
keys "qx740ctl --device v" Tab
if line_is "\$ qx740ctl --device virtual:${box//&/\\&}"; then
  pass "--device v<Tab>: the paths' common part, & escaped"
else
  fail "--device v<Tab> did not insert the paths' common part"
fi
keys Tab Tab
if shows "#SIM0001" && shows "#SIM0002"; then
  pass "--device <common part><Tab><Tab>: both boxes listed"
else
  fail "after the escaped common part, Tab Tab lists no box"
fi
keys 2 Tab
if line_is "\$ qx740ctl --device virtual:${box//&/\\&}2 "; then
  pass "--device ...SIM0002<Tab>: the whole path"
else
  fail "--device ...SIM0002<Tab> did not complete the path"
fi
keys -- "--json version" Enter
if shows "\"device\":\"virtual:${box}2\"" "\"device\": \"virtual:${box}2\""; then
  pass "the completed path reaches SIM0002"
else
  fail "the completed path did not reach SIM0002"
fi

# Short forms: the part after the last '#'.
fresh_line
keys "qx740ctl --device " Tab Tab
shows "#SIM0002" || true  # the list is there
if screen | grep -qE '(^| )SIM0001( |$)' && screen | grep -qE '(^| )SIM0002( |$)'; then
  pass "--device <Tab><Tab>: short forms listed"
else
  fail "--device <Tab><Tab> offers no short form"
fi
fresh_line
keys "qx740ctl --device SIM" Tab
if line_is '$ qx740ctl --device SIM000'; then
  pass "--device SIM<Tab>: the short forms' common part"
else
  fail "--device SIM<Tab> did not complete the short forms"
fi
keys 1 Tab
if line_is '$ qx740ctl --device SIM0001 '; then
  pass "--device SIM0001<Tab>"
else
  fail "--device SIM0001<Tab> did not complete"
fi

# --device=v: a box path, never a subcommand.
fresh_line
keys "qx740ctl --device=v" Tab
if line_is "\$ qx740ctl --device=virtual:${box//&/\\&}"; then
  pass "--device=v<Tab>: a box path"
else
  fail "--device=v<Tab> did not complete a box path"
fi

# File names: apply's profile and the options that take a file.
cases=(
  "apply pro|apply profile.ini "
  "apply profile.ini --values va|apply profile.ini --values values.csv "
  "apply profile.ini --secrets se|apply profile.ini --secrets secrets.txt "
  "apply profile.ini --report re|apply profile.ini --report report.jsonl "
  "apply profile.ini --ledger le|apply profile.ini --ledger ledger.db "
  "ledger show --ledger le|ledger show --ledger ledger.db "
)
for entry in "${cases[@]}"; do
  typed=${entry%%|*}
  want=${entry#*|}
  fresh_line
  keys "qx740ctl $typed" Tab
  if line_is "\$ qx740ctl $want"; then
    pass "$typed<Tab>: a file name"
  else
    fail "$typed<Tab> gave no file name"
  fi
done

# What the tables gave before still works: subcommands and options.
fresh_line
keys "qx740ctl wifi j" Tab
line_is '$ qx740ctl wifi join ' && pass "wifi j<Tab>" || fail "wifi j<Tab>"
fresh_line
keys "qx740ctl upload --dev" Tab
line_is '$ qx740ctl upload --device ' && pass "upload --dev<Tab>" || fail "upload --dev<Tab>"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all completion checks passed"
