#!/usr/bin/env bash
# Installs what is missing, builds the window program and starts it in the
# caller's current folder (where "Open" looks for v457.asc), passing the
# arguments on: bash scripts/run.sh [FILE]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"   # where CMake builds
bin="$build/bin"              # where the built programs are
bash "$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUORVEL_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorvel quorvel-convert quorvel-make-export
exec "$bin/quorvel" "$@"
