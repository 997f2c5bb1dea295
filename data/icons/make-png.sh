#!/usr/bin/env bash
# Renders the checked-in PNG sizes of the icon from its SVG (rsvg-convert, Debian's
# librsvg2-bin). Run it after changing the SVG and commit the PNGs with it.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" io.github.httpglimar.HttpGlimar.svg \
        -o "$size/io.github.httpglimar.HttpGlimar.png"
done
