#!/usr/bin/env bash
# LAPACKE and OpenBLAS are loaded on first use: with libopenblas.so.0
# unloadable (an empty file of that name first on LD_LIBRARY_PATH),
# --version and a plain conversion still work, and every fit ends with the
# library's name and the loader's reason as its status, exit status 1,
# never a crash.
#   linear_algebra_missing_test.sh CONVERT MAKE_EXPORT
set -euo pipefail
convert=$1 make_export=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/lib"
: >"$work/lib/libopenblas.so.0"
"$make_export" --kinetics --records 30 --values 12 --seed 1 -o "$work/k.asc"
cd "$work"
missing() { LD_LIBRARY_PATH=$work/lib "$convert" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
status_is() { # CODE COMMAND...: the exit status COMMAND ends with
  local want=$1 got=0
  shift
  "$@" >out.txt 2>err.txt || got=$?
  [[ $got -eq $want ]] || fail "$* exited $got, not $want: $(cat err.txt)"
}
reason="The linear algebra library libopenblas.so.0 could not be loaded: $work/lib/libopenblas.so.0: file too short"

status_is 0 missing --version
status_is 0 missing -o table.dat k.asc
status_is 0 "$convert" -o expected.dat k.asc
cmp table.dat expected.dat || fail "the plain conversion differs"

status_is 1 missing --fit exp1 --summary fit.csv -o /dev/null k.asc
grep -qF ",$reason," fit.csv || fail "the trace fit's row: $(tail -n 1 fit.csv)"
grep -qF "$reason" err.txt || fail "the trace fit's message: $(cat err.txt)"

status_is 1 missing --global 2 --offset --summary global.csv k.asc
grep -qF ",$reason," global.csv || fail "the global fit's row: $(tail -n 1 global.csv)"
grep -qF "$reason" err.txt || fail "the global fit's message: $(cat err.txt)"
echo "linear algebra missing: every fit says so, the rest works"
