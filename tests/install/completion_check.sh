#!/usr/bin/env bash
# Completes command lines of the three programs with the shipped bash
# completion, in a scratch folder holding folders and files, and compares
# the offered words with the expected ones.
# completion_check.sh COMPLETION SCRATCH [BASH_COMPLETION]
# With BASH_COMPLETION (bash-completion's main script) loaded first, the
# completion goes through its helpers; without, through its own fallback.
set -u
completion=$1 scratch=$2 framework=${3-}

rm -rf "$scratch"
mkdir -p "$scratch/casing a" "$scratch/casing-b" "$scratch/-odd"
touch "$scratch/casing.txt" "$scratch/notes.svg"
cd "$scratch" || exit 1
if [[ -n $framework ]]; then
  # shellcheck disable=SC1090
  source "$framework" || exit 1
fi
# shellcheck disable=SC1090
source "$completion" || exit 1

# Completes a command line with the cursor at its end, split into words as
# bash splits it (at blanks, "=" a word of its own; a line that ends in a
# blank completes an empty word), and prints the offered words sorted, "|"
# between.
offered() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  local spaced=${COMP_LINE//=/ = }
  read -ra COMP_WORDS <<<"$spaced"
  [[ $spaced == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _flowpassage_complete "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd'|'
}

failures=0
expect() {
  local want=$1 line=$2 got
  got=$(offered "$line")
  if [[ $got != "$want" ]]; then
    printf 'completing "%s": offered "%s", expected "%s"\n' "$line" "$got" "$want"
    failures=$((failures + 1))
  fi
}

all_options='--|--area-factor|--exit-status=|--help|--jobs=|--json|--json=|--quiet|--ratio-factor|--summary|--table|--tt|--version|-h|-j'
expect "$all_options" 'Tarnwick -'
expect '--|--area-factor|--exact-thetas|--exit-status=|--help|--jobs=|--json|--json=|--quiet|--ratio-factor|--summary|--table|--tt|--version|-h|-j' 'Oxmere -'
expect '--exact-thetas|--exit-status=' 'Oxmere --ex'
expect 'conventional' 'Tarnwick --exit-status=c'
expect 'conventional|program' 'Oxmere --exit-status '
expect '--summary' 'Tarnwick --s'
expect '--quiet' 'Oxmere casing-b --q'          # options stand anywhere
expect '--jobs=|--json|--json=' 'Tarnwick --j'
expect '--jobs=' 'Tarnwick --jo'
# --table takes a file, the deck values nothing to complete.
expect 'casing a|casing-b|casing.txt' 'Oxmere --table cas'
expect '' 'Tarnwick --tt '
expect '' 'Oxmere --area-factor 1'
expect '--help|--version|-o' 'flowplot casing-b -'
# FOLDERs: folders only, never the files beside them.
expect 'casing a|casing-b' 'Tarnwick cas'
expect 'casing a|casing-b' 'Oxmere -j 2 cas'
expect 'casing a|casing-b' 'flowplot cas'
# After "--" a word that begins with "-" is a FOLDER too.
expect '-odd' 'Tarnwick -- -'
expect '-odd' 'Oxmere --quiet -- -o'
# A thread count: nothing, neither folders nor options.
expect '' 'Tarnwick -j '
expect '' 'Oxmere --jobs='
expect '' 'Oxmere --jobs=1'
# flowplot's -o takes a file.
expect 'notes.svg' 'flowplot casing-b -o no'
expect 'casing a|casing-b|casing.txt' 'flowplot casing-b -o cas'

if ((failures)); then
  echo "$failures completion(s) wrong (completion script: $completion)"
  exit 1
fi
