#!/usr/bin/env bash
# Configures and builds into ./build (or $KX7L_BUILD_DIR). Extra arguments go to cmake.
# KX7L_BUILD_TARGETS="a b" builds only those targets (and what they need) instead of everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KX7L_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
# Let checkouts in other folders share the compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
targets=()
for t in ${KX7L_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"
