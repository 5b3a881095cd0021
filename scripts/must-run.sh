# The tests CI must run: sourced by scripts/test.sh. Each of them skips
# itself where the machine lacks something (an X server's tools, a small
# file system, an unprivileged user, the German regional settings), and
# CTest counts a skip as a pass; a test dropped from the build would pass
# unnoticed too. Here both count as failures.

# Patterns (grep -E) on CTest's test names: each must name at least one
# registered test, and none of the tests it names may end skipped.
must_run=(
  '^window\.X11Smoke$'
  '^window\.X11Screen$'
  '^window\.X11Busy$'
  '^window\.UnderGermanLocale$'
  'FullFileSystem'
)

# Tests built only in the release stage: the write-fault table preloads a
# library of its own, which a sanitizer build cannot take (its runtime must
# come first). There they must be registered and run as the others.
release_only=(
  'WriteFaults'
)

# The permission cases of the in-process tests. As root they skip under
# CTest and run_unprivileged runs them again as nobody, failing on a skip;
# as any other user they must run under CTest itself.
permission_cases=(
  '^loader\.ExportFile\.CannotOpenWithoutPermission$'
  '^window\.Window/SaveFault\.KeepsEveryFileAndTheWindowGoesOn/ReadOnlyFolder$'
)

# check_must_run LISTING [RUN_OUTPUT...] [--as-root] [--release]
# LISTING: the output of `ctest -N`; RUN_OUTPUT: the output of the ctest
# runs; --release: the release build, which has the release_only tests too.
# Names every must-run test that is missing or was skipped, and fails if
# there is one.
check_must_run() {
  local listing=$1 as_root=0 release=0 names skipped pattern status=0
  shift
  local outputs=()
  for arg in "$@"; do
    if [[ $arg == --as-root ]]; then as_root=1
    elif [[ $arg == --release ]]; then release=1
    else outputs+=("$arg"); fi
  done
  local required=("${must_run[@]}" "${permission_cases[@]}")
  ((release)) && required+=("${release_only[@]}")
  # A name has no spaces; gtest's parameterised ones are followed by
  # "  # GetParam() = ...".
  names=$(sed -n 's/^ *Test *#[0-9]*: \([^ ]*\).*/\1/p' "$listing")
  skipped=""
  if ((${#outputs[@]})); then
    skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\).* (Skipped)$/\1/p' "${outputs[@]}")
  fi
  for pattern in "${required[@]}"; do
    if ! grep -Eq -- "$pattern" <<<"$names"; then
      echo "error: no test matching '$pattern' is registered with CTest" >&2
      status=1
    fi
  done
  local checked=("${must_run[@]}")
  ((release)) && checked+=("${release_only[@]}")
  ((as_root)) || checked+=("${permission_cases[@]}")
  for pattern in "${checked[@]}"; do
    while IFS= read -r name; do
      [[ -n $name ]] || continue
      echo "error: $name was skipped; it must run here" >&2
      status=1
    done < <(grep -E -- "$pattern" <<<"$skipped" || true)
  done
  return $status
}
