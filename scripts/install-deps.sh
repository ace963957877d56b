#!/usr/bin/env bash
# Installs the Debian 12 packages Stylara needs: "run" for building and running the program,
# "test" for that plus everything the tests, the benchmarks and the fuzzers use.
set -euo pipefail

run_packages=(build-essential cmake pkg-config libusb-dev libx11-dev libxtst-dev libxrandr-dev)
test_packages=(libgtest-dev libbenchmark-dev umockdev libumockdev-dev libxi-dev
               xvfb tint2 xdotool x11-xserver-utils x11-utils imagemagick
               clang libclang-rt-14-dev desktop-file-utils man-db dpkg-dev file)

# the tray table's trays, window managers and session bus
test_packages+=(trayer lxpanel xfce4-panel xfwm4 polybar openbox i3-wm dbus-daemon)

case "${1:-run}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}" ||
  { $sudo apt-get update -q && $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"; }
