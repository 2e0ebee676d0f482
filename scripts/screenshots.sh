#!/usr/bin/env bash
# Builds the tool and renders each page of the main window to docs/screenshots/*.png (or the
# folder given as the first argument) on Qt's offscreen platform. A throw-away settings file keeps
# the user's own stored values out of the pictures. 0-demo.png is the TCP page after one search of
# the demo's five virtual modules (scripts/demo.sh); it searches nothing but 127.0.0.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KX7L_BUILD_DIR:-$root/build}
out=$(realpath -m "${1:-$root/docs/screenshots}")

"$root/scripts/build.sh"

settings=$(mktemp --suffix=.ini)
trap 'rm -f "$settings"' EXIT
mkdir -p "$out"
# The tool reads its wiring picture from the working directory; the build puts it next to the binary.
cd "$build/bin"
QT_QPA_PLATFORM=offscreen KX7L_SETTINGS_FILE="$settings" ./kx7l-screenshots "$out"
QT_QPA_PLATFORM=offscreen "$root/scripts/demo.sh" "$build/bin" --program kx7l-screenshots --tcp-search "$out/0-demo.png"
