#!/usr/bin/env bash
# Builds the tool and starts it from the build's bin folder, where the wiring picture sits.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KX7L_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
cd "$build/bin"
exec ./kx7l-tools "$@"
