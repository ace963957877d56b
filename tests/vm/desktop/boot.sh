#!/usr/bin/env bash
# Boots the desktop guest once and runs its cases under sway, GNOME Shell and KDE Plasma.
#
#     tests/vm/desktop/boot.sh --build DIR [--results DIR] [DESKTOP...]
#
# DIR is a CMake build folder of this tree (its tests/vm helpers built). Like tests/vm/boot.sh,
# this takes the program's Debian package from scripts/build-package.sh (into the results
# folder), gets the guest from build-image.sh here (cached) and boots it under QEMU
# (TCG, 2 CPUs, 3 GiB, no VGA) with the source tree and DIR shared read-only, the results folder
# (default DIR/tests/vm/desktop-results) writable, two virtio-gpu displays of 1280x800 and
# 1024x768 (the compositors' DRM devices), the serial console in <results>/console.log and QMP reachable from
# the guest (virtio serial port org.stylara.qmp).
# systemd boots, the runner service runs the cases of cases/ for each desktop (all, or those
# named) and powers off; this script then prints one line per case. Exit code: 0 when the guest
# ran them all, 1 otherwise, 77 when QEMU or socat is not installed. Time-out for the whole
# guest: $STYLARA_VM_TIMEOUT seconds (default 5400).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../.." && pwd)"
build="" results="" desktops=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --results) results="$2"; shift 2 ;;
    -*) echo "usage: $0 --build DIR [--results DIR] [DESKTOP...]" >&2; exit 2 ;;
    *) desktops+=("$1"); shift ;;
  esac
done
[ -n "$build" ] || { echo "usage: $0 --build DIR [--results DIR] [DESKTOP...]" >&2; exit 2; }
build="$(cd "$build" && pwd)"
prefix="vm desktop"
# shellcheck source=../boot-lib.sh
source "$here/../boot-lib.sh"
bootResults "${results:-$build/tests/vm/desktop-results}"
bootCheckTools "$build/tests/vm/desktop/vm_screen"
# STYLARA_VM_DESKTOP_GUEST names a guest folder to boot instead (one built earlier, for a look).
bootGuest "$here/build-image.sh" "${STYLARA_VM_DESKTOP_GUEST:-}"
# Into the results folder, where the guest takes it from.
bootPackage "$results"

# Where QEMU writes the guest's screendumps: the results folder as this machine sees it.
echo "$results" > "$results/host-path"
# The guest's own displays: no VGA, two virtio-gpu devices (the compositors' DRM devices, two
# cards), of two sizes, so that a case sees which monitor the tablet maps onto.
bootQemu stylara-vm-desktop 3072 \
  "console=ttyS0 panic=-1 quiet systemd.show_status=false stylara.desktops=$(IFS=,; echo "${desktops[*]:-all}")" \
  -vga none -device virtio-gpu-pci,id=gpu0,xres=1280,yres=800 \
  -device virtio-gpu-pci,id=gpu1,xres=1024,yres=768
bootWait
grep -E '^runner: ' "$results/console.log" | sed 's/^/  /' || true

# The pictures as PNG too, for a look.
if command -v convert >/dev/null; then
  for picture in "$results"/*/icon.ppm "$results"/*/screen.ppm; do
    [ -f "$picture" ] && convert "$picture" "${picture%.ppm}.png" 2>/dev/null || true
  done
fi
bootCases
exit 0
