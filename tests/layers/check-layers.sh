#!/usr/bin/env bash
# The floor plan of src/: each folder may include its own headers and those of the folders
# on lower floors, never a folder on its own floor or above (docs/layout.md). Prints every
# include that goes the wrong way and fails when there is one.
set -euo pipefail
src=${1:?usage: check-layers.sh SRC_DIR}

# Lowest first; folders on one line share a floor and may not include each other.
floors=(
    "base"
    "platform"
    "services"
    "project"
    "parsing"
    "rules"
    "engine"
    "plugins"
    "app"
    "cli gui webserv scheduler"
)

declare -A floor
for i in "${!floors[@]}"; do
    for folder in ${floors[$i]}; do floor[$folder]=$i; done
done

wrong=0
for dir in "$src"/*/; do
    folder=$(basename "$dir")
    if [ -z "${floor[$folder]+set}" ]; then
        echo "src/$folder has no floor in tests/layers/check-layers.sh"
        wrong=1
        continue
    fi
    while IFS=: read -r file line text; do
        target=$(sed -E 's/^#include "([a-z]+)\/.*/\1/' <<<"$text")
        [ "$target" = "$folder" ] && continue
        if [ -z "${floor[$target]+set}" ] || [ "${floor[$target]}" -ge "${floor[$folder]}" ]; then
            echo "${file#"$src"/}:$line: $folder may not include $target: $text"
            wrong=1
        fi
    done < <(grep -rnE '^#include "[a-z]+/' "$dir" --include='*.h' --include='*.cpp' || true)
done
[ "$wrong" -eq 0 ] && echo "every include of src/ goes to its own folder or a lower floor"
exit "$wrong"
