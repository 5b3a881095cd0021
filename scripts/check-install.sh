#!/usr/bin/env bash
# Installs the Debian package on this machine as a user would, checks it and
# removes it again: apt-get installs it with its dependencies; the menu
# entry's Exec line starts the window on a virtual display (Xvfb), with an
# export to open, and the screen is kept as a picture; `man` finds both
# pages; both programs, the package and the metainfo name one version; and
# `apt-get remove` leaves none of the package's files behind.
#   bash scripts/check-install.sh     (as root; runs scripts/package.sh first
#                                      when build/package has no package)
# Leaves the package removed, and the screenshot in build/check-install/.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(id -u) -eq 0 ]] || { echo "check-install.sh: run as root (it installs a package)" >&2; exit 2; }
if dpkg-query -W -f='${Status}' quorvel 2>/dev/null | grep -q "ok installed"; then
  echo "check-install.sh: quorvel is installed already; remove it first" >&2
  exit 2
fi
bash scripts/install-deps.sh test
compgen -G "build/package/quorvel_*.deb" >/dev/null || bash scripts/package.sh
deb=$(ls build/package/quorvel_*.deb)
work=build/check-install
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)

app_id=org.quorvel.Quorvel
display=:57
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if dpkg-query -W -f='${Status}' quorvel 2>/dev/null | grep -q "ok installed"; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quorvel >/dev/null || true
  fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== apt-get install $deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >/dev/null
dpkg -L quorvel | sort >"$work/files"
echo "$(wc -l <"$work/files") paths"

echo "== one version"
version=$(dpkg-query -W -f='${Version}' quorvel)
[[ $(quorvel-convert --version) == "quorvel-convert $version" ]] ||
  fail "quorvel-convert --version: $(quorvel-convert --version), package $version"
window_version=$(QT_QPA_PLATFORM=offscreen timeout 10 quorvel --version 2>/dev/null || true)
[[ $window_version == "quorvel $version" ]] ||
  fail "quorvel --version: '$window_version', package $version"
grep -q "<release version=\"$version\"" /usr/share/metainfo/$app_id.metainfo.xml ||
  fail "the metainfo's release is not $version"
echo "$version"

echo "== man quorvel-convert, man quorvel"
for page in quorvel-convert quorvel; do
  MANWIDTH=80 man "$page" >"$work/$page.txt" 2>"$work/$page.err" || fail "man $page"
  [[ ! -s $work/$page.err ]] || fail "man $page: $(cat "$work/$page.err")"
  grep -q "^NAME" "$work/$page.txt" || fail "man $page shows no NAME section"
  head -n 4 "$work/$page.txt"
done

echo "== the menu entry's Exec, under Xvfb $display"
desktop=/usr/share/applications/$app_id.desktop
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[[ -n $exec_line ]] || fail "no Exec in $desktop"
echo "Exec=$exec_line"
export_file=$work/run7.asc
build/deb/bin/quorvel-make-export --records 3 --values 5 -o "$export_file"  # built, not installed
# The field codes as the desktop's launcher expands them: %f the file.
read -r -a command <<<"${exec_line//%f/$export_file}"
[[ $(command -v "${command[0]}") == /usr/bin/quorvel ]] || fail "Exec runs ${command[0]}, not /usr/bin/quorvel"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
(cd "$work" && unset QT_QPA_PLATFORM && DISPLAY=$display exec "${command[@]}") >"$work/quorvel.log" 2>&1 &
app=$!
pids+=("$app")
window=$(DISPLAY=$display timeout 20 xdotool search --sync --onlyvisible --pid "$app" 2>/dev/null | head -n 1) ||
  fail "no window from $exec_line (log: $(cat "$work/quorvel.log"))"
kill -0 "$app" 2>/dev/null || fail "quorvel exited: $(cat "$work/quorvel.log")"
sleep 1
DISPLAY=$display import -window root "$work/screen.png"
echo "window $window: $(DISPLAY=$display xdotool getwindowname "$window"); screen in $work/screen.png"
# X11 desktops match a window to its menu entry (and icon) by its WM_CLASS.
wm_class=$(DISPLAY=$display xprop -id "$window" WM_CLASS | sed -n 's/.*= ".*", "\(.*\)"$/\1/p')
[[ $wm_class == "$(sed -n 's/^StartupWMClass=//p' "$desktop")" ]] ||
  fail "the window's WM_CLASS '$wm_class' is not the entry's StartupWMClass"
echo "WM_CLASS $wm_class, as the entry's StartupWMClass"
kill "$app"

echo "== apt-get remove quorvel"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quorvel >/dev/null
status=$(dpkg-query -W -f='${db:Status-Abbrev}' quorvel 2>/dev/null || true)
[[ -z $status || $status == "un "* ]] || fail "dpkg still knows quorvel: '$status'"
left=()
while read -r path; do
  [[ $path == / || $path == /. ]] && continue
  # Directories other packages share (/usr/share/man/man1) stay; the
  # package's own are gone.
  if [[ -d $path ]]; then
    [[ $path == */quorvel || $path == */doc/quorvel ]] && left+=("$path")
  elif [[ -e $path || -L $path ]]; then
    left+=("$path")
  fi
done <"$work/files"
[[ ${#left[@]} -eq 0 ]] || fail "left after removal: ${left[*]}"
echo "all $(wc -l <"$work/files") paths gone or shared"
echo "check-install: passed"
