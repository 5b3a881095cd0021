#!/usr/bin/env bash
# The batch command against `wc -l` (reading the file and nothing more) and
# against the awk yardstick bench/extract.awk (the same extraction, written
# plainly), on generated exports at three sizes: medians of repeated whole-
# process runs, their ratios, and the batch command's peak memory against
# the export's size. Before any timing, the awk script and quorvel-convert
# must print the same bytes: a yardstick that computes something else
# measures nothing.
#
#   bench/compare.sh [BUILD_DIR]        (default: build-bench, a Release build)
#
# Uses hyperfine when it is there (and installs it when run as root with
# apt-get at hand), else a loop timed by the shell; /usr/bin/time for the
# memory. Runs are repeated and medians reported, since the machine may be
# shared; QUORVEL_RUNS sets the repetitions (default 20; awk gets a quarter).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-bench}" && pwd)
make_export=$build/bin/quorvel-make-export
convert=$build/bin/quorvel-convert
yardstick=$root/bench/extract.awk
runs=${QUORVEL_RUNS:-20}
awk_runs=$(( runs / 4 > 3 ? runs / 4 : 3 ))

for program in "$make_export" "$convert"; do
  if [[ ! -x $program ]]; then
    echo "compare.sh: $program is missing; build first: cmake --build $build" >&2
    exit 2
  fi
done

can_install() { [[ $(id -u) == 0 ]] && command -v apt-get >/dev/null; }
if ! command -v hyperfine >/dev/null && can_install; then
  apt-get install -y -qq hyperfine >/dev/null 2>&1 || true
fi
if [[ ! -x /usr/bin/time ]] && can_install; then
  apt-get install -y -qq time >/dev/null 2>&1 || true
fi
if [[ ! -x /usr/bin/time ]]; then
  echo "compare.sh: /usr/bin/time is needed for the peak memory (apt-get install time)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Median wall time in milliseconds of `runs` runs of the command "$@".
median_ms() {
  local count=$1
  shift
  if command -v hyperfine >/dev/null; then
    # The command goes to hyperfine as one word list, quoted for its shell-less runner.
    hyperfine -N --style none --warmup 2 --runs "$count" --export-json "$work/run.json" \
      -- "$(printf '%q ' "$@")" >/dev/null 2>&1
    python3 -c 'import json,sys; print("%.1f" % (1000 * json.load(open(sys.argv[1]))["results"][0]["median"]))' \
      "$work/run.json"
  else
    local times=() start end k
    for (( k = 0; k < count; ++k )); do
      start=$EPOCHREALTIME
      "$@" >/dev/null
      end=$EPOCHREALTIME
      times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) * 1000 }')")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { printf "%.1f\n", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
  fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "Timing: $(command -v hyperfine >/dev/null && echo "hyperfine $(hyperfine --version | cut -d' ' -f2)" || echo "shell loop"), median of $runs runs ($awk_runs for awk); awk is $(readlink -f "$(command -v awk)")"
echo
echo "| export (records x values) | size | lines | wc -l | awk yardstick | quorvel-convert | convert / wc -l | awk / convert | peak RSS | 2 x size + 20 MB |"
echo "|---|---|---|---|---|---|---|---|---|---|"

verdicts=()
for size in "100 100" "316 316" "1000 1000"; do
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
  lines=$(wc -l <"$export_file")
  wc_ms=$(median_ms "$runs" wc -l "$export_file")
  awk_ms=$(median_ms "$awk_runs" awk -f "$yardstick" "$export_file")
  convert_ms=$(median_ms "$runs" "$convert" --decimal-separator . "$export_file")
  peak_kb=0
  for (( k = 0; k < 3; ++k )); do
    kb=$(/usr/bin/time -f %M "$convert" --decimal-separator . "$export_file" 2>&1 >/dev/null | tail -n1)
    (( kb > peak_kb )) && peak_kb=$kb
  done
  limit_kb=$(( 2 * bytes / 1024 + 20 * 1024 ))

  printf '| %s x %s | %.1f MB | %s | %s ms | %s ms | %s ms | %s | %s | %.1f MB | %.1f MB |\n' \
    "$records" "$values" "$(ratio "$bytes" 1048576)" "$lines" "$wc_ms" "$awk_ms" "$convert_ms" \
    "$(ratio "$convert_ms" "$wc_ms")" "$(ratio "$awk_ms" "$convert_ms")" "$(ratio "$peak_kb" 1024)" \
    "$(ratio "$limit_kb" 1024)"

  if [[ $records == 1000 ]]; then
    verdicts+=("within 5x of wc -l: $(awk -v r="$(ratio "$convert_ms" "$wc_ms")" 'BEGIN { print (r <= 5 ? "met" : "NOT met") " (" r "x)" }')")
    verdicts+=("at least 30x faster than awk: $(awk -v r="$(ratio "$awk_ms" "$convert_ms")" 'BEGIN { print (r >= 30 ? "met" : "NOT met") " (" r "x)" }')")
    verdicts+=("peak memory at most 2 x input + 20 MB: $( (( peak_kb <= limit_kb )) && echo met || echo "NOT met")")
  fi
done

echo
echo "On the 1000 x 1000 export:"
printf '  %s\n' "${verdicts[@]}"
