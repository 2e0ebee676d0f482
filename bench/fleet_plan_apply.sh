#!/usr/bin/env bash
# A plant at scale, measured: 1000 virtual modules in one kx7l-sim, 250 on each of four /24
# loopback segments, inside a network namespace of its own. In one run:
#   snapshot   kx7l-cli inventory snapshot of the four segments
#   plan       against an inventory that changes one field on every module (--jobs 64, then --jobs 1)
#   apply      of that change (--jobs 64), then of the change back (--jobs 1)
# It prints each time, the ratio of --jobs 1 to --jobs 64, and the checks: the plan finds 1000
# modules to change, apply verifies 1000, and a plan afterwards finds nothing to change. The goal
# for plan and apply with --jobs 64 is under 10 s each; --jobs 1 takes minutes (each module is read,
# written and read back in turn).
#   bench/fleet_plan_apply.sh            (builds what it needs into build/ first)
#   KX7L_BENCH_SKIP_SERIAL=1 bench/fleet_plan_apply.sh   (leaves out the --jobs 1 runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KX7L_BUILD_DIR:-$root/build}
bin=$build/bin

if [ -z "${KX7L_BENCH_IN_NETNS:-}" ]; then
  KX7L_BUILD_TARGETS="kx7l-cli kx7l-sim" "$root/scripts/build.sh" >/dev/null
  if [ "$(id -u)" -eq 0 ]; then netns=(unshare -n); else netns=(unshare -rn); fi
  exec "${netns[@]}" env KX7L_BENCH_IN_NETNS=1 sh -c 'ip link set lo up && exec "$@"' sh "$0" "$@"
fi

work=$(mktemp -d)
sim=
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export KX7L_SETTINGS_FILE=$work/settings.ini # the user's own settings stay untouched
export KX7L_JOURNAL_FILE=$work/journal.jsonl # and so does the user's journal
# Below the tests' port range (tests/support/test_net.cpp) and beside scripts/bench.sh's ports, although
# the namespace is this script's own.
port=24194
segments=(127.77.0 127.77.1 127.77.2 127.77.3)

now_ms() { echo $(($(date +%s%N) / 1000000)); }
cli() { "$bin/kx7l-cli" "$@" --port "$port" --user admin --password admin; }

args=()
for s in "${segments[@]}"; do
  for h in $(seq 2 251); do args+=(--tcp "$s.$h"); done
done
"$bin/kx7l-sim" --port "$port" --follow-static-ip "${args[@]}" >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 1 200); do
  grep -q '"event":"ready"' "$work/sim.log" 2>/dev/null && break
  sleep 0.05
done
grep -q '"event":"ready"' "$work/sim.log" || { echo "bench: kx7l-sim did not start" >&2; exit 1; }

echo "1000 virtual modules on ${segments[*]} (250 each), $(nproc) processors"
search=()
for s in "${segments[@]}"; do search+=(--segment "$s"); done

t0=$(now_ms)
cli inventory snapshot --out "$work/snap" "${search[@]}" --jobs 64 >/dev/null 2>"$work/snapshot.err"
t1=$(now_ms)
echo "snapshot  --jobs 64  $((t1 - t0)) ms  ($(ls "$work/snap" | grep -c '\.dat$') parameter files)"

# One field changed on every module, and the change back.
sed 's/^"sPort\[0\].ulBaudRate" = 115200$/"sPort[0].ulBaudRate" = 9600/' "$work/snap/inventory.toml" >"$work/there.toml"
cp "$work/snap/inventory.toml" "$work/back.toml"
grep -q '"sPort\[0\].ulBaudRate" = 9600' "$work/there.toml" || { echo "bench: no baud rate in the defaults" >&2; exit 1; }

# timed LABEL FILE -- ARGS: runs kx7l-cli, prints its time and the check, sets $ms.
timed() {
  local label=$1 out=$work/$2.out
  shift 2
  local start end status=0
  start=$(now_ms)
  cli "$@" >"$out" 2>"$out.err" || status=$?
  end=$(now_ms)
  ms=$((end - start))
  printf '%-30s %8d ms   exit %d   %s\n' "$label" "$ms" "$status" "$(grep -E '^(plan|apply):' "$out" | tail -1)"
}

timed "plan   --jobs 64" plan64 plan "$work/there.toml" --jobs 64
plan64=$ms
timed "apply  --jobs 64" apply64 apply "$work/there.toml" --yes --jobs 64
apply64=$ms
timed "plan afterwards" planafter plan "$work/there.toml" --jobs 64

if [ -n "${KX7L_BENCH_SKIP_SERIAL:-}" ]; then
  exit 0
fi
timed "plan   --jobs 1" plan1 plan "$work/back.toml" --jobs 1
plan1=$ms
timed "apply  --jobs 1" apply1 apply "$work/back.toml" --yes --jobs 1
apply1=$ms
timed "plan afterwards" planback plan "$work/back.toml" --jobs 64
awk -v p64="$plan64" -v p1="$plan1" -v a64="$apply64" -v a1="$apply1" 'BEGIN {
  printf "ratio --jobs 1 / --jobs 64:  plan %.1fx   apply %.1fx\n", p1 / (p64 > 0 ? p64 : 1), a1 / (a64 > 0 ? a64 : 1) }'
