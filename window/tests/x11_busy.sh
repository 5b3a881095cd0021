#!/usr/bin/env bash
# The window under a real X server while it is busy, driven by real input
# events (Xvfb, xdotool). A big export comes through a FIFO whose writer
# stops for a while after its first megabyte, so the load lasts as long as
# the test wants: meanwhile "OK" is clicked ten times and Enter, Ctrl+O and
# Ctrl+S are pressed, and the window is photographed: the input pane and
# the status line must be painted, not left black. Once the load is in,
# "OK" is clicked once and at once nine times more with Enter between, while
# it converts. The output pane saved through File > Save must then hold one
# table, quorvel-convert's, after the pane's first empty line.
#
# Usage: x11_busy.sh QUORVEL QUORVEL_CONVERT QUORVEL_MAKE_EXPORT
# Exits 77 (CTest: skipped) when Xvfb, xdotool or ImageMagick is missing.
set -euo pipefail

quorvel=$(realpath "$1")
convert=$(realpath "$2")
make_export=$(realpath "$3")

for tool in Xvfb xdotool import convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (Debian: apt-get install xvfb xdotool imagemagick)"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid=
quorvel_pid=
writer_pid=
cleanup() {
  # Each whether or not the one before is still there.
  [[ -z $writer_pid ]] || kill "$writer_pid" 2>/dev/null || true
  [[ -z $quorvel_pid ]] || kill "$quorvel_pid" 2>/dev/null || true
  [[ -z $xvfb_pid ]] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  for ((i = 0; i < seconds * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# Waits up to $1 seconds until quorvel has used (next to) no processor
# time for a second: a load or an "OK" is over (slow under a sanitizer).
wait_idle() {
  local before after
  for ((i = 0; i < $1; i++)); do
    before=$(awk '{print $14 + $15}' "/proc/$quorvel_pid/stat")
    sleep 1
    after=$(awk '{print $14 + $15}' "/proc/$quorvel_pid/stat")
    ((after - before <= 2)) && return 0
  done
  return 1
}

# Whether quorvel holds the FIFO open: the load has begun.
loading() {
  local fd
  for fd in "/proc/$quorvel_pid/fd"/*; do
    [[ $(readlink "$fd" 2>/dev/null) == "$work/slow.asc" ]] && return 0
  done
  return 1
}

# The mean brightness (0 black to 1 white) of a part of an image: WxH+X+Y.
brightness() {
  convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb

# 6000 records of 1000 values: some 120 MB, whose "OK" takes a good part of
# a second.
"$make_export" --records 6000 --values 1000 -o "$work/big.asc"
"$convert" "$work/big.asc" -o "$work/convert.dat"

mkfifo "$work/slow.asc"
# The first megabyte, then a pause the load must sit out (until the test
# has done its clicking and made the file "go"), then the rest.
{
  head -c 1000000 "$work/big.asc"
  for ((i = 0; i < 600; i++)); do
    [[ -e $work/go ]] && break
    sleep 0.1
  done
  tail -c +1000001 "$work/big.asc"
} >"$work/slow.asc" &
writer_pid=$!

(cd "$work" && exec "$quorvel" slow.asc) >"$work/quorvel.log" 2>&1 &
quorvel_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quorvel \(demo\)$' | head -n1) ||
  fail "no window appeared: $(cat "$work/quorvel.log")"
xdotool windowfocus --sync "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
ok_y=$((HEIGHT - 41 + 20))
wait_for 20 loading || fail "quorvel did not begin to load slow.asc: $(cat "$work/quorvel.log")"

# While it loads: the commands do nothing, and nothing waits to run after.
xdotool mousemove --sync --window "$window" 461 "$ok_y" click --repeat 10 --delay 30 1
xdotool key --delay 30 Return Return Return Return Return ctrl+o ctrl+s
sleep 0.5
xdotool search --onlyvisible --name '^(Save As|Open)' >/dev/null 2>&1 &&
  fail "a dialog opened while the export loaded"
kill -0 "$writer_pid" 2>/dev/null || fail "the load was over before the clicks were (the FIFO writer has ended)"
import -window "$window" "$work/loading.png"
# The input pane (left, under the menu bar) is white, the status line's bar
# the window's grey: black would be a window that does not paint.
pane=$(brightness "$work/loading.png" "200x150+20+60")
bar=$(brightness "$work/loading.png" "300x30+8+$((HEIGHT - 35))")
awk -v p="$pane" -v b="$bar" 'BEGIN { exit !(p > 0.5 && b > 0.5) }' ||
  fail "the window did not paint while it loaded (input pane $pane, status line $bar; 0 is black)"

touch "$work/go"
wait "$writer_pid" || true
writer_pid=
# The rest of the load: the view of the lines comes at once.
wait_idle 120 || true

# One "OK", then nine more and Enter while it converts.
# As fast as a user's double clicks, so that all come while it converts.
xdotool click --repeat 10 --delay 5 1 key --delay 5 Return Return Return Return Return
wait_idle 120 || fail "quorvel did not come to rest after the OKs"

# File > Save (the menu's title at the left of the menu bar, "Save" its
# second item) and the save dialog; tried again while the window is busy.
saved=0
for ((attempt = 0; attempt < 10 && !saved; attempt++)); do
  xdotool mousemove --sync --window "$window" 14 10 click 1
  sleep 0.5
  xdotool key --delay 100 Down Down Return
  if dialog=$(timeout 3 xdotool search --sync --onlyvisible --name '^Save As$' | head -n1); then
    xdotool windowfocus --sync "$dialog"
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 30 saved.dat
    xdotool key Return
    wait_for 20 test -s "$work/saved.dat" || fail "nothing was saved"
    saved=1
  else
    xdotool key Escape
  fi
done
((saved)) || fail "the save dialog did not open"

# A save may still be under way when the file appears: give it its time
# before calling it wrong.
{ printf '\r\n'; cat "$work/convert.dat"; } >"$work/expected.dat"
if ! wait_for 10 cmp -s "$work/saved.dat" "$work/expected.dat"; then
  tables=$(grep -c '^time' "$work/saved.dat" || true)
  fail "the output pane holds $tables tables, not quorvel-convert's one"
fi
echo "PASSED: clicks and keys while it loaded did nothing, the window painted (input pane $pane, status line $bar); ten OKs and Enter while it converted made one table, as quorvel-convert writes it"
