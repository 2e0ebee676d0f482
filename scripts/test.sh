#!/usr/bin/env bash
# Builds everything and runs every test through CTest. GUI tests run on Qt's offscreen platform.
# KX7L_SANITIZE=1 builds into build-asan with AddressSanitizer and UBSan and runs the same tests;
# KX7L_SANITIZE=thread builds into build-tsan with ThreadSanitizer (give it the tests to run, and
# KX7L_BUILD_TARGETS to build only what they need). Any sanitizer report fails the test it is in.
# Extra arguments go to ctest (for example -R Base64 or -L core).
#
# CTest runs inside a network namespace of its own that holds only loopback, so no test can reach
# a real network whatever address a fault sends it to. Tests that need a broadcast make their own
# namespaces inside this one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Decide (and say) first where the tests will run, before the build fills the screen.
if [ "$(id -u)" -eq 0 ]; then netns=(unshare -n); else netns=(unshare -rn); fi
if why=$("${netns[@]}" sh -c 'ip link set lo up' 2>&1); then
  echo "Tests run in a network namespace of their own with loopback only (${netns[*]})."
else
  echo "Tests run in this machine's network: no namespace could be made (${netns[*]}: ${why:-failed})."
  netns=()
fi

case "${KX7L_SANITIZE:-0}" in
  1)
    export KX7L_BUILD_DIR=${KX7L_BUILD_DIR:-$root/build-asan}
    "$root/scripts/build.sh" -DKX7L_SANITIZE=ON
    # Every report stops the process with a failure, leaks included; the caller may ask for more.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
    ;;
  thread)
    export KX7L_BUILD_DIR=${KX7L_BUILD_DIR:-$root/build-tsan}
    "$root/scripts/build.sh" -DKX7L_SANITIZE=thread
    export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
    ;;
  0 | '')
    "$root/scripts/build.sh"
    ;;
  *)
    echo "KX7L_SANITIZE must be 1 or thread, not ${KX7L_SANITIZE}" >&2
    exit 2
    ;;
esac
if command -v clang-format >/dev/null; then
  "$root/scripts/format.sh" --check
fi
cd "${KX7L_BUILD_DIR:-$root/build}"
ctest_cmd=(ctest --output-on-failure --timeout 300 --parallel "$(nproc)" "$@")
if [ ${#netns[@]} -gt 0 ]; then
  exec "${netns[@]}" sh -c 'ip link set lo up && exec "$@"' sh "${ctest_cmd[@]}"
fi
exec "${ctest_cmd[@]}"
