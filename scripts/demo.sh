#!/usr/bin/env bash
# Starts the desktop tool from BIN_DIR against five virtual modules, for trying it without
# hardware; ./scripts/run.sh --demo builds what it needs and calls this.
#   scripts/demo.sh BIN_DIR [QT-OPTION]...
#   scripts/demo.sh BIN_DIR --program NAME [ARG]...   another program of BIN_DIR in the tool's
#                                                      place (scripts/screenshots.sh: the picture)
#
# The modules (kx7l-sim) answer on 127.0.0.10 to 127.0.0.14, TCP port 22225, and on UDP
# 127.0.0.1:22223; 127.0.0.14 drops the first connection it gets, so the first search shows how
# a failed read is retried. The tool runs with a settings file of its own in a temp folder, which
# points both searches at the modules: the TCP page's segment 127.0.0 with "搜索指定网段" ticked,
# and the UDP page's packets to 127.0.0.1. Whenever the tool ends (closed, Ctrl-C, a crash) the
# modules are stopped and the temp folder goes; if this script itself is killed, the modules end
# with it.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: scripts/demo.sh BIN_DIR [--program NAME] [ARG]..." >&2; exit 2; }
bin=$(cd "$1" && pwd)
shift
program=kx7l-tools
if [ "${1:-}" = --program ] && [ $# -ge 2 ]; then
  program=$2
  shift 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kx7l-demo.XXXXXX")
sim_pid=
stop_modules() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_modules EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cat >"$work/settings.ini" <<'SETTINGS'
[TcpSearch]
Segment=127.0.0
SearchSegment=true

[Udp]
RemoteIP=127.0.0.1
SETTINGS

"$bin/kx7l-sim" --count 5 --first 127.0.0.10 --udp --fault 127.0.0.14=close:1 >"$work/modules.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  grep -q '"event":"ready"' "$work/modules.log" && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "demo: the virtual modules could not start:" >&2
    cat "$work/modules.log" >&2
    exit 1
  fi
  sleep 0.05
done
grep -q '"event":"ready"' "$work/modules.log" || { echo "demo: the virtual modules did not get ready" >&2; exit 1; }

echo "Five virtual modules on 127.0.0.10-14 (TCP 22225, UDP 127.0.0.1:22223); 127.0.0.14 drops its first connection."
echo "Click \"搜  索\" on the TCP page (segment 127.0.0 is set) or on the UDP page. Their events: $work/modules.log"
status=0
KX7L_JOURNAL_FILE="$work/journal.jsonl" KX7L_SETTINGS_FILE="$work/settings.ini" "$bin/$program" "$@" || status=$?
exit "$status"
