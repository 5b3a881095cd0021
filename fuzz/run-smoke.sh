#!/usr/bin/env bash
# Runs each fuzz target for a while on a copy of its seed corpus and fails
# when any of them finds something (crash, sanitizer report, leak, broken
# invariant, timeout, memory blow-up). The seeds in fuzz/corpus/ stay as they
# are; a finding's input and log are kept and their folder printed.
# The targets run JOBS at a time (default: the processors there are); each
# is one process on one core, so two cores halve the wall time.
# Usage: [JOBS=N] fuzz/run-smoke.sh [SECONDS-PER-TARGET (60)] [BUILD-DIR (build-fuzz)] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build-fuzz}
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(fields_fuzzer conversion_fuzzer loader_fuzzer stream_fuzzer matrix_fuzzer number_fuzzer
                                            analysis_fuzzer)
jobs=${JOBS:-$(nproc)}

for target in "${targets[@]}"; do
  [[ -x $build/bin/$target ]] || { echo "no $build/bin/$target: build it first (see fuzz/CMakeLists.txt)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-fuzz.XXXXXX")

# One target; its exit status is libFuzzer's.
run_target() {
  local target=$1 corpus=$work/$1 dict=()
  mkdir -p "$corpus"
  cp fuzz/corpus/"$target"/* "$corpus"/
  [[ -f fuzz/$target.dict ]] && dict=(-dict="fuzz/$target.dict")
  # -timeout: one input taking this long is a hang; -rss_limit_mb: the
  # loader and the conversion need memory in proportion to the input only.
  "$build/bin/$target" "${dict[@]}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$target-" "$corpus" >"$work/$target.log" 2>&1
}

# Started JOBS at a time; each one's outcome is told in the targets' order.
declare -A pid
running=()
for target in "${targets[@]}"; do
  if [[ ${#running[@]} -ge $jobs ]]; then
    wait -n || true
    still=()
    for t in "${running[@]}"; do kill -0 "${pid[$t]}" 2>/dev/null && still+=("$t"); done
    running=("${still[@]}")
  fi
  run_target "$target" &
  pid[$target]=$!
  running+=("$target")
done

found=0
for target in "${targets[@]}"; do
  echo "== $target, $seconds s"
  if wait "${pid[$target]}"; then
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done ' "$work/$target.log" || true
  else
    tail -n 60 "$work/$target.log"
    echo "$target found something: input and log kept in $work" >&2
    found=1
  fi
done
[[ $found -eq 0 ]] && rm -rf "$work"
exit $found
