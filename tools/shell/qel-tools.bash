# bash completion of hoecnv, qeldoc and notesdb. The words come from the tool itself: its
# --help, and the --help of the command typed so far, list the commands and options there
# are, so the completion never lags behind the tool. Where no command or option fits, bash
# completes file names.

# Prints the help of "$@" (the tool and the command words so far).
_qel_tools_help() {
  "$@" --help 2>/dev/null
}

# The command names a help text lists under "Subcommands:".
_qel_tools_commands() {
  awk '/^Subcommands:/ { inside = 1; next } inside && /^  [^ ]/ { print $1; next } inside && !/^   / { inside = 0 }'
}

# The option names of a help text: the first column of its option lines ("-f,--from FORMAT").
_qel_tools_options() {
  awk '/^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'
}

_qel_tools_complete() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local -a command=("${COMP_WORDS[0]}")
  local i word help
  # The command words typed so far: each one a command of the level before it.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    [[ $word == -* ]] && continue
    if _qel_tools_help "${command[@]}" | _qel_tools_commands | grep -qxF -- "$word"; then
      command+=("$word")
    fi
  done
  help=$(_qel_tools_help "${command[@]}")
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_qel_tools_options <<<"$help")" -- "$cur"))
  else
    COMPREPLY=($(compgen -W "$(_qel_tools_commands <<<"$help")" -- "$cur"))
  fi
}

complete -o default -o bashdefault -F _qel_tools_complete hoecnv qeldoc notesdb
