#!/usr/bin/env bash
# Boots the VM test bed once and runs the guest cases in it.
#
#     tests/vm/boot.sh --build DIR [--results DIR] [--all] [CASE...]
#
# DIR is a CMake build folder of this tree (its tests/vm helpers built). The script takes the
# Debian package of the program from the same tree (scripts/build-package.sh, which builds it in
# build-package/ or brings it up to date there, prefix /usr) into DIR/tests/vm/package, gets
# the guest from tests/vm/build-image.sh (cached), and boots it under QEMU (TCG, 2 CPUs) with:
#   - three 9p shares: the source tree and DIR read-only, the results folder writable;
#   - a serial console (written to <results>/console.log);
#   - an xHCI controller with QEMU's USB tablet (id "tablet"), and a QMP monitor that the guest
#     reaches through the virtio serial port "org.stylara.qmp" (socat joins the two sockets);
# The guest installs the package and runs every case of tests/vm/cases/ (or those named), writing
# <name>.log and <name>.status into the results folder (default DIR/tests/vm/results); this
# script then prints one line per case. Exit code: 0 when the guest ran every case (with --all:
# and every case passed or was skipped), 1 otherwise, 77 when QEMU or socat is not installed.
# Time-outs: $STYLARA_VM_TIMEOUT seconds for the whole guest (default 5400).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
build="" results="" all=0 cases=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --results) results="$2"; shift 2 ;;
    --all) all=1; shift ;;
    -*) echo "usage: $0 --build DIR [--results DIR] [--all] [CASE...]" >&2; exit 2 ;;
    *) cases+=("$1"); shift ;;
  esac
done
[ -n "$build" ] || { echo "usage: $0 --build DIR [--results DIR] [--all] [CASE...]" >&2; exit 2; }
build="$(cd "$build" && pwd)"
prefix=vm
# shellcheck source=boot-lib.sh
source "$here/boot-lib.sh"
bootResults "${results:-$build/tests/vm/results}"
bootCheckTools "$build/tests/vm/vm_gadget_writer"
bootGuest "$here/build-image.sh"
bootPackage "$build/tests/vm/package"

# The guest's own devices: an xHCI controller with QEMU's USB tablet.
bootQemu stylara-vm 1024 \
  "console=ttyS0 panic=-1 quiet stylara.cases=$(IFS=,; echo "${cases[*]:-all}")" \
  -device qemu-xhci,id=xhci -device usb-tablet,id=tablet,bus=xhci.0
bootWait
bootCases
if [ "$all" -eq 1 ] && [ "$failed" -gt 0 ]; then
  for name in $(awk '$2 != 0 && $2 != 77 {print $1}' "$results/done"); do
    echo "---- $name.log" >&2
    cat "$results/$name.log" >&2
  done
  exit 1
fi
exit 0
