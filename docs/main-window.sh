#!/usr/bin/env bash
# Makes docs/main-window.png, the README's picture of the main window during a run: the
# sample site is downloaded in the window on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
./build.sh build
build/tests/glimar-window-picture samples/site docs/main-window.png
echo "docs/main-window.png written"
