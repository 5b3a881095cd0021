#!/usr/bin/env bash
# Installs the Debian packages a build needs, only those missing; quiet when
# everything is there. Usage: install-deps.sh run|test
set -euo pipefail

run_packages=(g++ cmake make qt6-base-dev fonts-dejavu-core)
test_packages=("${run_packages[@]}" libgtest-dev libgmock-dev libbenchmark-dev
               clang libclang-rt-14-dev xvfb xdotool)

case "${1:-}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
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
