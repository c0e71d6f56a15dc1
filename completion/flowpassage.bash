# bash completion for Tarnwick, Oxmere and flowplot: their options, and
# folders wherever a FOLDER stands (each program reads a folder, never a
# file); flowplot's -o takes a file name.  Installed under each program's
# name in bash-completion's completions folder; it also works sourced on
# its own, without bash-completion.

# The options each program's --help lists; keep them in step with it.
_flowpassage_options() {
  case $1 in
    Tarnwick) echo "-j --jobs= --summary --quiet --json --json= --table --area-factor --ratio-factor --tt --exit-status= -h --help --version --" ;;
    Oxmere) echo "-j --jobs= --summary --quiet --json --json= --table --area-factor --ratio-factor --tt --exact-thetas --exit-status= -h --help --version --" ;;
    flowplot) echo "-o --help --version" ;;
  esac
}

# Folder (-d) or file (-f) names that begin with $cur, through
# bash-completion's _filedir where it is loaded (it quotes names and expands ~).
_flowpassage_paths() {
  if declare -F _filedir >/dev/null 2>&1; then
    if [[ $1 == -d ]]; then _filedir -d; else _filedir; fi
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen "$1" -- "$cur")
}

_flowpassage_complete() {
  local cur prev cword
  local -a words
  if declare -F _init_completion >/dev/null 2>&1; then
    # -s splits --jobs=N, so that prev is --jobs and cur the number.
    _init_completion -s || return
  else
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${COMP_WORDS[cword]}
    prev=${COMP_WORDS[cword - 1]}
    # bash splits --jobs=N into "--jobs" "=" "N".
    if [[ $cur == = ]]; then
      cur=
    elif [[ $prev == = ]] && ((cword >= 2)); then
      prev=${COMP_WORDS[cword - 2]}
    fi
  fi
  local program=${words[0]##*/}

  case $prev in
    -j | --jobs | --area-factor | --ratio-factor | --tt)
      # A thread count, a factor or a theta: nothing to offer.
      COMPREPLY=()
      return
      ;;
    --exit-status)
      if [[ $program != flowplot ]]; then
        mapfile -t COMPREPLY < <(compgen -W "program conventional" -- "$cur")
        return
      fi
      ;;
    --table)
      if [[ $program != flowplot ]]; then
        _flowpassage_paths -f
        return
      fi
      ;;
    -o)
      if [[ $program == flowplot ]]; then
        _flowpassage_paths -f
        return
      fi
      ;;
  esac

  # After "--" every argument is a FOLDER.
  local i options_done=0
  for ((i = 1; i < cword; i++)); do
    [[ ${words[i]} == -- ]] && options_done=1
  done

  if ((!options_done)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_flowpassage_options "$program")" -- "$cur")
    [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi
  _flowpassage_paths -d
}

complete -F _flowpassage_complete Tarnwick Oxmere flowplot
