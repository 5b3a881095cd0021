#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/must-run.sh
bash scripts/install-deps.sh test
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# The number-text tests run under the German glibc locale: a fresh machine
# has the sources (package locales) but not the compiled locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "note: cannot make the de_DE.UTF-8 locale; its tests fail"
fi
# Every build through ccache (CMake takes the launcher from the
# environment): the README check's builds of a copy of the tree then find
# most of their objects made. Paths below the repository are hashed as
# relative ones, so the copy under build/ shares them.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi

# Cases that need a full file system or an unprivileged user must run here
# too, where CI is root in a fresh container. As root this script mounts a
# small tmpfs for the full-disk cases (QUORVEL_SMALL_FS names it) and runs
# the permission cases of the in-process tests as the user nobody; the
# batch command's tests switch user for their child runs themselves.
scratch=$(mktemp -d /tmp/quorvel-test.XXXXXX)
small_fs=""
cleanup() {
  [[ -n $small_fs ]] && umount "$small_fs" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
chmod 0755 "$scratch"
if [[ $(id -u) -eq 0 ]]; then
  mkdir "$scratch/small-fs"
  if mount -t tmpfs -o size=64k,mode=1777 quorvel-small-fs "$scratch/small-fs" 2>/dev/null; then
    small_fs=$scratch/small-fs
    export QUORVEL_SMALL_FS=$small_fs
  else
    echo "note: cannot mount a tmpfs here; the full-file-system cases skip (and fail the run)"
  fi
elif [[ -n ${QUORVEL_SMALL_FS:-} ]]; then
  echo "note: full-file-system cases on QUORVEL_SMALL_FS=$QUORVEL_SMALL_FS"
fi

# The permission cases each test binary skips as root: "binary filter".
unprivileged_cases=(
  "loader_tests ExportFile.CannotOpenWithoutPermission"
  "window_tests *SaveFault*ReadOnlyFolder*"
)

# Runs those cases as nobody, each binary from a copy in a folder nobody
# may enter (the build folder need not be), and fails on a skip as well as
# on a failure.
run_unprivileged() {
  local build=$1 entry name binary filter copy output
  [[ $(id -u) -eq 0 ]] || return 0
  if ! command -v setpriv >/dev/null; then
    echo "error: no setpriv (util-linux); the permission cases cannot run as nobody" >&2
    return 1
  fi
  for entry in "${unprivileged_cases[@]}"; do
    read -r name filter <<<"$entry"
    binary=$(find "$build" -type f -name "$name" -perm -u+x -print -quit)
    if [[ -z $binary ]]; then
      echo "error: $name is not built; its permission cases cannot run" >&2
      return 1
    fi
    copy=$(mktemp -d "$scratch/unprivileged.XXXXXX")
    chmod 0755 "$copy"
    cp "$binary" "$copy/"
    mkdir -m 1777 "$copy/tmp"
    echo "-- as nobody: $name --gtest_filter=$filter"
    if ! output=$(cd "$copy" && setpriv --reuid=65534 --regid=65534 --clear-groups \
                    env HOME="$copy/tmp" TMPDIR="$copy/tmp" TEST_TMPDIR="$copy/tmp/" \
                    "$copy/$name" --gtest_filter="$filter" 2>&1); then
      echo "$output"
      return 1
    fi
    if ! grep -q '^\[  PASSED  \] [1-9]' <<<"$output" || grep -q '^\[  SKIPPED \]' <<<"$output"; then
      echo "$output"
      echo "error: $name $filter did not run as nobody" >&2
      return 1
    fi
  done
}

# The whole suite of one build: in parallel, except the full-file-system
# cases, which share the one small file system and run one at a time.
# Then every test that must run in CI is listed and none of them skipped.
run_suite() {
  local build=$1 log=$scratch/${1//\//-} stage=("${@:2}")
  ctest --test-dir "$build" -N >"$log.listing"
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs" -E FullFileSystem | tee "$log.run"
  ctest --test-dir "$build" --output-on-failure -R FullFileSystem | tee "$log.full-fs"
  run_unprivileged "$build"
  local root=()
  [[ $(id -u) -eq 0 ]] && root=(--as-root)
  check_must_run "$log.listing" "$log.run" "$log.full-fs" "${root[@]}" "${stage[@]}"
}

# Each stage's heading says when it began, so that a CI log tells where
# the time goes.
stage() { echo "== $1 (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"; }

# The release tree is built with the package's flags, so that the package
# below is made from it instead of a build of its own.
stage "build and test (release)"
source scripts/package-flags.sh
cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BENCH=ON -DQUORVEL_WERROR=ON \
  -DQUORVEL_STATIC_CONVERT=OFF -DQUORVEL_WINDOW=ON -DQUORVEL_PYTHON=ON \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build/ci -j"$jobs"
run_suite build/ci --release

# The whole suite again under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer; the library's own checks catch an index past
# a container's end that lands inside its allocation.
stage "build and test (address and undefined-behaviour sanitizers)"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=address,undefined \
  -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS -DQUORVEL_WERROR=ON >/dev/null
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite build/asan

stage "fuzz targets: build and a short run of each"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DQUORVEL_FUZZ=ON -DQUORVEL_WINDOW=OFF \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build build/fuzz -j"$jobs" --target fuzzers
bash fuzz/run-smoke.sh 60 build/fuzz

# The Debian package as built for users, checked unpacked: menu entry,
# metainfo, man pages, the packaged batch command, one version, lintian.
stage "package"
QUORVEL_PACKAGE_BUILD=build/ci bash scripts/package.sh
bash scripts/check-package.sh "$(ls build/package/quorvel_*.deb)" build/ci/bin/quorvel-make-export

# The marked commands of README.md and docs/*.md, run as written in a copy
# of the repository.
stage "README's examples"
bash scripts/check-readme.sh "$PWD/build/readme-check"
stage "all passed"
