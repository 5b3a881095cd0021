#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== build and test (release)"
cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BENCH=ON -DQUORVEL_WERROR=ON >/dev/null
cmake --build build/ci -j"$jobs"
ctest --test-dir build/ci --output-on-failure --no-tests=error -j"$jobs"

# The whole suite again under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer; the library's own checks catch an index past
# a container's end that lands inside its allocation.
echo "== build and test (address and undefined-behaviour sanitizers)"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=address,undefined \
  -DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS -DQUORVEL_WERROR=ON >/dev/null
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure --no-tests=error -j"$jobs"

echo "== fuzz targets: build and a short run of each"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DQUORVEL_FUZZ=ON -DQUORVEL_WINDOW=OFF \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build build/fuzz -j"$jobs" --target fuzzers
bash fuzz/run-smoke.sh 60 build/fuzz

# The Debian package as built for users, checked unpacked: menu entry,
# metainfo, man pages, the packaged batch command, one version, lintian.
echo "== package"
bash scripts/package.sh
bash scripts/check-package.sh

# The README's commands, run as written in a copy of the repository.
echo "== README's examples"
bash scripts/check-readme.sh
