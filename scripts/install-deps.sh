#!/usr/bin/env bash
# Installs the Debian 12 packages Stylara needs: "run" for building and running the program,
# "demo" for that plus what scripts/demo.sh uses, "test" for that plus everything the tests, the
# benchmarks and the fuzzers use, "quick" for "test" without what only the QEMU guests need
# (scripts/test.sh without --all), "windows" for building the Windows downloads alone
# (scripts/windows-release.sh).
set -euo pipefail

run_packages=(build-essential cmake pkg-config libusb-dev libx11-dev libxtst-dev libxrandr-dev
              libevdev-dev libwayland-dev wayland-protocols plasma-wayland-protocols libsystemd-dev)
# the demo without hardware: the USB emulation, Xvfb and tint2, xdotool's clicks, ImageMagick's
# picture
demo_packages=(umockdev libumockdev-dev libxi-dev xvfb tint2 xdotool imagemagick)
# the Windows program: cmake, the cross compilers, and what builds libusb-1.0 from Debian's source
# (the installed libusb-1.0-0 names its version; dpkg-dev unpacks it and brings make)
windows_packages=(cmake make g++-mingw-w64-i686 g++-mingw-w64-x86-64 libusb-1.0-0 dpkg-dev)
test_packages=("${windows_packages[@]}"
               libgtest-dev libbenchmark-dev
               x11-xserver-utils x11-utils
               clang libclang-rt-14-dev desktop-file-utils man-db file lintian
               sway waybar grim dbus-daemon dbus-bin libglib2.0-bin
               # the Windows program's tests: libusb-1.0 (our 0.1 layer's base on Linux), Wine
               libusb-1.0-0-dev wine64)
# the VM test bed (the CTest label vm): QEMU and what builds the guests; "test" has them, "quick"
# does not
guest_packages=(qemu-system-x86 mmdebstrap socat e2fsprogs xz-utils)

# GNOME's tray: a headless gnome-shell with the AppIndicator extension (tests/gnome)
test_packages+=(gnome-shell gnome-shell-extension-appindicator)

# the tray table's trays, window managers and session bus
test_packages+=(trayer lxpanel xfce4-panel xfwm4 polybar openbox i3-wm wmdocker dbus-daemon)

# the X11 desktops' table (tests/e2e/desktops_test.cpp): Plasma's shell, kded5 (its watcher) and
# default panel, MATE's panel and window manager, Cinnamon and its watcher, LXQt's panel; GNOME
# Shell and Xfce's panel are above. About 330 MB more to download, 970 MB more on disk.
test_packages+=(plasma-workspace plasma-desktop-data kded5 mate-panel marco
                mate-settings-daemon-common cinnamon xapp-sn-watcher lxqt-panel)

# the 32-bit Windows program under 32-bit Wine: needs the i386 package architecture (added below)
test_packages+=(wine32:i386)

# the first-run check: a fresh Debian root made with debootstrap
test_packages+=(debootstrap)

set="${1:-run}"
case "$set" in
  run) packages=("${run_packages[@]}") ;;
  demo) packages=("${run_packages[@]}" "${demo_packages[@]}") ;;
  quick) packages=("${run_packages[@]}" "${demo_packages[@]}" "${test_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${demo_packages[@]}" "${test_packages[@]}"
                  "${guest_packages[@]}") ;;
  windows) packages=("${windows_packages[@]}") ;;
  *) echo "usage: $0 [run|demo|test|quick|windows]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

help() {
  cat >&2 <<EOF_
These Debian packages are missing: ${missing[*]}
Installing them needs root, and $1. Either install them once as root:
    su -c '$(cd "$(dirname "$0")" && pwd)/$(basename "$0") ${set}'
and then run your command again as yourself, or let yourself use sudo (as root: apt-get install
sudo, then adduser $(id -un) sudo, and log in again).
EOF_
  exit 1
}

# Root, or sudo: known to be usable before anything is downloaded, and asked for its password
# once (sudo keeps the answer for the apt-get runs after it).
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || help "sudo is not installed here"
  # sudo cannot tell without a password whether it would let us in: ask it once, and show the
  # help when it does not (no password at hand, a wrong one, or no right to use sudo here).
  if ! sudo -n true 2>/dev/null; then
    sudo -v -p "Installing the missing packages needs root: the password of %p for sudo: " ||
      help "sudo did not let $(id -un) in"
  fi
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
apt=($sudo apt-get -o DPkg::Lock::Timeout="${STYLARA_LOCK_TIMEOUT:-900}")

# The Windows libusb source step fetches Debian's source later: check now, in seconds, that it can,
# rather than after the big download.
if [ "$set" = test ] || [ "$set" = quick ] || [ "$set" = windows ]; then
  "$(dirname "$0")/windows-libusb.sh" check
fi

# A second package architecture for the i386 packages; taken back if their install fails, so that
# a failed run leaves the apt configuration as it found it.
added=()
for package in "${missing[@]}"; do
  case "$package" in
    *:*)
      arch="${package##*:}"
      if [ "$arch" != "$(dpkg --print-architecture)" ] &&
        ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
        [[ " ${added[*]} " != *" $arch "* ]]; then
        $sudo dpkg --add-architecture "$arch"
        added+=("$arch")
      fi ;;
  esac
done

# Runs apt-get with its output shown and kept, so that a failure can be named in one sentence.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
aptGet() {
  local status=0
  "${apt[@]}" "$@" 2>&1 | tee -a "$log" || status=$?
  return "$status"
}

# The lists may be missing or old (a fresh system, a new architecture): update once and try again,
# unless the package system is locked (then the wait for its lock has run out already).
status=0
aptGet install -y -q --no-install-recommends "${missing[@]}" || status=$?
if [ "$status" -ne 0 ] && ! grep -q "Could not get lock" "$log"; then
  : >"$log"
  status=0
  { aptGet update -q && aptGet install -y -q --no-install-recommends "${missing[@]}"; } ||
    status=$?
fi
if [ "$status" -ne 0 ]; then
  for arch in "${added[@]}"; do
    $sudo dpkg --remove-architecture "$arch" 2>/dev/null || true
  done
  if grep -q "Could not get lock" "$log"; then
    echo "Another program holds the package system's lock ($(grep -o 'held by process [0-9]* ([^)]*)' "$log" | tail -n 1)): let it finish, then run this again." >&2
  elif grep -qE "Failed to fetch|Temporary failure resolving|Could not connect|Unable to locate package" "$log"; then
    echo "The packages could not be downloaded from the Debian archive: check the network connection (or the proxy apt uses) and run this again." >&2
  else
    echo "apt-get could not install the missing packages (its messages are above)." >&2
  fi
  exit "$status"
fi
