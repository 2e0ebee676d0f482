#!/usr/bin/env bash
# Builds everything and runs every test through CTest. GUI tests run on Qt's offscreen platform.
# KX7L_SANITIZE=1 builds into build-asan with AddressSanitizer and UBSan and runs the same tests.
# Extra arguments go to ctest (for example -R Base64 or -L core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${KX7L_SANITIZE:-0}" = 1 ]; then
  export KX7L_BUILD_DIR=${KX7L_BUILD_DIR:-$root/build-asan}
  "$root/scripts/build.sh" -DKX7L_SANITIZE=ON
else
  "$root/scripts/build.sh"
fi
cd "${KX7L_BUILD_DIR:-$root/build}"
ctest --output-on-failure --timeout 300 --parallel "$(nproc)" "$@"
