#!/usr/bin/env bash
# The window under a real X server, driven by real input events as a user
# drives it: starts its own Xvfb, starts quorvel with a generated export as
# FILE, clicks "OK", saves through File > Save and the save dialog (typing
# the name, Enter), and compares the saved bytes with quorvel-convert's
# table for the same export (the window's output pane starts with one empty
# line, so its file starts with one more CR LF). Then opens View > Plot,
# right-clicks a cell of the map and takes "Use this column" from its menu,
# clicks "OK" again and saves: the second table must be quorvel-convert's
# --column table for the column under the click, not the peak column's.
#
# Usage: x11_smoke.sh QUORVEL QUORVEL_CONVERT QUORVEL_MAKE_EXPORT
# Exits 77 (CTest: skipped) when Xvfb or xdotool is not installed.
set -euo pipefail

quorvel=$(realpath "$1")
convert=$(realpath "$2")
make_export=$(realpath "$3")

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (Debian: apt-get install xvfb xdotool)"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid=
quorvel_pid=
cleanup() {
  [[ -n $quorvel_pid ]] && kill "$quorvel_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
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

# Xvfb finds a free display itself and names it on the descriptor.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
# The choices quorvel keeps go to this run's folder, not the user's.
export XDG_CONFIG_HOME="$work/config"
# Both programs read numbers and write them with the separator of these
# regional settings: ',' here.
regional=(env LC_ALL=de_DE.UTF-8)

"$make_export" --records 40 --values 30 -o "$work/run7.asc"
"${regional[@]}" "$convert" "$work/run7.asc" -o "$work/convert.dat"

# Started in the export's folder with a relative FILE, as a user in a
# terminal would; the save dialog opens in that folder too.
(cd "$work" && exec "${regional[@]}" "$quorvel" run7.asc) >"$work/quorvel.log" 2>&1 &
quorvel_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quorvel \(demo\)$' | head -n1) ||
  fail "no window appeared: $(cat "$work/quorvel.log")"
xdotool windowfocus --sync "$window"

# The export loads on a thread of its own once the window shows, and a
# click while it loads is dropped: each "OK" waits until quorvel has used
# (next to) no processor time for a second (slow under a sanitizer).
wait_idle() {
  local i before after
  for ((i = 0; i < 60; i++)); do
    before=$(awk '{print $14 + $15}' "/proc/$quorvel_pid/stat")
    sleep 1
    after=$(awk '{print $14 + $15}' "/proc/$quorvel_pid/stat")
    ((after - before <= 2)) && return 0
  done
  fail "quorvel kept busy for a minute: $1"
}
wait_idle "after it showed"

# "OK": 75 x 25 at (424, 8) in the 41-pixel bar along the bottom.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --sync --window "$window" 461 $((HEIGHT - 41 + 20)) click 1
sleep 0.5

# Saves the output pane through File > Save (the menu's title at the left
# of the menu bar, "Save" its second item) and the save dialog, as $1.
save_as() {
  xdotool mousemove --sync --window "$window" 14 10 click 1
  sleep 0.5
  xdotool key --delay 100 Down Down Return
  dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^Save As$' | head -n1) ||
    fail "the save dialog did not open"
  xdotool windowfocus --sync "$dialog"
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay 30 "$1"
  xdotool key Return
  wait_for 10 test -s "$work/$1" || fail "nothing was saved as $1"
  sleep 0.3
}

save_as saved.dat

{ printf '\r\n'; cat "$work/convert.dat"; } >"$work/expected.dat"
cmp "$work/saved.dat" "$work/expected.dat" || fail "the saved table differs from quorvel-convert's"

# View > Plot: the menu's title right of "File", "Plot" its one item (clicked:
# after the save dialog the keyboard focus is nowhere a key would reach).
xdotool mousemove --sync --window "$window" 50 10 click 1
sleep 0.5
xdotool mousemove --sync --window "$window" 75 28 click 1
plot=$(timeout 10 xdotool search --sync --onlyvisible --name '^Plot .* run7\.asc$' | head -n1) ||
  fail "the plot window did not open"
# Time to lay out and draw the map (a sanitizer build is slow).
wait_idle "after the plot window opened"
# A right click on the map (along its top, a third of the way across: some
# 8th of the 30 columns; the peak column is the 17th) sets the crosshair
# there and opens the map's menu, whose one item is "Use this column".
xdotool mousemove --sync --window "$plot" 290 100 click 3
sleep 1
xdotool mousemove_relative --sync 25 10 click 1
sleep 0.5
xdotool windowraise "$window"
xdotool windowfocus --sync "$window"
wait_idle "after \"Use this column\""
xdotool mousemove --sync --window "$window" 461 $((HEIGHT - 41 + 20)) click 1
sleep 1
save_as chosen.dat

matches=()
for ((column = 1; column <= 30; column++)); do
  { cat "$work/expected.dat"; "${regional[@]}" "$convert" --column "$column" "$work/run7.asc"; } >"$work/column.dat"
  cmp -s "$work/chosen.dat" "$work/column.dat" && matches+=("$column")
done
[[ ${#matches[@]} -eq 1 ]] || fail "the table after \"Use this column\" is no column's table of quorvel-convert (matches: ${matches[*]:-none})"
{ cat "$work/expected.dat"; cat "$work/convert.dat"; } | cmp -s - "$work/chosen.dat" &&
  fail "the table after \"Use this column\" is the peak column's"

# A matrix as well: the same series as quorvel-convert --matrix writes it,
# opened at start, OK clicked and the table saved: the command's table of
# that CSV, the peak column's by the same rule.
kill "$quorvel_pid" 2>/dev/null
wait "$quorvel_pid" 2>/dev/null || true
"$convert" --matrix "$work/run7.asc" >"$work/run7.csv"
"${regional[@]}" "$convert" "$work/run7.csv" >"$work/convert-csv.dat" || fail "quorvel-convert refused its own CSV"
(cd "$work" && exec "${regional[@]}" "$quorvel" run7.csv) >"$work/quorvel-csv.log" 2>&1 &
quorvel_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quorvel \(demo\)$' | head -n1) ||
  fail "no window appeared for the CSV: $(cat "$work/quorvel-csv.log")"
xdotool windowfocus --sync "$window"
wait_idle "after it showed the CSV"
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --sync --window "$window" 461 $((HEIGHT - 41 + 20)) click 1
sleep 0.5
save_as csv.dat
{ printf '\r\n'; cat "$work/convert-csv.dat"; } | cmp -s - "$work/csv.dat" ||
  fail "the CSV's table in the window differs from quorvel-convert's"
{ printf '\r\n'; cat "$work/convert.dat"; } | cmp -s - "$work/csv.dat" ||
  fail "the CSV's table differs from the export's"

echo "PASSED: saved $(wc -c <"$work/saved.dat") bytes, as quorvel-convert writes them; then column ${matches[0]} as quorvel-convert --column ${matches[0]} writes it; then the series' CSV's table, the same"
