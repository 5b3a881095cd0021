#!/usr/bin/env bash
# The batch command against `wc -l` (reading the file and nothing more) and
# against the awk yardstick bench/extract.awk (the same extraction, written
# plainly), on generated exports: medians of whole-process runs, each
# convert run paired with a `wc -l` run on the same file so that both meet
# the same machine (it may be shared); the same again with two seconds of
# idle before every run, which is how a user meets a single run (fresh
# memory and cold caches cost there what a warm loop hides); peak memory;
# and many small exports with --jobs 1 against --jobs 2. Before any timing,
# the awk script and quorvel-convert must print the same bytes: a yardstick
# that computes something else measures nothing.
#
#   bench/compare.sh [BUILD_DIR]        (default: build-bench, a Release build)
#
# Needs python3 and /usr/bin/time: `bash scripts/install-deps.sh bench`
# installs them. QUORVEL_RUNS sets the warm repetitions (default 20); the
# idle ones are a quarter of that (at least 5), awk gets 3.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
runs=${QUORVEL_RUNS:-20}
idle_runs=$(( runs / 4 > 5 ? runs / 4 : 5 ))

find_program() {
  local name=$1 dir
  for dir in "$build/bin" "$build/batch" "$build/tools"; do
    [[ -x $dir/$name ]] && { echo "$dir/$name"; return; }
  done
  echo "compare.sh: $name is missing in $build; build first: cmake --build $build" >&2
  exit 2
}
make_export=$(find_program quorvel-make-export)
convert=$(find_program quorvel-convert)
yardstick=$root/bench/extract.awk

for tool in python3 /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "compare.sh: $tool is needed; install it with: bash scripts/install-deps.sh bench" >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Paired medians: prints "<median a ms> <median b ms> <median of a/b>" for
# `count` rounds of command a then command b (each given as one shell-quoted
# string), sleeping `idle` seconds before every run.
paired() {
  python3 - "$@" <<'PY'
import shlex, statistics, subprocess, sys, time
count, idle, a, b = int(sys.argv[1]), float(sys.argv[2]), shlex.split(sys.argv[3]), shlex.split(sys.argv[4])
def once(cmd):
    if idle: time.sleep(idle)
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) * 1000
for cmd in (a, b): once(cmd)  # warm-up
ta, tb = [], []
for _ in range(count):
    ta.append(once(a)); tb.append(once(b))
print("%.1f %.1f %.2f" % (statistics.median(ta), statistics.median(tb),
                          statistics.median(x / y for x, y in zip(ta, tb))))
PY
}

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "Warm: median of $runs paired runs; idle: $idle_runs paired runs, 2 s of idle before each run"
echo
echo "| export (records x values) | size | wc -l warm | convert warm | warm ratio | wc -l idle | convert idle | idle ratio | awk | awk / convert | peak RSS |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"

for size in "1000 1000" "3000 1000" "10000 1000"; do
  read -r records values <<<"$size"
  export_file=$work/export-${records}x${values}.asc
  "$make_export" --records "$records" --values "$values" -o "$export_file"

  "$convert" --decimal-separator . "$export_file" >"$work/convert.dat"
  awk -f "$yardstick" "$export_file" >"$work/awk.dat"
  if ! cmp -s "$work/convert.dat" "$work/awk.dat"; then
    echo "compare.sh: the awk yardstick and quorvel-convert disagree on ${records}x${values}:" >&2
    cmp "$work/convert.dat" "$work/awk.dat" >&2 || true
    exit 1
  fi

  bytes=$(stat -c %s "$export_file")
  conv="$(printf '%q' "$convert") --decimal-separator . $(printf '%q' "$export_file")"
  wc="wc -l $(printf '%q' "$export_file")"
  read -r conv_warm wc_warm ratio_warm < <(paired "$runs" 0 "$conv" "$wc")
  read -r conv_idle wc_idle ratio_idle < <(paired "$idle_runs" 2 "$conv" "$wc")
  awk_ms=-
  awk_ratio=-
  if (( records <= 3000 )); then
    read -r awk_ms conv_again _ < <(paired 3 0 "awk -f $(printf '%q' "$yardstick") $(printf '%q' "$export_file")" "$conv")
    awk_ratio=$(awk -v a="$awk_ms" -v c="$conv_again" 'BEGIN { printf "%.0f", a / c }')
    awk_ms="$awk_ms ms"
  fi
  peak_kb=0
  for (( k = 0; k < 3; ++k )); do
    kb=$(/usr/bin/time -f %M "$convert" --decimal-separator . "$export_file" 2>&1 >/dev/null | tail -n1)
    (( kb > peak_kb )) && peak_kb=$kb
  done
  printf '| %s x %s | %.0f MB | %s ms | %s ms | %s | %s ms | %s ms | %s | %s | %s | %.1f MB |\n' \
    "$records" "$values" "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')" "$wc_warm" "$conv_warm" \
    "$ratio_warm" "$wc_idle" "$conv_idle" "$ratio_idle" "$awk_ms" "$awk_ratio" \
    "$(awk -v k="$peak_kb" 'BEGIN { print k / 1024 }')"
done

# Many small exports: what a folder of runs costs, one thread or two.
small=$work/small
mkdir -p "$small/out1" "$small/out2"
for (( k = 0; k < 2000; ++k )); do
  "$make_export" --records 20 --values 20 --seed "$k" -o "$small/run$k.asc"
done
jobs_runs=$(( runs / 4 > 3 ? runs / 4 : 3 ))
read -r one two ratio < <(paired "$jobs_runs" 0 \
  "bash -c $(printf '%q' "$(printf '%q' "$convert") -j 1 --output-dir $(printf '%q' "$small/out1") $(printf '%q' "$small")/*.asc")" \
  "bash -c $(printf '%q' "$(printf '%q' "$convert") -j 2 --output-dir $(printf '%q' "$small/out2") $(printf '%q' "$small")/*.asc")")
if ! diff -r "$small/out1" "$small/out2" >/dev/null; then
  echo "compare.sh: -j 1 and -j 2 wrote different tables" >&2
  exit 1
fi
echo
echo "2000 exports of 20 x 20: -j 1 $one ms, -j 2 $two ms: $(awk -v r="$ratio" 'BEGIN { printf "%.2f", r }')x"
