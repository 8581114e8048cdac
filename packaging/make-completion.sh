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
# was built; --device is completed from `qx740ctl list -q`, with each box's
# whole path and its short form (the part after the last '#').

# The word as the shell will pass it: backslashes and quotes taken away
# (no eval: the line is text, not a command).
_qx740ctl_unquote() {
  local text=$1 out= quote= c i
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    if [[ -n $quote ]]; then
      if [[ $c == "$quote" ]]; then quote=; else out+=$c; fi
    elif [[ $c == '\' ]]; then
      ((i++))
      out+=${text:i:1}
    elif [[ $c == [\"\'] ]]; then
      quote=$c
    else
      out+=$c
    fi
  done
  printf '%s' "$out"
}

_qx740ctl() {
  local cur prev words cword split
  # -s: "--device=v" is the option --device and the value "v".
  _init_completion -s -n ':&' || return

HEAD
  table sub subs
  table opt flags
  table value valued
  table file filed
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
      # Matched against the word as typed but unquoted: an earlier Tab put
      # "\&" in the line, which the path itself does not hold.
      local box form typed forms
      typed=$(_qx740ctl_unquote "$cur")
      COMPREPLY=()
      while IFS= read -r box; do
        forms=("$box")
        [[ $box == *#?* ]] && forms+=("${box##*#}")
        for form in "${forms[@]}"; do
          [[ $form == "$typed"* ]] && COMPREPLY+=("$(printf '%q' "$form")")
        done
      done < <(qx740ctl list -q 2>/dev/null)
      # The shell replaces only what follows the word's last ':'.
      __ltrim_colon_completions "$cur"
      return
      ;;
    --cfgfile)
      COMPREPLY=($(compgen -W "mqtt.ini config.ini" -- "$cur"))
      return
      ;;
  esac
  if [[ " ${filed[$path]-} ${filed[qx740ctl]-} " == *" $prev "* ]]; then
    _filedir
    return
  fi
  if [[ " ${valued[$path]-} ${valued[qx740ctl]} " == *" $prev "* ]]; then
    return  # a value of the user's own
  fi
  [[ $split == true ]] && return  # --option=value of an option without completion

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
