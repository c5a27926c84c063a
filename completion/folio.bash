# Bash completion for folioglyph, docpager and folioprep: their options, the
# values some options take, folioprep's commands, and image files.
# Installed as share/bash-completion/completions/{folioglyph,docpager,folioprep}.

_folio_files() {
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$1"))
  compopt -o filenames 2>/dev/null
}

# The values of the options that take one; 1 when the word is not such a value.
_folio_option_value() {
  local previous=$1 current=$2
  case "$previous" in
    --adapter) COMPREPLY=($(compgen -W "vga cga mono" -- "$current")) ;;
    --keys | --screen | --trace | --io-log | --journal | --changes) _folio_files "$current" ;;
    --partition) COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8" -- "$current")) ;;
    --drive) COMPREPLY=($(compgen -W "C D E A B" -- "$current")) ;;
    --dos-version) COMPREPLY=($(compgen -W "7.10 6.22 5.00" -- "$current")) ;;
    --cwd | --memory-kb | --read-error | --write-error | --cut-after-writes | --clock | \
      --size | --run) COMPREPLY=() ;;
    *) return 1 ;;
  esac
  return 0
}

_folio_host() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  _folio_option_value "$previous" "$current" && return 0
  if [[ $current == -* ]]; then
    COMPREPLY=($(compgen -W "--partition --cwd --drive --dos-version --adapter --keys
      --screen --trace --io-log --journal --scratch --changes --win-enhanced --memory-kb
      --refuse-lock --refuse-unlock --read-error --write-error --disk-full
      --cut-after-writes --clock -h --help -V --version" -- "$current"))
    return 0
  fi
  _folio_files "$current"
}

_folioprep() {
  local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  _folio_option_value "$previous" "$current" && return 0
  local command="" word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case "$word" in
      demo | pointer | check | undo | changes | apply) command=$word; break ;;
    esac
  done
  if [ -z "$command" ]; then
    COMPREPLY=($(compgen -W "demo pointer check undo changes apply -h --help -V --version" -- "$current"))
    return 0
  fi
  if [[ $current == -* ]]; then
    local options
    case "$command" in
      pointer) options="--size --partition --clock --cut-after-writes --journal" ;;
      check) options="--partition --json" ;;
      undo) options="--run --all --force --partition" ;;
      changes) options="--partition --json" ;;
      apply) options="--journal --partition --cut-after-writes" ;;
      demo) options="" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$current"))
    return 0
  fi
  _folio_files "$current"
}

complete -F _folio_host folioglyph docpager
complete -F _folioprep folioprep
