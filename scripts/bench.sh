#!/usr/bin/env bash
# Fleets at once, measured: in one run, against kx7l-sim on loopback addresses only, inside a
# network namespace of its own, the one-at-a-time and the parallel form of
#   (a) a TCP search of one /24 holding 20 modules          (kx7l-cli search, then --parallel)
#   (b) a TCP search of four /24 segments, 20 modules each  (the same)
#   (c) an 86,016-byte firmware upload to 50 modules         (--jobs 1, then --jobs 16)
#   (d) the window's largest event-loop gap during a fast search of (b), offscreen (limit 50 ms)
# Each pair prints both times and their ratio, with the result check: the same module list from
# both searches, every upload acknowledged. A benchmark, not a test: nothing here fails on a time
# except (d)'s limit, which is reported.
#   scripts/bench.sh            (builds what it needs into build/ first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KX7L_BUILD_DIR:-$root/build}
bin=$build/bin

if [ -z "${KX7L_BENCH_IN_NETNS:-}" ]; then
  KX7L_BUILD_TARGETS="kx7l-cli kx7l-sim kx7l-gui-gap-bench" "$root/scripts/build.sh" >/dev/null
  if [ "$(id -u)" -eq 0 ]; then netns=(unshare -n); else netns=(unshare -rn); fi
  exec "${netns[@]}" env KX7L_BENCH_IN_NETNS=1 sh -c 'ip link set lo up && exec "$@"' sh "$0" "$@"
fi

work=$(mktemp -d)
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export KX7L_SETTINGS_FILE=$work/settings.ini # the user's own settings stay untouched
export KX7L_JOURNAL_FILE=$work/journal.jsonl # and so does the journal of changes to real modules
port=24190

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Starts kx7l-sim with the arguments and waits for its "ready" line.
start_sim() {
  local log=$work/sim$port.log
  "$bin/kx7l-sim" --port "$port" "$@" >"$log" 2>&1 &
  sims+=($!)
  for _ in $(seq 1 100); do
    grep -q '"event":"ready"' "$log" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "bench: kx7l-sim did not start: $(cat "$log")" >&2
  exit 1
}

# "label  one-at-a-time X ms  parallel Y ms  ratio Zx  check"
report() {
  awk -v label="$1" -v a="$2" -v b="$3" -v check="$4" -v an="$5" -v bn="$6" 'BEGIN {
    printf "%-34s %-9s %7d ms   %-9s %7d ms   ratio %6.1fx   %s\n", label, an, a, bn, b, (b > 0 ? a / b : 0), check }'
}

# Twenty modules spread over a segment: .3, .15, ... .231.
spread() { for i in $(seq 0 19); do printf -- '--tcp %s.%d ' "$1" $((3 + i * 12)); done; }

cli() { "$bin/kx7l-cli" "$@" --port "$port"; }

echo "Parallel forms against kx7l-sim on loopback, $(nproc) processors"

# (a) one /24 with 20 modules.
port=24191
# shellcheck disable=SC2046
start_sim $(spread 127.0.1)
t0=$(now_ms); cli search --segment 127.0.1 --json >"$work/a1.json" 2>/dev/null; t1=$(now_ms)
cli search --segment 127.0.1 --parallel --json >"$work/a2.json" 2>/dev/null; t2=$(now_ms)
count=$(grep -c '"ip"' "$work/a1.json" || true)
if cmp -s "$work/a1.json" "$work/a2.json" && [ "$count" = 20 ]; then check="same list of $count modules"; else check="LISTS DIFFER ($count)"; fi
report "(a) search of one /24" $((t1 - t0)) $((t2 - t1)) "$check" "walk" "parallel"

# (b) four /24 segments with 20 modules each.
port=24192
# shellcheck disable=SC2046
start_sim $(spread 127.0.1) $(spread 127.0.2) $(spread 127.0.3) $(spread 127.0.4)
segments=(--segment 127.0.1 --segment 127.0.2 --segment 127.0.3 --segment 127.0.4)
t0=$(now_ms); cli search "${segments[@]}" --json >"$work/b1.json" 2>/dev/null; t1=$(now_ms)
cli search "${segments[@]}" --parallel --json >"$work/b2.json" 2>/dev/null; t2=$(now_ms)
count=$(grep -c '"ip"' "$work/b1.json" || true)
if cmp -s "$work/b1.json" "$work/b2.json" && [ "$count" = 80 ]; then check="same list of $count modules"; else check="LISTS DIFFER ($count)"; fi
report "(b) search of four /24 segments" $((t1 - t0)) $((t2 - t1)) "$check" "walk" "parallel"

# (d) the window during a fast search of the same four segments.
"$bin/kx7l-gui-gap-bench" --port "$port" --segment 127.0.1 --segment 127.0.2 --segment 127.0.3 --segment 127.0.4 |
  sed 's/^gui:/(d) window:/' || true

# (c) 86,016 bytes of firmware to 50 modules.
port=24193
start_sim --count 50 --first 127.0.5.1
head -c 86016 /dev/urandom >"$work/firmware.bin"
seq 1 50 | sed 's/^/127.0.5./' >"$work/modules.txt"
upload() { cli upload-firmware "$work/firmware.bin" --ip-file "$work/modules.txt" --yes --json --jobs "$1" 2>/dev/null; }
t0=$(now_ms); upload 1 >"$work/c1.json" || true; t1=$(now_ms)
upload 16 >"$work/c2.json" || true; t2=$(now_ms)
ok1=$(grep -c '"ok": true' "$work/c1.json" || true)
ok2=$(grep -c '"ok": true' "$work/c2.json" || true)
images=$(grep -c '"event":"image"' "$work/sim$port.log" || true)
if [ "$ok1" = 50 ] && [ "$ok2" = 50 ] && [ "$images" = 100 ]; then
  check="all 50 acknowledged both times"
else
  check="NOT ALL ACKNOWLEDGED ($ok1, $ok2; $images images)"
fi
report "(c) 86,016-byte firmware to 50" $((t1 - t0)) $((t2 - t1)) "$check" "--jobs 1" "--jobs 16"
peak=$(grep -o '"peak-connections","count":[0-9]*' "$work/sim$port.log" | tail -1 | grep -o '[0-9]*$')
echo "    most connections open at once during (c): ${peak:-?} (at most 16 allowed)"
