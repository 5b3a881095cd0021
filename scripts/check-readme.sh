#!/usr/bin/env bash
# Runs the example commands of README.md and docs/*.md as written, in a copy
# of the repository as a fresh clone has it (the tracked files and any new
# ones git does not ignore, nothing built), and holds what they print to what
# the documents show. A comment line marks the fenced block that follows it:
#   <!-- check: run -->               the commands run, in the order below, with
#                                     bash -euo pipefail from the copy's root
#   <!-- check: output -->            what the run block before it prints
#                                     (its CR LF line ends read as LF)
#   <!-- check: excerpt FILE -->      "NUMBER  TEXT" lines: line NUMBER of
#                                     FILE (made by a run block) reads TEXT;
#                                     "…" lines stand for the lines between
# HOME is a folder of the check's own, so an install into "$HOME/.local"
# lands there.
#   bash scripts/check-readme.sh [WORK-DIR]   (default: a new temporary folder,
#                                              removed when the check passes)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/quorvel-readme.XXXXXX")}
mkdir -p "$work"
work=$(cd "$work" && pwd)
copy=$work/repo
blocks=$work/blocks
rm -rf "$copy" "$blocks" "$work/home"
mkdir -p "$copy" "$blocks" "$work/home"
fail() { echo "check-readme: $*" >&2; echo "work folder kept: $work" >&2; exit 1; }

git -C "$root" ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' path; do [[ -e $path ]] && printf '%s\0' "$path"; done |
  tar -C "$root" --null -T - -cf - | tar -C "$copy" -xf -

# The documents in the order their blocks run: the README first (it builds
# the programs), then docs/ in a fixed order, as a block may use a file an
# earlier one made (docs/formats.md shows the README's demo.asc); any other
# docs/*.md after them, by name.
documents=(README.md docs/window.md docs/batch.md docs/fitting.md docs/global-analysis.md
           docs/formats.md docs/python.md docs/performance.md docs/development.md
           docs/reliability.md docs/architecture.md)
for document in docs/*.md; do
  [[ " ${documents[*]} " == *" $document "* ]] || documents+=("$document")
done
for document in "${documents[@]}"; do
  [[ -f $document ]] || fail "$document is missing"
done

# One file per marked block, numbered in that order: NNN.run, NNN.output,
# NNN.excerpt (its first line the FILE); NNN.from names the document.
awk -v dir="$blocks" '
  function unclosed() {
    if (pending || inside) { print "unclosed marked block in " name > "/dev/stderr"; failed = 1; exit 1 } }
  FNR == 1 { unclosed(); name = FILENAME }
  /^<!-- check: [a-z]+ .*-->$/ { kind = $3; arg = ($4 == "-->") ? "" : $4; pending = 1; next }
  pending && /^```/ { pending = 0; inside = 1; n++; file = sprintf("%s/%03d.%s", dir, n, kind)
                      printf "" > file; if (kind == "excerpt") print arg > file
                      print name > sprintf("%s/%03d.from", dir, n); close(sprintf("%s/%03d.from", dir, n))
                      next }
  inside && /^```/ { inside = 0; close(file); next }
  inside { print > file }
  END { if (!failed) unclosed() }
' "${documents[@]}"
compgen -G "$blocks/*.run" >/dev/null || fail "the documents mark no commands to run"

last_output=
for block in "$blocks"/*; do
  name=$(basename "$block")
  [[ $name == *.from ]] && continue
  from=$(cat "${block%.*}.from")
  case $name in
    *.run)
      echo "-- commands of $from:"
      sed 's/^/   /' "$block"
      last_output=$work/$name.out
      (cd "$copy" && HOME=$work/home bash -euo pipefail "$block") >"$last_output" ||
        fail "the commands of block $name ($from) failed"
      ;;
    *.output)
      [[ -n $last_output ]] || fail "block $name shows output of no commands"
      diff -u "$block" <(tr -d '\r' <"$last_output") ||
        fail "the commands before block $name ($from) print something else than it shows"
      echo "-- output as shown"
      ;;
    *.excerpt)
      file=$copy/$(head -n 1 "$block")
      [[ -f $file ]] || fail "block $name ($from) shows $file, which no commands made"
      shown=0
      while IFS= read -r line; do
        [[ $line == "…" ]] && continue
        [[ $line =~ ^\ *([0-9]+)\ \ (.*)$ ]] || fail "block $name: not 'NUMBER  TEXT': $line"
        number=${BASH_REMATCH[1]}
        actual=$(sed -n "${number}{s/\r\$//;p;q}" "$file")
        [[ $actual == "${BASH_REMATCH[2]}" ]] ||
          fail "block $name: line $number of $(basename "$file") is '$actual', shown as '${BASH_REMATCH[2]}'"
        shown=$((shown + 1))
      done < <(tail -n +2 "$block")
      echo "-- excerpt of $(basename "$file") as shown ($shown lines)"
      ;;
  esac
done

# What the install commands claim: the two programs and their pages in the
# prefix, the generator not.
prefix=$work/home/.local
for program in quorvel quorvel-convert; do
  [[ -x $prefix/bin/$program ]] || fail "cmake --install put no $program in $prefix/bin"
done
[[ ! -e $prefix/bin/quorvel-make-export ]] || fail "cmake --install installed the generator"
[[ -f $prefix/share/applications/org.quorvel.Quorvel.desktop ]] || fail "no menu entry in $prefix"
[[ -x $copy/build/batch/bin/quorvel-convert ]] || fail "the batch-only build made no quorvel-convert"
echo "check-readme: passed"
rm -rf "$work"
