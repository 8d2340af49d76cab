# bash completion for orrery                              -*- shell-script -*-
#
# Subcommands and options are read from the tool's own --help, so that the
# completion always matches the tool being completed; every other word is a
# file name.

_orrery_subcommands() {
  "$1" --help 2>/dev/null |
    awk '/^Subcommands:/ { on = 1; next } on && !NF { exit } on { print $1 }'
}

_orrery_options() {
  "$1" "$2" --help 2>/dev/null | sed -nE 's/^ +(-[^ ]*).*/\1/p' | tr ',' '\n'
}

_orrery() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local tool=${COMP_WORDS[0]} subcommand="" i words
  # The tool as typed (a relative or ~ path included), else the one on PATH.
  tool=${tool/#\~/$HOME}
  if [[ ! -x $tool ]] && ! tool=$(type -P orrery); then
    return
  fi
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} != -* ]]; then
      subcommand=${COMP_WORDS[i]}
      break
    fi
  done

  if [[ -z $subcommand ]]; then
    if [[ $cur == -* ]]; then
      words="--help --version"
    else
      words=$(_orrery_subcommands "$tool")
    fi
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
    return
  fi

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_orrery_options "$tool" "$subcommand")" -- "$cur")
    return
  fi
  case $prev in
    --progid)
      mapfile -t COMPREPLY < <(compgen -W "Orrery.Lodestar Orrery.Lodestar.1" -- "$cur")
      return
      ;;
    --half-bits | --bits)
      return
      ;;
  esac
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _orrery orrery
