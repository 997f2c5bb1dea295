#!/usr/bin/env bash
# Checks the files that the install hands to the desktop, with the validators that the
# desktop's own tools use. Exits 77 (a skipped test) when the validator is not installed,
# so that a machine without it says so instead of passing quietly.
#   check-data-files.sh desktop FILE
#   check-data-files.sh metainfo FILE
#   check-data-files.sh man PAGE...
#   check-data-files.sh cli-options HTTPGLIMAR_CLI PAGE
set -euo pipefail
skip=77

need() {
    if ! command -v "$1" >/dev/null; then
        echo "SKIP: $1 is not installed (Debian package $2)"
        exit $skip
    fi
}

case ${1:?usage: check-data-files.sh desktop|metainfo|man|cli-options ...} in
desktop)
    need desktop-file-validate desktop-file-utils
    # It prints hints too; any line at all is something to fix.
    out=$(desktop-file-validate "$2" 2>&1) || { echo "$out"; exit 1; }
    [ -z "$out" ] || { echo "$out"; exit 1; }
    ;;
metainfo)
    need appstreamcli appstream
    appstreamcli validate --no-net "$2"
    ;;
man)
    need groff groff
    shift
    status=0
    for page in "$@"; do
        # groff exits 0 on warnings: its words on stderr are the verdict.
        out=$(groff -man -ww -z "$page" 2>&1)
        if [ -n "$out" ]; then
            echo "$page: $out"
            status=1
        fi
        if command -v mandoc >/dev/null && ! mandoc -T lint -W warning "$page"; then
            status=1
        fi
    done
    exit $status
    ;;
cli-options)
    cli=$2 page=$3
    # Every option that --help lists has its own entry in the page; roff writes "-" as "\-".
    # "--[no-]css" lists --css (its "no-" form goes with it).
    options=$("$cli" --help | sed 's/--\[no-\]/--/g' | grep -oE '(^|[ ,\[])--?[a-z][a-z-]*' |
        grep -oE -- '--?[a-z][a-z-]*' | sort -u)
    [ -n "$options" ] || { echo "$cli --help lists no options"; exit 1; }
    text=$(sed 's/\\-/-/g; s/--\[no-\]/--/g' "$page")
    missing=0
    for option in $options; do
        if ! grep -qE -- "(^|[^a-z-])${option}([^a-z-]|$)" <<<"$text"; then
            echo "$page does not describe $option, which $cli --help lists"
            missing=1
        fi
    done
    [ $missing -eq 0 ] && echo "$(wc -w <<<"$options") options of --help found in $page"
    exit $missing
    ;;
*)
    echo "unknown check: $1"
    exit 2
    ;;
esac
