#!/usr/bin/env bash
# Builds everything and runs every test through CTest, in three passes, each only when the one
# before it passed:
#   1. the normal build (build/): every test; GUI tests run on Qt's offscreen platform;
#   2. the same tests on an AddressSanitizer + UBSan build (build-asan/): any report, leaks
#      included, fails the test it is in;
#   3. the UDP listener and reply store tests on a ThreadSanitizer build (build-tsan/), which
#      builds only what they need.
# Extra arguments go to ctest in the first two passes (for example -R Base64 or -L core).
#
# KX7L_SANITIZE runs one pass alone: 0 the normal one, 1 ASan + UBSan, thread TSan (give it the
# tests to run, and KX7L_BUILD_TARGETS to build only what they need). KX7L_BUILD_DIR names the
# build folder of the normal pass, or of the one pass KX7L_SANITIZE picks. KX7L_TEST_JOBS: how many
# test cases run at once (twice the cores unless set).
#
# CTest runs inside a network namespace of its own that holds only loopback, so no test can reach
# a real network whatever address a fault sends it to. Tests that need a broadcast make their own
# namespaces inside this one.
#
# Each step's time (install, format check, configure, build, tests of each pass) and the compiler
# cache's hits and misses during it go to a log, one line per step; bench/test_times.sh prints the
# last cold and the last warm run from it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

times_log=${KX7L_TIMES_LOG:-${XDG_STATE_HOME:-$HOME/.local/state}/kx7l-tools/test-times.tsv}
mkdir -p "$(dirname "$times_log")"
run_id=$(date +%s)
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo none)
cache_counts() {
  # "hits misses" of the compiler cache so far (0 0 without ccache).
  { ccache --print-stats 2>/dev/null || true; } |
    awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { h += $2 } $1 == "cache_miss" { m = $2 }
         END { print h + 0, m + 0 }'
}
# timed PASS STEP COMMAND...: runs the command and logs its time; the command's status is kept.
timed() {
  local pass=$1 step=$2 start counts0 counts1 status=0
  shift 2
  start=$(date +%s.%N)
  counts0=$(cache_counts)
  "$@" || status=$?
  counts1=$(cache_counts)
  awk -v id="$run_id" -v c="$commit" -v p="$pass" -v s="$step" -v t0="$start" -v t1="$(date +%s.%N)" \
    -v a="$counts0" -v b="$counts1" -v st="$status" 'BEGIN {
      split(a, x, " "); split(b, y, " ")
      printf "%s\t%s\t%s\t%s\t%.1f\t%d\t%d\t%d\n", id, c, p, s, t1 - t0, y[1] - x[1], y[2] - x[2], st }' >>"$times_log"
  return $status
}

# Decide (and say) first where the tests will run, before the build fills the screen.
if [ "$(id -u)" -eq 0 ]; then netns=(unshare -n); else netns=(unshare -rn); fi
if why=$("${netns[@]}" sh -c 'ip link set lo up' 2>&1); then
  echo "Tests run in a network namespace of their own with loopback only (${netns[*]})."
else
  echo "Tests run in this machine's network: no namespace could be made (${netns[*]}: ${why:-failed})."
  netns=()
fi

# The TSan pass of the full run: the tests whose threads share the most.
tsan_targets=core_udp_tests
tsan_tests=(-L udp -R '^Udp(Listener|ReplyStore)\.')

# run_pass KIND BUILD_DIR [ctest arguments...]: builds one kind of build and runs its tests.
# AddressSanitizer and ThreadSanitizer reports go to files in BUILD_DIR/sanitizer-reports/ as well
# as failing their process, so a report from a program a test started and did not check (a virtual
# module, say) still fails the pass; they are printed at the end. (UBSan reports stay on stderr: its
# runtime ignores log_path here. They end their process all the same.)
run_pass() {
  local kind=$1 build=$2
  shift 2
  local cmake_args=() pass_env=() reports=$build/sanitizer-reports
  case $kind in
    plain) reports= ;;
    asan)
      # Only the tests run here: the benchmarks and the screenshot renderer stay out.
      cmake_args=(-DKX7L_SANITIZE=ON -DKX7L_BUILD_EXTRAS=OFF)
      # Every report stops the process with a failure, leaks included; the caller may ask for more.
      pass_env=("ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1}:log_path=$reports/asan"
        "UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
        "LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/leak_suppressions.txt:print_suppressions=0}")
      ;;
    thread)
      cmake_args=(-DKX7L_SANITIZE=thread)
      pass_env=("TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}:log_path=$reports/tsan")
      ;;
  esac
  echo "== $kind build in ${build#"$root"/}"
  timed "$kind" configure cmake -S "$root" -B "$build" -G Ninja "${cmake_args[@]}" >/dev/null
  KX7L_BUILD_DIR=$build timed "$kind" build "$root/scripts/build.sh" "${cmake_args[@]}"
  if [ -n "$reports" ]; then
    rm -rf "$reports"
    mkdir -p "$reports"
  fi
  # Most cases spend their time waiting for a virtual module, a timer or a child process rather
  # than computing, so twice as many run at once as there are cores (KX7L_TEST_JOBS sets another
  # count): on two cores that halves the test time of each pass.
  local ctest_cmd=(env "${pass_env[@]}" ctest --test-dir "$build" --output-on-failure --timeout 300
    --parallel "${KX7L_TEST_JOBS:-$(($(nproc) * 2))}" "$@")
  echo "== $kind tests"
  local status=0
  if [ ${#netns[@]} -gt 0 ]; then
    timed "$kind" tests "${netns[@]}" sh -c 'ip link set lo up && exec "$@"' sh "${ctest_cmd[@]}" || status=$?
  else
    timed "$kind" tests "${ctest_cmd[@]}" || status=$?
  fi
  # Every report ends with a SUMMARY line. A file without one holds only a warning, such as the one
  # ASan gives at the first swapcontext of the CLI's cooperative jobs.
  local found=()
  [ -z "$reports" ] || mapfile -t found < <(grep -l '^SUMMARY: ' -r "$reports" || true)
  if [ ${#found[@]} -gt 0 ]; then
    for f in "${found[@]}"; do
      echo "== sanitizer report ${f#"$root"/}"
      cat "$f"
    done
    echo "== the $kind pass had ${#found[@]} sanitizer report(s)"
    [ $status -ne 0 ] || status=1
  fi
  return $status
}

# The format check and the lint first: they need no build, only what install-deps.sh installs.
timed all install "$root/scripts/install-deps.sh"
if command -v clang-format >/dev/null; then
  timed all format "$root/scripts/format.sh" --check
fi
timed all lint "$root/scripts/lint.sh"

case "${KX7L_SANITIZE:-}" in
  '')
    run_pass plain "${KX7L_BUILD_DIR:-$root/build}" "$@"
    unset KX7L_BUILD_DIR
    run_pass asan "$root/build-asan" "$@"
    KX7L_BUILD_TARGETS=$tsan_targets run_pass thread "$root/build-tsan" "${tsan_tests[@]}"
    ;;
  0) run_pass plain "${KX7L_BUILD_DIR:-$root/build}" "$@" ;;
  1) run_pass asan "${KX7L_BUILD_DIR:-$root/build-asan}" "$@" ;;
  thread) run_pass thread "${KX7L_BUILD_DIR:-$root/build-tsan}" "$@" ;;
  *)
    echo "KX7L_SANITIZE must be 0, 1 or thread, not ${KX7L_SANITIZE}" >&2
    exit 2
    ;;
esac
