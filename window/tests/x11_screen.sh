#!/usr/bin/env bash
# The window and the plot window on a laptop's screen and on a large one,
# under a real X server (Xvfb) with real mouse input (xdotool): runs the
# RealScreen cases of WINDOW_TESTS at 1366x768 and at 1920x1080.
#
# Usage: x11_screen.sh WINDOW_TESTS
# Exits 77 (CTest: skipped) when Xvfb or xdotool is not installed.
set -euo pipefail

tests=$(realpath "$1")

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (Debian: apt-get install xvfb xdotool)"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

for size in 1366x768 1920x1080; do
  rm -f "$work/display"
  # Xvfb finds a free display itself and names it on the descriptor.
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for ((i = 0; i < 100; i++)); do
    [[ -s $work/display ]] && break
    sleep 0.1
  done
  [[ -s $work/display ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  echo "== screen $size"
  # A leak-checking build would count D-Bus's buffer, which the X11
  # platform loads, as our leak (lsan.supp).
  LSAN_OPTIONS="suppressions=$(dirname "$(realpath "$0")")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
    DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb \
    "$tests" --gtest_filter='RealScreen.*' >"$work/run.log" 2>&1 || {
    cat "$work/run.log"
    fail "on a $size screen"
  }
  cat "$work/run.log"
  # Ran, not skipped: the case must have passed here.
  grep -q '^\[  PASSED  \] 1 test\.' "$work/run.log" || fail "the RealScreen case did not run on $size"
  grep -q 'SKIPPED' "$work/run.log" && fail "the RealScreen case skipped on $size"
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
done
echo "PASSED: every control of both windows on the screen, OK clicked with the plot open, at 1366x768 and 1920x1080"
