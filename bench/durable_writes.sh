#!/usr/bin/env bash
# What putting each table in place durably costs a day's folder of small
# exports: quorvel-convert --output-dir at -j 1 over COUNT exports (default
# 2000), timed as it is (tables synced in groups), with every sync made a
# no-op (a preload library this script builds, for the figure without
# syncing), and, when OLD_CONVERT is given, another build (one that syncs
# each table and its folder one by one). Each run starts with an empty
# output folder and is repeated RUNS times (default 5), the configurations
# in turns; the median and the range are printed. Prints figures and judges nothing.
#
#   bench/durable_writes.sh CONVERT MAKE_EXPORT [OLD_CONVERT]
#
# The exports and tables go to a folder below ${BENCH_DIR:-$TMPDIR}: the
# figures are those of that folder's disk.
set -euo pipefail
convert=$1 make_export=$2 old=${3:-}
count=${COUNT:-2000} runs=${RUNS:-5}
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/quorvel-durable-XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/no_sync.c" <<'EOF'
#include <unistd.h>
int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
int syncfs(int fd) { (void)fd; return 0; }
void sync(void) {}
EOF
"${CC:-cc}" -shared -fPIC -O2 -o "$work/no_sync.so" "$work/no_sync.c"

# Small exports (20 records of 20 values), each of its own seed.
mkdir -p "$work/in"
for ((i = 1; i <= count; i++)); do
  "$make_export" --records 20 --values 20 --seed "$i" -o "$work/in/run$i.asc"
done
echo "$count exports, $(du -sh "$work/in" | cut -f1); -j 1 --output-dir; $runs runs each, median (min-max) seconds"

# The configurations take turns, run after run, so that a disk busy for a
# while (other programs' writes) weighs on each alike.
labels=("grouped syncs" "no syncs (fsync etc. no-ops)")
preloads=("" "$work/no_sync.so")
commands=("$convert" "$convert")
if [[ -n $old ]]; then
  labels+=("other build ($old)")
  preloads+=("")
  commands+=("$old")
fi
declare -A times
for ((r = 0; r < runs; r++)); do
  for k in "${!labels[@]}"; do
    rm -rf "$work/out"
    sync
    start=$(date +%s.%N)
    LD_PRELOAD=${preloads[$k]} "${commands[$k]}" -j 1 --output-dir "$work/out" "$work"/in/*.asc
    end=$(date +%s.%N)
    times[$k]+="$(echo "$end - $start" | bc) "
  done
done
for k in "${!labels[@]}"; do
  tr ' ' '\n' <<<"${times[$k]}" | sed '/^$/d' | sort -n | awk -v label="${labels[$k]}" '
    { t[NR] = $1 } END { printf "%-40s %7.3f  (%.3f-%.3f)\n", label, t[int((NR + 1) / 2)], t[1], t[NR] }'
done
