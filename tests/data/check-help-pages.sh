#!/usr/bin/env bash
# Checks the help pages as a reader without a network meets them: every link and resource
# of a page names a file of the help folder (and an anchor that the file has), nothing is
# fetched from elsewhere, and no page is left without a link to it.
#   check-help-pages.sh HELP_DIR
set -euo pipefail
dir=${1:?usage: check-help-pages.sh HELP_DIR}
cd "$dir"
[ -f index.htm ] || { echo "$dir has no index.htm"; exit 1; }

status=0
fail() {
    echo "$1"
    status=1
}

# The anchors a page offers: its id attributes.
anchors() { grep -oE '\bid="[^"]*"' "$1" | sed -E 's/^id="(.*)"$/\1/'; }

declare -A linked=([index.htm]=1)
checked=0
for page in *.htm; do
    while IFS= read -r ref; do
        checked=$((checked + 1))
        if [[ $ref =~ ^[a-zA-Z][a-zA-Z0-9+.-]*: || $ref == //* ]]; then
            fail "$page: $ref leads away from the help folder"
            continue
        fi
        file=${ref%%#*}
        anchor=${ref#"$file"}
        anchor=${anchor#\#}
        [ -n "$file" ] || file=$page
        if [[ $file == */* || ! -f $file ]]; then
            fail "$page: $ref names no file of the help folder"
            continue
        fi
        linked[$file]=1
        if [ -n "$anchor" ] && ! anchors "$file" | grep -qxF -- "$anchor"; then
            fail "$page: $ref names an anchor that $file does not have"
        fi
    done < <(grep -oE '\b(href|src)="[^"]*"' "$page" | sed -E 's/^(href|src)="(.*)"$/\2/')
    # A page is whole: one title, and the closing tag a browser would otherwise guess.
    [ "$(grep -c '<title>' "$page")" -eq 1 ] || fail "$page: not exactly one <title>"
    grep -q '</html>' "$page" || fail "$page: no </html>"
done
for page in *.htm; do
    [ -n "${linked[$page]:-}" ] || fail "$page: no page links to it"
done
[ $status -eq 0 ] && echo "$checked links of $(ls *.htm | wc -l) pages resolve"
exit $status
