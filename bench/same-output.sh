#!/usr/bin/env bash
# Two builds of quorvel-convert must give the same bytes, messages and exit
# codes on the same exports: generated ones of every size (big enough for
# a buffer many times over), hostile ones (bad fields, overflow, equal peaks
# early and late, a cut-off text, other line ends, UTF-16) and the fuzz
# corpus, through a file, standard input and -o, under both separators.
#
#   bench/same-output.sh OLD_CONVERT NEW_CONVERT MAKE_EXPORT
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$1 new=$2 make_export=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
set_dir=$work/set
mkdir -p "$set_dir"

for size in "1 1" "2 2" "20 20" "300 300" "1000 1000"; do
  read -r records values <<<"$size"
  "$make_export" --records "$records" --values "$values" --seed 3 -o "$set_dir/gen-${records}x$values.asc"
done
big=$set_dir/gen-1000x1000.asc
lines=$(wc -l <"$big")
# A line's text replaced: value lines end in "# ch NNNN AU".
replace() { # FILE OUT LINE TEXT
  awk -v n="$3" -v t="$4" 'NR == n { sub(/^[^#]*/, t) } { print }' ORS='\r\n' RS='\r\n' "$1" >"$2"
}
value_line() { # the line of record j's value c (1-based) in the 1000 x 1000 export
  echo $(( (1000 + 46) * $1 + 94 + $2 + 1 ))
}
replace "$big" "$set_dir/bad-early.asc" "$(value_line 100 7)" "x1"
replace "$big" "$set_dir/bad-late.asc" "$(value_line 900 7)" "1.2.3"
replace "$set_dir/bad-early.asc" "$set_dir/bad-both.asc" "$(value_line 900 7)" "oops"
replace "$big" "$set_dir/overflow-late.asc" "$(value_line 800 3)" "1e999"
replace "$big" "$set_dir/tie-a.asc" "$(value_line 200 5)" "99999"
replace "$set_dir/tie-a.asc" "$set_dir/tie-both.asc" "$(value_line 700 5)" "99999.0"
replace "$big" "$set_dir/peak-late.asc" "$(value_line 999 1000)" "99999"
replace "$set_dir/peak-late.asc" "$set_dir/peak-late-zero.asc" "$(value_line 998 2)" "9.9999e4"
head -c $(( $(stat -c %s "$big") * 6 / 10 )) "$big" >"$set_dir/cut.asc"
tr -d '\r' <"$big" >"$set_dir/lf.asc"
tr '\n' '\r' <"$set_dir/lf.asc" >"$set_dir/cr.asc"
/usr/bin/python3 - "$set_dir/lf.asc" "$set_dir/utf16.asc" <<'PY'
import sys
open(sys.argv[2], "wb").write(b"\xff\xfe" + open(sys.argv[1], "rb").read().decode("latin-1").encode("utf-16-le"))
PY
for corpus in "$root"/fuzz/corpus/*/*; do cp "$corpus" "$set_dir/corpus-$(basename "$(dirname "$corpus")")-$(basename "$corpus")"; done

run() { # PROGRAM WAY FILE SEP OUTDIR: prints nothing, leaves out, err, code
  local program=$1 way=$2 file=$3 sep=$4 out=$5 code=0
  case $way in
    file) "$program" --decimal-separator "$sep" "$file" >"$out.out" 2>"$out.err" || code=$? ;;
    stdin) "$program" --decimal-separator "$sep" - <"$file" >"$out.out" 2>"$out.err" || code=$? ;;
    output) rm -f "$out.dat"; "$program" --decimal-separator "$sep" -o "$out.dat" "$file" >"$out.out" 2>"$out.err" || code=$?
            [[ -f $out.dat ]] && cat "$out.dat" >>"$out.out" ;;
  esac
  echo "$code" >"$out.code"
}
count=0 differ=0
for file in "$set_dir"/*; do
  for sep in . ,; do
    for way in file stdin output; do
      run "$old" "$way" "$file" "$sep" "$work/old"
      run "$new" "$way" "$file" "$sep" "$work/new"
      # Messages name the file; both runs name the same one.
      count=$((count + 1))
      if ! cmp -s "$work/old.out" "$work/new.out" || ! cmp -s "$work/old.err" "$work/new.err" ||
         ! cmp -s "$work/old.code" "$work/new.code"; then
        echo "differ: $(basename "$file") $way sep $sep" >&2
        differ=$((differ + 1))
      fi
    done
  done
done
echo "$count runs over $(ls "$set_dir" | wc -l) exports ($lines lines in the biggest): $differ differ"
(( differ == 0 ))
