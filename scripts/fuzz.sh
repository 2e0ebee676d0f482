#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with clang (AddressSanitizer and UBSan on) into
# build-fuzz (or $KX7L_FUZZ_BUILD_DIR) and runs each for SECONDS (default 60), then prints a table
# of executions and crashes per harness.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]     for example: scripts/fuzz.sh 300 tcp_reply udp_codec
#
# Each harness starts from its seed corpus (tests/fuzz/corpus/<harness>/, never written to) and
# keeps what it finds in build-fuzz/corpus/<harness>/, so a second run goes on from there. It runs
# in fork mode and goes on after a crash: every input that broke a property or crashed is kept in
# build-fuzz/crashes/<harness>/ and its log in build-fuzz/logs/<harness>.log. Replay one with
# build-fuzz/bin/<harness>_fuzzer FILE. The exit status is 1 when any harness crashed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
case $seconds in '' | *[!0-9]*) echo "usage: $0 [SECONDS] [HARNESS...]" >&2; exit 2 ;; esac
build=${KX7L_FUZZ_BUILD_DIR:-$root/build-fuzz}

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for f in "$root"/tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$f" _fuzz.cpp)
    harnesses+=("$name")
  done
fi

"$root/scripts/install-deps.sh" --fuzz
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DKX7L_FUZZ=ON -DKX7L_BUILD_TESTS=OFF >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=(--target "${h}_fuzzer"); done
cmake --build "$build" --parallel "$(nproc)" "${targets[@]}"

mkdir -p "$build/logs"
rows=()
failed=0
for h in "${harnesses[@]}"; do
  corpus=$build/corpus/$h crashes=$build/crashes/$h log=$build/logs/$h.log
  mkdir -p "$corpus" "$crashes"
  echo "fuzzing $h for ${seconds}s" >&2
  # Leaks, UB and property checks all abort; the fork mode counts them and goes on.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/bin/${h}_fuzzer" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$crashes/" \
    "$corpus" "$root/tests/fuzz/corpus/$h" >"$log" 2>&1 || true
  # The fork mode's status lines: "#EXECS: cov: … corp: N exec/s: … oom/timeout/crash: a/b/c …".
  status=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true)
  execs=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$status")
  faults=$(sed -nE 's/.*oom\/timeout\/crash: ([0-9]+)\/([0-9]+)\/([0-9]+).*/\1 \2 \3/p' <<<"$status")
  read -r ooms timeouts crashed <<<"${faults:-0 0 0}"
  kept=$(find "$crashes" -type f | wc -l)
  rows+=("$(printf '%-16s %8s %12s %8s %9s %6s %6s' "$h" "$seconds" "${execs:-0}" "${crashed:-0}" \
    "${timeouts:-0}" "${ooms:-0}" "$kept")")
  if [ "${crashed:-0}" != 0 ] || [ "${timeouts:-0}" != 0 ] || [ "${ooms:-0}" != 0 ] || [ "$kept" != 0 ]; then
    failed=1
  fi
done

printf '%-16s %8s %12s %8s %9s %6s %6s\n' harness seconds executions crashes timeouts ooms kept
printf '%s\n' "${rows[@]}"
exit $failed
