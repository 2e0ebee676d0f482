#!/usr/bin/env bash
# The one-command trial, from the outside:
# - scripts/run.sh without a display says so in one line, before building anything;
# - scripts/demo.sh (what run.sh --demo starts after its build), with the tool on Qt's offscreen
#   platform: the five virtual modules answer over TCP and UDP while the tool runs, the faulty one
#   shows its failure and is still found; when the tool crashes or Ctrl-C reaches the script, the
#   modules stop and the temp folder goes; when the script itself is killed, the modules end too.
# It binds the product's own ports on loopback (22225 on 127.0.0.10-14, 22223, 22222).
#   tests/scripts/demo_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
root=$(cd "$1" && pwd)
bin=$(cd "$2/bin" && pwd)
work=$(mktemp -d)
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
demo=
tool=
finish() {
  [ -n "$tool" ] && kill -KILL "$tool" 2>/dev/null
  [ -n "$demo" ] && kill -KILL "$demo" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

answers() { timeout 1 bash -c "exec 3<>/dev/tcp/$1/22225" 2>/dev/null; }
# Waits up to $2 tenths of a second for the command $1 to succeed.
within() {
  local i
  for ((i = 0; i < $2; i++)); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

# --- run.sh without a display: one line, no build.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM KX7L_BUILD_DIR="$work/never-built" \
  "$root/scripts/run.sh" --demo 2>&1)
status=$?
[ $status -eq 1 ] || fail "run.sh without a display exited $status"
[ "$(wc -l <<<"$out")" -eq 1 ] || fail "run.sh without a display printed more than one line: $out"
grep -q 'xvfb-run' <<<"$out" || fail "run.sh without a display does not say how to use xvfb-run: $out"
[ ! -e "$work/never-built" ] || fail "run.sh without a display started a build"

# The process id of the child of $1 named $2 (from /proc: procps may be missing).
child_named() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(cut -d' ' -f4 "$p/stat" 2>/dev/null)" = "$1" ] && [ "$(cat "$p/comm" 2>/dev/null)" = "$2" ] && echo "${p#/proc/}"
  done
}

# --- the demo. Starts scripts/demo.sh in a process group of its own (as a terminal would run it)
# and waits for its tool; sets $demo and $tool.
start_demo() {
  mkdir -p "$work/tmp"
  # A background job of a script starts with SIGINT ignored; a terminal's foreground job does not.
  # The SIGSEGV below comes from outside: on an AddressSanitizer build the tool must still die of
  # it, not report it and abort.
  QT_QPA_PLATFORM=offscreen TMPDIR="$work/tmp" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0" \
    setsid env --default-signal=INT \
    "$root/scripts/demo.sh" "$bin" >"$work/demo.out" 2>&1 &
  demo=$!
  tool=
  if ! within 'grep -q "Five virtual modules" "$work/demo.out"' 100; then
    cat "$work/demo.out"
    fail "the demo did not start its modules"
    return 1
  fi
  within 'tool=$(child_named "$demo" kx7l-tools); [ -n "$tool" ]' 100 ||
    { fail "the demo did not start the tool"; return 1; }
}
# Waits up to five seconds for the demo script to end by itself and sets $status; a script that
# does not is ended with its tool, so the next round starts clean.
demo_ends() {
  if within '! kill -0 "$demo" 2>/dev/null' 50; then
    wait "$demo"
    status=$?
    return 0
  fi
  kill -KILL "$tool" "$demo" 2>/dev/null
  wait "$demo" 2>/dev/null
  status=
  return 1
}
temp_folders() { find "$work/tmp" -mindepth 1 -maxdepth 1 -name 'kx7l-demo.*' | wc -l; }

if start_demo; then
  search=$("$bin/kx7l-cli" search --segment 127.0.0 --json 2>"$work/search.err")
  [ "$(grep -o '"127\.0\.0\.1[0-4]"' <<<"$search" | sort -u | wc -l)" -eq 5 ] ||
    fail "a TCP search did not find the five modules: $search $(cat "$work/search.err")"
  grep -q '127.0.0.14.*重试' "$work/search.err" || fail "127.0.0.14 showed no failure: $(cat "$work/search.err")"
  udp=$("$bin/kx7l-cli" udp-search --broadcast 127.0.0.1 --listen-port 0 --json 2>"$work/udp.err")
  [ "$(grep -o '"127\.0\.0\.1[0-4]"' <<<"$udp" | sort -u | wc -l)" -eq 5 ] ||
    fail "a UDP search did not find the five modules: $udp $(cat "$work/udp.err")"
  settings=$(cat "$work"/tmp/kx7l-demo.*/settings.ini)
  for line in 'Segment=127.0.0' 'SearchSegment=true' 'RemoteIP=127.0.0.1'; do
    grep -qx "$line" <<<"$settings" || fail "the demo's settings lack $line"
  done

  # The tool crashes: the script stops the modules, cleans up and passes the status on.
  kill -SEGV "$tool"
  demo_ends || fail "the demo script did not end after its tool crashed"
  [ "$status" = 139 ] || fail "the demo exited $status after the crash, not the tool's 139"
  answers 127.0.0.10 && fail "the modules still answer after the tool crashed"
  [ "$(temp_folders)" -eq 0 ] || fail "the temp folder stayed after the crash"
fi

if start_demo; then
  # Ctrl-C in the terminal: SIGINT to the whole foreground group.
  kill -INT -- "-$demo"
  demo_ends || fail "the demo script did not end on Ctrl-C"
  [ "$status" = 130 ] || fail "the demo exited $status on Ctrl-C, not 130"
  answers 127.0.0.10 && fail "the modules still answer after Ctrl-C"
  [ "$(temp_folders)" -eq 0 ] || fail "the temp folder stayed after Ctrl-C"
fi

if start_demo; then
  # The script itself killed: nothing can clean up, but the modules end with their parent.
  kill -KILL "$demo"
  wait "$demo" 2>/dev/null
  within '! answers 127.0.0.10' 10 || fail "the modules outlived the demo script by more than a second"
  kill -KILL "$tool" 2>/dev/null
  rm -rf "$work"/tmp/kx7l-demo.*
fi

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "demo checks passed"
