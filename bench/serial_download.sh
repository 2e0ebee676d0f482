#!/usr/bin/env bash
# Times a firmware download of BYTES (86016 by default: the whole firmware region) with
# kx7l-cli isp against kx7l-sim on a pseudo-terminal, once at the pseudo-terminal's own speed and
# once paced at 115200 baud (--line-rate), and prints each time against the line-rate floor
# bytes x 10 bits / 115200. Runs inside a loopback-only network namespace of its own.
#   bench/serial_download.sh [BYTES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KX7L_BUILD_DIR:-$root/build}/bin
bytes=${1:-86016}
if [ -z "${KX7L_BENCH_IN_NETNS:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then netns=(unshare -n); else netns=(unshare -rn); fi
  exec "${netns[@]}" env KX7L_BENCH_IN_NETNS=1 sh -c 'ip link set lo up && exec "$@"' sh "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c "$bytes" /dev/urandom >"$work/firmware.bin"

run() {
  local label=$1; shift
  "$bin/kx7l-sim" --serial isp --serial-link "$work/port" "$@" >"$work/sim.log" 2>/dev/null &
  local sim=$!
  for _ in $(seq 100); do [ -e "$work/port" ] && break; sleep 0.05; done
  local start end
  start=$(date +%s.%N)
  "$bin/kx7l-cli" isp --port "$work/port" download-firmware "$work/firmware.bin" 2>/dev/null
  end=$(date +%s.%N)
  kill "$sim"; wait "$sim" || true
  awk -v s="$start" -v e="$end" -v b="$bytes" -v l="$label" 'BEGIN {
    floor = b * 10 / 115200; t = e - s;
    printf "%-26s %8.3f s   floor %6.3f s   ratio %5.2f\n", l, t, floor, t / floor }'
}

echo "firmware of $bytes bytes, $(( (bytes + 16383) / 16384 )) chunks"
run "pseudo-terminal" 
run "paced at 115200 baud" --line-rate
