#!/usr/bin/env bash
# Writes the bash completion of qx740ctl (its first argument, the built
# program) to the file named by the second, from the program's own --help.
set -euo pipefail
program=$1
out=$2
here=$(dirname "$0")
tree=$("$here/cli-tree.sh" "$program")

# One associative-array entry per command path, the words of one kind. The
# keys are the program name and the subcommands after it ("qx740ctl wifi"),
# so that none is empty.
table() {
  local kind=$1 name=$2
  echo "  local -A $name=("
  awk -F'\t' -v kind="$kind" '
    $2 != kind { next }
    {
      key = "qx740ctl" ($1 == "" ? "" : " " $1)
      if (!(key in words)) order[++n] = key
      words[key] = ((key in words) ? words[key] " " : "") $3
    }
    END { for (i = 1; i <= n; i++) printf "    [\"%s\"]=\"%s\"\n", order[i], words[order[i]] }
  ' <<<"$tree"
  echo "  )"
}

{
  cat <<'HEAD'
# bash completion for qx740ctl                             -*- shell-script -*-
# Made from `qx740ctl --help` and each subcommand's --help when the program
# was built; --device is completed from `qx740ctl list -q`.

_qx740ctl() {
  local cur prev words cword
  _init_completion -n ':&' || return

HEAD
  table sub subs
  table opt flags
  table value valued
  table files files
  cat <<'BODY'

  # The subcommand path so far (the key of the tables); options and their values are skipped, and
  # global options (those of the program itself) count anywhere.
  local path=qx740ctl i word
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    if [[ $word == -* ]]; then
      [[ " ${valued[$path]-} ${valued[qx740ctl]} " == *" ${word%%=*} "* && $word != *=* ]] && ((i++))
    elif [[ " ${subs[$path]-} " == *" $word "* ]]; then
      path="$path $word"
    fi
  done

  case $prev in
    --device)
      local box
      COMPREPLY=()
      while IFS= read -r box; do
        [[ $box == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$box")")
      done < <(qx740ctl list -q 2>/dev/null)
      return
      ;;
    --cfgfile)
      COMPREPLY=($(compgen -W "mqtt.ini config.ini" -- "$cur"))
      return
      ;;
  esac
  if [[ " ${valued[$path]-} ${valued[qx740ctl]} " == *" $prev "* ]]; then
    return  # a value of the user's own
  fi

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "${flags[$path]-} ${valued[$path]-} ${flags[qx740ctl]} ${valued[qx740ctl]}" -- "$cur"))
  elif [[ -n ${subs[$path]-} ]]; then
    COMPREPLY=($(compgen -W "${subs[$path]}" -- "$cur"))
  elif [[ -n ${files[$path]-} ]]; then
    _filedir
  fi
} &&
  complete -F _qx740ctl qx740ctl

# ex: filetype=sh
BODY
} >"$out.tmp"
mv "$out.tmp" "$out"
