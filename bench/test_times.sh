#!/usr/bin/env bash
# How long the test command took: the last cold run (compiler cache mostly empty) and the last warm
# run (mostly filled), each step of each pass, from the log scripts/test.sh keeps. A run counts as
# cold when its builds missed the compiler cache more often than they hit it.
#   bench/test_times.sh [LOG]     (default: the log test.sh writes)
set -euo pipefail
log=${1:-${KX7L_TIMES_LOG:-${XDG_STATE_HOME:-$HOME/.local/state}/kx7l-tools/test-times.tsv}}
if [ ! -s "$log" ]; then
  echo "no timings yet in $log: run ./scripts/test.sh first" >&2
  exit 1
fi

# Columns: run id, commit, pass, step, seconds, cache hits, cache misses, exit status.
awk -F'\t' '
  { id = $1; runs[id] = 1; commit[id] = $2
    key = id SUBSEP $3 SUBSEP $4; secs[key] = $5; order[id] = order[id] (order[id] == "" ? "" : "\n") $3 "\t" $4
    hits[id] += $6; misses[id] += $7; total[id] += $5; if ($8 != 0) failed[id] = 1 }
  END {
    for (id in runs) {
      kind = (misses[id] > hits[id]) ? "cold" : "warm"
      if (!(kind in last) || id + 0 > last[kind] + 0) last[kind] = id
    }
    n = split("cold warm", kinds, " ")
    for (k = 1; k <= n; k++) {
      kind = kinds[k]
      if (!(kind in last)) { printf "%s: no such run in the log\n\n", kind; continue }
      id = last[kind]
      printf "%s run at %s (commit %s)%s: %d:%02d in all; compiler cache %d hits, %d misses\n", kind,
        strftime("%Y-%m-%d %H:%M", id), commit[id], failed[id] ? ", FAILED" : "",
        int(total[id] / 60), int(total[id]) % 60, hits[id], misses[id]
      m = split(order[id], lines, "\n")
      for (i = 1; i <= m; i++) {
        split(lines[i], f, "\t")
        printf "  %-7s %-10s %8.1f s\n", f[1], f[2], secs[id SUBSEP f[1] SUBSEP f[2]]
      }
      print ""
    }
  }' "$log"
