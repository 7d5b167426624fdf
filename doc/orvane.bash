# bash completion for orvane: its options, a file name after an option's
# "=", and paths. Installed as share/bash-completion/completions/orvane; it
# needs nothing of the bash-completion package and can be sourced alone.
#
# Every option of the program is in this list; tests/documentation_test.cc
# fails when one is missing.
_orvane_options='-inputfile= -outputfile= -subdirs -showdeleted -shownew -showdouble -showchanged -showmoved -exclude= -onefilesystem -strict -summary -quiet -threads= -version --version --help'

_orvane() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # The name after an option's "=". Where "=" breaks words (bash's default),
  # "-inputfile=lo" arrives as "-inputfile", "=", "lo"; elsewhere as one word.
  local option= value=
  if [[ $cur == = && $prev == -* ]]; then
    option=$prev
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    option=${COMP_WORDS[COMP_CWORD - 2]} value=$cur
  elif [[ $cur == -*=* ]]; then
    option=${cur%%=*} value=${cur#*=}
  fi
  if [[ -n $option ]]; then
    # A number follows -threads=, not a file name.
    [[ ${option,,} == -threads ]] && return 0
    if [[ " ${_orvane_options,,} " == *" ${option,,}= "* ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$value")
      # One word: the reply replaces the whole "-option=name".
      if [[ $cur == -*=* ]]; then
        COMPREPLY=("${COMPREPLY[@]/#/$option=}")
      fi
    fi
    return 0
  fi

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$_orvane_options" -- "${cur,,}")
    # No blank after an option that takes a value: its file name follows.
    if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *= ]]; then
      compopt -o nospace 2>/dev/null
    fi
    return 0
  fi

  # Files, directories and patterns.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  return 0
}
complete -F _orvane orvane
