#!/usr/bin/env bash
# Boots the VM test bed once and runs the guest cases in it.
#
#     tests/vm/boot.sh --build DIR [--results DIR] [--all] [CASE...]
#
# DIR is a CMake build folder of this tree (its tests/vm helpers built). The script builds the
# Debian package of the program from the same tree (in DIR/tests/vm/package, prefix /usr), gets
# the guest from tests/vm/build-image.sh (cached), and boots it under QEMU (TCG, 2 CPUs) with:
#   - three 9p shares: the source tree and DIR read-only, the results folder writable;
#   - a serial console (written to <results>/console.log);
#   - an xHCI controller with QEMU's USB tablet (id "tablet"), and a QMP monitor that the guest
#     reaches through the virtio serial port "org.stylara.qmp" (socat joins the two sockets);
# The guest installs the package and runs every case of tests/vm/cases/ (or those named), writing
# <name>.log and <name>.status into the results folder (default DIR/tests/vm/results); this
# script then prints one line per case. Exit code: 0 when the guest ran every case (with --all:
# and every case passed or was skipped), 1 otherwise, 77 when QEMU or socat is not installed.
# Time-outs: $STYLARA_VM_TIMEOUT seconds for the whole guest (default 2400).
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
results="${results:-$build/tests/vm/results}"
# Nothing of an earlier run may pass for this one's results.
rm -rf "$results"
mkdir -p "$results"
skip() { # the reason; the case tests then skip too
  echo "vm: $1" | tee "$results/skipped" >&2
  exit 77
}

for tool in qemu-system-x86_64 socat; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh test)"
done
[ -x "$build/tests/vm/vm_gadget_writer" ] ||
  { echo "vm: the guest helpers are not built in $build" >&2; exit 1; }

start=$(date +%s)
status=0
guest="$("$here/build-image.sh")" || status=$?
[ "$status" -ne 77 ] || skip "a tool to build the guest is not installed"
[ "$status" -eq 0 ] || { echo "vm: no guest (build-image.sh exit code $status)" >&2; exit 1; }
echo "vm: guest $(basename "$guest") ready after $(( $(date +%s) - start )) s"

# The package under test, built as a user would build it.
package="$build/tests/vm/package"
cmake -S "$top" -B "$package" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DSTYLARA_TESTS=OFF -DSTYLARA_BENCH=OFF >/dev/null
cmake --build "$package" -j"$(nproc)" >/dev/null
rm -f "$package"/stylara_*.deb
(cd "$package" && cpack -G DEB >/dev/null 2>&1) || { echo "vm: cpack failed" >&2; exit 1; }
ls "$package"/stylara_*.deb >/dev/null
echo "vm: package $(basename "$package"/stylara_*.deb) built after $(( $(date +%s) - start )) s"

runtime="$(mktemp -d /tmp/stylara-vm-XXXXXX)"
qemu=0 relay=0
cleanup() {
  [ "$relay" -gt 0 ] && kill "$relay" 2>/dev/null || true
  [ "$qemu" -gt 0 ] && kill "$qemu" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

share=security_model=none,readonly=on
cmdline="console=ttyS0 panic=-1 quiet stylara.cases=$(IFS=,; echo "${cases[*]:-all}")"
qemu-system-x86_64 -accel tcg,thread=multi -smp 2 -m 1024 -display none -no-reboot \
  -kernel "$guest/vmlinux" -initrd "$guest/initrd.img" -append "$cmdline" \
  -drive "file=$guest/root.img,format=raw,if=virtio,snapshot=on" \
  -virtfs "local,path=$top,mount_tag=source,$share" \
  -virtfs "local,path=$build,mount_tag=build,$share" \
  -virtfs "local,path=$results,mount_tag=results,security_model=none" \
  -serial "file:$results/console.log" \
  -device qemu-xhci,id=xhci -device usb-tablet,id=tablet,bus=xhci.0 \
  -qmp "unix:$runtime/qmp.sock,server=on,wait=off" \
  -chardev "socket,id=guestqmp,path=$runtime/guest-qmp.sock,server=on,wait=off" \
  -device virtio-serial-pci -device virtserialport,chardev=guestqmp,name=org.stylara.qmp \
  </dev/null >"$runtime/qemu.out" 2>&1 &
qemu=$!
for _ in $(seq 1 300); do
  [ -S "$runtime/qmp.sock" ] && [ -S "$runtime/guest-qmp.sock" ] && break
  kill -0 "$qemu" 2>/dev/null || break
  sleep 0.1
done
socat "UNIX-CONNECT:$runtime/qmp.sock" "UNIX-CONNECT:$runtime/guest-qmp.sock" &
relay=$!

limit="${STYLARA_VM_TIMEOUT:-2400}"
deadline=$(( $(date +%s) + limit ))
while kill -0 "$qemu" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ]; do
  sleep 1
done
if kill -0 "$qemu" 2>/dev/null; then
  echo "vm: the guest did not finish within $limit s" >&2
  kill "$qemu"
fi
wait "$qemu" || true
qemu=0
echo "vm: guest ended after $(( $(date +%s) - start )) s"

if [ ! -f "$results/done" ]; then
  echo "vm: the guest runner did not finish; QEMU said:" >&2
  cat "$runtime/qemu.out" >&2
  echo "vm: end of the guest's console:" >&2
  tail -n 40 "$results/console.log" >&2
  exit 1
fi
failed=0
while read -r name code seconds; do
  case "$code" in
    0) word=passed ;;
    77) word=skipped ;;
    *) word="FAILED (exit code $code)"; failed=$((failed + 1)) ;;
  esac
  echo "vm case $name: $word, $seconds s"
done < "$results/done"
[ -s "$results/done" ] || { echo "vm: no case ran" >&2; exit 1; }
if [ "$all" -eq 1 ] && [ "$failed" -gt 0 ]; then
  for name in $(awk '$2 != 0 && $2 != 77 {print $1}' "$results/done"); do
    echo "---- $name.log" >&2
    cat "$results/$name.log" >&2
  done
  exit 1
fi
exit 0
