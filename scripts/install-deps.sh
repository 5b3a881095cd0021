#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those missing; quiet when
# everything is there. Usage: install-deps.sh run|package|test|bench
#   run      build and start the programs
#   package  also make the Debian package (scripts/package.sh): man pages
#            from --help, the package's dependencies from the binaries
#   test     also the tests, benchmarks, fuzzing, the package checks, and
#            scripts/check-install.sh (Xvfb, xdotool, ImageMagick's import),
#            and scripts/check-readme.sh (GNU parallel)
#   bench    bench/compare.sh's timing driver and peak-memory reader
set -euo pipefail

run_packages=(g++ cmake make qt6-base-dev libqcustomplot-dev qt6-svg-dev libgsl-dev liblapacke-dev libopenblas-dev
              fonts-dejavu-core
              python3-dev python3-numpy pybind11-dev)
package_packages=("${run_packages[@]}" help2man dpkg-dev file)
test_packages=("${package_packages[@]}" libgtest-dev libgmock-dev libbenchmark-dev
               clang libclang-rt-14-dev ccache
               desktop-file-utils appstream lintian man-db
               xvfb x11-utils xdotool imagemagick parallel python3-pytest python3-xarray python3-scipy
               locales)

# bench/compare.sh: its timing driver and peak-memory reader.
bench_packages=(python3 time)

case "${1:-}" in
  run) wanted=("${run_packages[@]}") ;;
  package) wanted=("${package_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  bench) wanted=("${bench_packages[@]}") ;;
  *) echo "usage: $0 run|package|test|bench" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
