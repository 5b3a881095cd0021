#!/usr/bin/env bash
# Checks the Debian package without installing it: unpacked with dpkg-deb -x
# into a temporary folder, its menu entry passes desktop-file-validate and
# its metainfo appstreamcli (no network); both man pages render; the packaged
# quorvel-convert, with the system's libraries alone, converts a generated
# export as the build's own does; both programs, the package and the metainfo
# name one version; the packaged Python module (python3-quorvel, beside DEB)
# writes the same table; lintian finds no error in either package.
#   bash scripts/check-package.sh [DEB] [GENERATOR]
#     DEB        default: the one package in build/package/
#     GENERATOR  quorvel-make-export, default: build/deb/bin/quorvel-make-export
#                (built by scripts/package.sh, not packaged)
# Lintian warnings are printed and allowed; none is expected.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=${1:-$(ls build/package/quorvel_*.deb)}
generator=${2:-build/deb/bin/quorvel-make-export}
[[ -f $deb ]] || { echo "check-package.sh: no package $deb (bash scripts/package.sh)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

app_id=org.quorvel.Quorvel
tree=$work/tree
dpkg-deb -x "$deb" "$tree"
version=$(dpkg-deb -f "$deb" Version)
echo "-- $(basename "$deb"): version $version, $(find "$tree" -type f | wc -l) files"

for path in usr/bin/quorvel usr/bin/quorvel-convert \
            usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml \
            usr/share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/$app_id.png \
            usr/share/icons/hicolor/scalable/apps/$app_id.svg \
            usr/share/man/man1/quorvel.1.gz usr/share/man/man1/quorvel-convert.1.gz \
            usr/share/doc/quorvel/copyright usr/share/doc/quorvel/changelog.gz; do
  [[ -f $tree/$path ]] || fail "the package has no /$path"
done
[[ ! -e $tree/usr/bin/quorvel-make-export ]] || fail "the package holds the export generator"

# OpenBLAS and LAPACKE are loaded when first used, so no binary names them
# and dpkg-shlibdeps cannot add them: the package must name them itself.
echo "-- the linear algebra among the dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
if ! objdump -p "$tree/usr/bin/quorvel-convert" | grep -q 'NEEDED *libopenblas'; then
  for library in libopenblas0 liblapacke; do
    grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends names no $library: $depends"
  done
fi

echo "-- desktop-file-validate"
desktop-file-validate "$tree/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
grep -qx "Exec=quorvel %f" "$tree/usr/share/applications/$app_id.desktop" || fail "the menu entry's Exec"

echo "-- appstreamcli validate --no-net"
appstreamcli validate --no-net "$tree/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$tree/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "the metainfo's release is not $version"

echo "-- man -l"
for page in quorvel quorvel-convert; do
  MANWIDTH=80 man -l "$tree/usr/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>"$work/$page.err" ||
    fail "man -l $page.1.gz"
  [[ ! -s $work/$page.err ]] || fail "man -l $page.1.gz: $(cat "$work/$page.err")"
  for section in NAME DESCRIPTION "EXIT STATUS" INPUT OUTPUT ENVIRONMENT EXAMPLES; do
    grep -q "^$section" "$work/$page.txt" || fail "man -l $page.1.gz has no $section"
  done
  grep -q "$page $version" "$work/$page.txt" || fail "man -l $page.1.gz does not name version $version"
  head -n 4 "$work/$page.txt" | sed 's/^/   /'
done

echo "-- the packaged programs"
convert=$tree/usr/bin/quorvel-convert
file -b "$convert" | grep -q "dynamically linked" || fail "quorvel-convert is not linked dynamically"
! ldd "$convert" | grep -q "not found" || fail "quorvel-convert lacks a library: $(ldd "$convert")"
[[ $("$convert" --version) == "quorvel-convert $version" ]] ||
  fail "quorvel-convert --version: $("$convert" --version)"
window_version=$(QT_QPA_PLATFORM=offscreen timeout 20 "$tree/usr/bin/quorvel" --version 2>/dev/null || true)
[[ $window_version == "quorvel $version" ]] || fail "quorvel --version: '$window_version'"
"$generator" --records 40 --values 30 --seed 7 -o "$work/run.asc"
"$convert" --decimal-separator , "$work/run.asc" >"$work/run.dat" || fail "quorvel-convert on a generated export"
[[ $(head -n 1 "$work/run.dat") == $'time         lambda\r' ]] || fail "the table's header: $(head -n 1 "$work/run.dat")"
[[ $(wc -l <"$work/run.dat") -eq 41 ]] || fail "$(wc -l <"$work/run.dat") table lines for 40 records"
"$(dirname "$generator")/quorvel-convert" --decimal-separator , "$work/run.asc" | cmp - "$work/run.dat" ||
  fail "the packaged quorvel-convert and the build's differ"
echo "   converted a 40 x 30 export"

echo "-- lintian"
lintian_status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || lintian_status=$?
grep -v "running with root privileges" "$work/lintian.txt" | sed 's/^/   /' || true
[[ $lintian_status -eq 0 ]] || fail "lintian found errors"

# The Python module's package, from the same run: the module and its stubs
# where the system's python3 finds them, a table written through it equal
# to the packaged command's, lintian.
pydeb=$(ls "$(dirname "$deb")"/python3-quorvel_"$version"_*.deb)
echo "-- $(basename "$pydeb")"
pytree=$work/python-tree
dpkg-deb -x "$pydeb" "$pytree"
dist=$pytree/usr/lib/python3/dist-packages
compgen -G "$dist/quorvel.cpython-*.so" >/dev/null || fail "python3-quorvel has no module in /usr/lib/python3/dist-packages"
[[ -f $dist/quorvel.pyi && -f $pytree/usr/share/doc/python3-quorvel/copyright ]] ||
  fail "python3-quorvel lacks the stubs or its copyright"
PYTHONPATH=$dist /usr/bin/python3 -c 'import sys, quorvel
quorvel.write_table(sys.argv[2], *quorvel.read(sys.argv[1]).trace())' "$work/run.asc" "$work/run-python.dat" ||
  fail "the packaged module could not read a generated export"
cmp "$work/run-python.dat" "$work/run.dat" || fail "the packaged module's table differs from quorvel-convert's"
lintian --fail-on error --tag-display-limit 0 "$pydeb" >"$work/lintian-python.txt" 2>&1 || lintian_status=$?
grep -v "running with root privileges" "$work/lintian-python.txt" | sed 's/^/   /' || true
[[ $lintian_status -eq 0 ]] || fail "lintian found errors in python3-quorvel"
echo "check-package: passed"
