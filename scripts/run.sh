#!/usr/bin/env bash
# Installs what is missing, builds what the README's examples use (the
# window, quorvel-convert, quorvel-make-export and the Python module in
# build/release/python) and starts the window in the caller's current folder
# (where "Open" looks for v457.asc), passing the arguments on:
# bash scripts/run.sh [FILE]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/release"   # where CMake builds
bin="$build/bin"              # where the built programs are
bash "$root/scripts/install-deps.sh" run
# install-deps.sh has installed what the Python module needs: its absence
# is an error here, not a module silently left out.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUORVEL_BENCH=OFF \
  -DQUORVEL_PYTHON=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorvel quorvel-convert quorvel-make-export quorvel_python
exec "$bin/quorvel" "$@"
