#!/usr/bin/env bash
# Builds the desktop tool (only the tool and its data; the test command builds the tests) and
# starts it in the current folder.
#   ./scripts/run.sh [QT-OPTION]...          the tool
#   ./scripts/run.sh --demo [QT-OPTION]...   the tool against five virtual modules (scripts/demo.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KX7L_BUILD_DIR:-$root/build}
demo=
if [ "${1:-}" = --demo ]; then
  demo=--demo
  shift
fi

# Without a display Qt would abort after the whole build; say so before building anything.
display_missing() {
  case "${QT_QPA_PLATFORM:-}" in
    "") [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && { echo "DISPLAY and WAYLAND_DISPLAY are not set"; return 0; } ;;
    xcb*) [ -z "${DISPLAY:-}" ] && { echo "DISPLAY is not set"; return 0; } ;;
    wayland*) [ -z "${WAYLAND_DISPLAY:-}" ] && { echo "WAYLAND_DISPLAY is not set"; return 0; } ;;
    *) return 1 ;;
  esac
  # An X display that is named but does not answer.
  if [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xdpyinfo >/dev/null && ! xdpyinfo >/dev/null 2>&1; then
    echo "the X display $DISPLAY does not answer"
    return 0
  fi
  return 1
}
if why=$(display_missing); then
  echo "run.sh: no display to show the tool on ($why); without a screen use: xvfb-run -a ./scripts/run.sh${demo:+ $demo}" >&2
  exit 1
fi

targets="kx7l-tools kx7l_wiring_picture"
[ -n "$demo" ] && targets="$targets kx7l-sim"
KX7L_BUILD_TARGETS=$targets "$root/scripts/build.sh"
if [ -n "$demo" ]; then
  exec "$root/scripts/demo.sh" "$build/bin" "$@"
fi
exec "$build/bin/kx7l-tools" "$@"
