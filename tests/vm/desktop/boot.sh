#!/usr/bin/env bash
# Boots the desktop guest once and runs its cases under sway, GNOME Shell and KDE Plasma.
#
#     tests/vm/desktop/boot.sh --build DIR [--results DIR] [DESKTOP...]
#
# DIR is a CMake build folder of this tree (its tests/vm helpers built). Like tests/vm/boot.sh,
# this builds the program's Debian package (in DIR/tests/vm/desktop-package, copied into the
# results folder), gets the guest from build-image.sh here (cached) and boots it under QEMU
# (TCG, 2 CPUs, 3 GiB, no VGA) with the source tree and DIR shared read-only, the results folder
# (default DIR/tests/vm/desktop-results) writable, a virtio-gpu display of 1280x800 (the
# compositors' DRM device), the serial console in <results>/console.log and QMP reachable from
# the guest (virtio serial port org.stylara.qmp).
# systemd boots, the runner service runs the cases of cases/ for each desktop (all, or those
# named) and powers off; this script then prints one line per case. Exit code: 0 when the guest
# ran them all, 1 otherwise, 77 when QEMU or socat is not installed. Time-out for the whole
# guest: $STYLARA_VM_TIMEOUT seconds (default 2400).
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
results="${results:-$build/tests/vm/desktop-results}"
rm -rf "$results"
mkdir -p "$results"
results="$(cd "$results" && pwd)"
skip() {
  echo "vm desktop: $1" | tee "$results/skipped" >&2
  exit 77
}
for tool in qemu-system-x86_64 socat; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh test)"
done
[ -x "$build/tests/vm/desktop/vm_wl_pointer" ] ||
  { echo "vm desktop: the guest helpers are not built in $build" >&2; exit 1; }

start=$(date +%s)
status=0
# STYLARA_VM_DESKTOP_GUEST names a guest folder to boot instead (one built earlier, for a look).
guest="${STYLARA_VM_DESKTOP_GUEST:-}"
[ -n "$guest" ] || guest="$("$here/build-image.sh")" || status=$?
[ "$status" -ne 77 ] || skip "a tool to build the guest is not installed"
[ "$status" -eq 0 ] || { echo "vm desktop: no guest (build-image.sh exit code $status)" >&2; exit 1; }
echo "vm desktop: guest $(basename "$guest") ready after $(( $(date +%s) - start )) s"

# The package under test, built as a user would build it, as tests/vm/boot.sh does (in a folder
# of its own, so that both guests can be prepared at once; a lock for runs of this script at
# once), and copied into the results folder, where the guest takes it from.
package="$build/tests/vm/desktop-package"
mkdir -p "$package"
exec {lock}>"$package.lock"
flock "$lock"
cmake -S "$top" -B "$package" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DSTYLARA_TESTS=OFF -DSTYLARA_BENCH=OFF >/dev/null
cmake --build "$package" -j"$(nproc)" >/dev/null
rm -f "$package"/stylara_*.deb
(cd "$package" && cpack -G DEB >/dev/null 2>&1) || { echo "vm desktop: cpack failed" >&2; exit 1; }
cp "$package"/stylara_*.deb "$results/"
flock -u "$lock"
echo "vm desktop: package $(basename "$package"/stylara_*.deb) built after $(( $(date +%s) - start )) s"

runtime="$(mktemp -d /tmp/stylara-vm-desktop-XXXXXX)"
qemu=0 relay=0
cleanup() {
  [ "$relay" -gt 0 ] && kill "$relay" 2>/dev/null || true
  [ "$qemu" -gt 0 ] && kill "$qemu" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

# Where QEMU writes the guest's screendumps: the results folder as this machine sees it.
echo "$results" > "$results/host-path"
share=security_model=none,readonly=on
cmdline="console=ttyS0 panic=-1 quiet systemd.show_status=false stylara.desktops=$(IFS=,; echo "${desktops[*]:-all}")"
qemu-system-x86_64 -accel tcg,thread=multi -smp 2 -m 3072 -display none -no-reboot \
  -kernel "$guest/vmlinux" -initrd "$guest/initrd.img" -append "$cmdline" \
  -drive "file=$guest/root.img,format=raw,if=virtio,snapshot=on" \
  -virtfs "local,path=$top,mount_tag=source,$share" \
  -virtfs "local,path=$build,mount_tag=build,$share" \
  -virtfs "local,path=$results,mount_tag=results,security_model=none" \
  -serial "file:$results/console.log" \
  -vga none -device virtio-gpu-pci,xres=1280,yres=800 \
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
  echo "vm desktop: the guest did not finish within $limit s" >&2
  kill "$qemu"
fi
wait "$qemu" || true
qemu=0
echo "vm desktop: guest ended after $(( $(date +%s) - start )) s"
grep -E '^runner: ' "$results/console.log" | sed 's/^/  /' || true

# The pictures as PNG too, for a look.
if command -v convert >/dev/null; then
  for picture in "$results"/*/icon.ppm "$results"/*/screen.ppm; do
    [ -f "$picture" ] && convert "$picture" "${picture%.ppm}.png" 2>/dev/null || true
  done
fi
if [ ! -f "$results/done" ]; then
  echo "vm desktop: the guest runner did not finish; QEMU said:" >&2
  cat "$runtime/qemu.out" >&2
  echo "vm desktop: end of the guest's console:" >&2
  tail -n 40 "$results/console.log" >&2
  exit 1
fi
while read -r name code seconds; do
  case "$code" in
    0) word=passed ;;
    77) word=skipped ;;
    *) word="FAILED (exit code $code)" ;;
  esac
  echo "vm desktop case $name: $word, $seconds s"
done < "$results/done"
[ -s "$results/done" ] || { echo "vm desktop: no case ran" >&2; exit 1; }
exit 0
