#!/usr/bin/env bash
# Peak memory of `kx7l-cli webimage` on two made-up sites, against what the run has to hold at
# least: the payload plus the two outputs. The floor is the peak of a command that builds no image
# (`kx7l-cli layout`), measured in the same run, so the ratio shows what the image itself costs.
#
#   bench/webimage_memory.sh [BUILD_DIR]      (default: build)
#
# Sites: "small" is 1000 files of about 2 KB (2 MB in all), "large" 100 files of 1 MiB (100 MiB).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cli=$build/bin/kx7l-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peak_kib() { # command... -> peak resident set in KiB
  /usr/bin/time -f '%M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
    cat "$work/stderr.txt" >&2
    return 1
  }
  tail -n 1 "$work/time.txt"
}

make_site() { # folder files bytes-per-file
  local dir=$1 count=$2 size=$3
  mkdir -p "$dir/sub"
  head -c "$size" /dev/urandom >"$dir/index.html"
  head -c "$size" /dev/urandom >"$dir/404.html"
  for ((i = 2; i < count; i++)); do
    cp "$dir/index.html" "$dir/sub/page$i.bin"
  done
}

floor=$(peak_kib "$cli" layout)
echo "floor (kx7l-cli layout): ${floor} KiB"

run_site() { # name files bytes-per-file
  local name=$1 count=$2 size=$3
  local site=$work/$name
  make_site "$site" "$count" "$size"
  local payload
  payload=$(find "$site" -type f -printf '%s\n' | awk '{s+=$1} END {print s}')
  local peak
  peak=$(peak_kib "$cli" webimage "$site" "$work/$name-out.bin" --max-files 1000 --max-file-size "$size" \
    --max-total 2000000000)
  local outputs
  outputs=$(stat -c '%s' "$work/$name-out.bin" "$work/$name-out.h" | awk '{s+=$1} END {print s}')
  awk -v n="$name" -v p="$peak" -v f="$floor" -v pay="$payload" -v out="$outputs" 'BEGIN {
    printf "%s: payload %.1f MiB, outputs %.1f MiB, peak %.1f MiB (floor %.1f MiB); ", n, pay/1048576, out/1048576, p/1024, f/1024
    printf "(peak - floor) / (payload + outputs) = %.3f\n", (p - f) * 1024 / (pay + out)
  }'
  rm -rf "$site" "$work/$name-out.bin" "$work/$name-out.h"
}

run_site small 1000 2000
run_site large 100 1048576
