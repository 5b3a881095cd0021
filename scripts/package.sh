#!/usr/bin/env bash
# Builds the Debian packages build/package/quorvel_<version>_<arch>.deb and
# python3-quorvel_<version>_<arch>.deb (the Python module):
# a Release build with Debian's hardening flags, no tests, quorvel-convert
# linked dynamically; CPack takes the files `cmake --install` would put
# under /usr and the dependencies dpkg-shlibdeps finds in the binaries.
#   bash scripts/package.sh
#   apt-get install ./build/package/quorvel_*.deb ./build/package/python3-quorvel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh package
root=$(pwd)
# QUORVEL_PACKAGE_BUILD: a release tree already built with the package's
# flags (scripts/test.sh's), taken as it is: its tests and benchmarks are
# not installed, so the package holds the same files.
build=${QUORVEL_PACKAGE_BUILD:-build/deb}
out=build/package

# -O3 and -DNDEBUG come from the Release type, after these.
source scripts/package-flags.sh
extra=(-DBUILD_TESTING=OFF -DQUORVEL_BENCH=OFF)
[[ -n ${QUORVEL_PACKAGE_BUILD:-} ]] && extra=()

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "${extra[@]}" \
  -DQUORVEL_STATIC_CONVERT=OFF -DQUORVEL_WINDOW=ON \
  -DQUORVEL_PYTHON=ON -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j"$(nproc)"

rm -rf "$out"
(cd "$build" && cpack -G DEB -B "$root/$out" >/dev/null)
rm -rf "${out:?}/_CPack_Packages"
ls "$out"/quorvel_*.deb "$out"/python3-quorvel_*.deb
