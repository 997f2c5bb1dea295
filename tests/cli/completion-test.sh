#!/bin/bash
# The bash completion of httpglimar-cli, run against the built program in a data home of
# its own: commands, options from --help, choice values and tree paths with blanks.
#   completion-test.sh HTTPGLIMAR_CLI COMPLETION_FILE
set -euo pipefail
cli=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HTTPGLIMAR_HOME=$home
# The completion calls the program by the name typed: here, the built one.
source "$2"

complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_WORDS[0]=$cli
    COMPREPLY=()
    _httpglimar_cli
    printf '%s\n' "${COMPREPLY[@]}"
}

status=0
expect() {
    local want=$1
    shift
    local got
    got=$(complete_words "$@")
    if [ "$got" != "$want" ]; then
        echo "completing [$*]: expected [$want], got [$got]"
        status=1
    fi
}

"$cli" new "/Projects/Docs" http://example.org/ >/dev/null
"$cli" new "/Projects/Old Sites/Home" http://example.org/ >/dev/null
"$cli" new "/Templates/Small" --max-files 5 >/dev/null

expect $'download\ndelete' httpglimar-cli d
expect $'--max-file-size\n--max-files' httpglimar-cli set /Projects/Docs --max-fi
expect $'--no-css' httpglimar-cli run /Projects/Docs --no-cs
expect $'--with-files' httpglimar-cli delete /Projects/Docs --with
expect $'mirror' httpglimar-cli set /Projects/Docs --mode mi
expect $'Small' httpglimar-cli new /Projects/X http://h/ --template S
expect $'/Projects/Docs' httpglimar-cli show /Projects/D
expect $'/Projects/Old\\ Sites\n/Projects/Old\\ Sites/Home' httpglimar-cli run /Projects/Old
expect $'/Projects/Old\\ Sites/Home' httpglimar-cli run '/Projects/Old\ Sites/H'
expect '' httpglimar-cli download http://
exit $status
