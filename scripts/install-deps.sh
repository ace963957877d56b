#!/usr/bin/env bash
# Installs the Debian 12 packages Stylara needs: "run" for building and running the program,
# "test" for that plus everything the tests, the benchmarks and the fuzzers use.
set -euo pipefail

run_packages=(build-essential cmake pkg-config libusb-dev libx11-dev libxtst-dev libxrandr-dev
              libevdev-dev libwayland-dev wayland-protocols libsystemd-dev)
test_packages=(libgtest-dev libbenchmark-dev umockdev libumockdev-dev libxi-dev
               xvfb tint2 xdotool x11-xserver-utils x11-utils imagemagick
               clang libclang-rt-14-dev desktop-file-utils man-db dpkg-dev file
               sway waybar grim dbus-daemon dbus-bin libglib2.0-bin
               # the Windows program: cross compilers, libusb-1.0 (our 0.1 layer's base), Wine
               g++-mingw-w64-i686 g++-mingw-w64-x86-64 libusb-1.0-0-dev wine64
               # the VM test bed: QEMU and what builds the guest
               qemu-system-x86 mmdebstrap socat e2fsprogs xz-utils)

# the tray table's trays, window managers and session bus
test_packages+=(trayer lxpanel xfce4-panel xfwm4 polybar openbox i3-wm wmdocker dbus-daemon)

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
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    cat >&2 <<EOF_
These Debian packages are missing: ${missing[*]}
Installing them needs root, and sudo is not installed here. Either install them once as root:
    su -c '$(cd "$(dirname "$0")" && pwd)/$(basename "$0") ${1:-run}'
and then run your command again as yourself, or install sudo (as root: apt-get install sudo,
then adduser $(id -un) sudo, and log in again).
EOF_
    exit 1
  fi
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# Other installs may hold the package lock for a while: wait for it rather than fail.
apt=($sudo apt-get -o DPkg::Lock::Timeout=900)
"${apt[@]}" install -y -q --no-install-recommends "${missing[@]}" ||
  { "${apt[@]}" update -q && "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"; }
