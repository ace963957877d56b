# shellcheck shell=bash
# What the two guests' boot.sh share (sourced, not run): the results folder, the guest from its
# build-image.sh, the package under test, QEMU with the shares, the serial console and the QMP
# monitor the guest reaches, the wait for the guest's end and the cases' results. A guest's script
# sets, before it calls these:
#   top, build  the source tree and the build folder (absolute)
#   prefix      the start of its messages ("vm", "vm desktop")
# Each function ends the script where a step cannot go on: exit code 77 (and <results>/skipped,
# which the case tests read) when a tool is missing, 1 on a failure.

# A fresh results folder at RESULTS (nothing of an earlier run may pass for this one's results);
# sets results to its absolute path.
bootResults() {
  rm -rf "$1"
  mkdir -p "$1"
  results="$(cd "$1" && pwd)"
}

skip() { # the reason; the case tests then skip too
  echo "$prefix: $1" | tee "$results/skipped" >&2
  exit 77
}

# QEMU and socat installed, and the guest helper HELPER built in the build folder.
bootCheckTools() {
  local tool
  for tool in qemu-system-x86_64 socat; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh test)"
  done
  [ -x "$1" ] || { echo "$prefix: the guest helpers are not built in $build" >&2; exit 1; }
}

# Sets guest to the guest's folder: GUEST when given, else what BUILD_IMAGE (the guest's
# build-image.sh) prints, building it when it is not in the cache. Sets start, the time from
# which the later steps are counted.
bootGuest() {
  local status=0
  start=$(date +%s)
  guest="${2:-}"
  [ -n "$guest" ] || guest="$("$1")" || status=$?
  [ "$status" -ne 77 ] || skip "a tool to build the guest is not installed"
  [ "$status" -eq 0 ] || { echo "$prefix: no guest (build-image.sh exit code $status)" >&2; exit 1; }
  echo "$prefix: guest $(basename "$guest") ready after $(( $(date +%s) - start )) s"
}

# The package under test, as a user builds it (prefix /usr, no tests): scripts/build-package.sh's,
# one build in build-package/ at the top of the tree that the package check and both guests share
# (brought up to date there, under its lock), copied into the folder COPY_TO, where the guest takes
# it from.
bootPackage() {
  local name
  name="$("$top/scripts/build-package.sh" "$1")" ||
    { echo "$prefix: the package did not build (scripts/build-package.sh)" >&2; exit 1; }
  echo "$prefix: package $name ready after $(( $(date +%s) - start )) s"
}

# Starts QEMU (TCG, 2 CPUs, MEMORY MiB, no display) on the guest with the kernel command line
# CMDLINE, and the guest's own DEVICE arguments, beside what both guests have: the root image
# behind a throw-away overlay, three 9p shares (the source tree and the build folder read-only,
# the results folder writable), the serial console in <results>/console.log, and QEMU's QMP
# monitor, which socat joins to the virtio serial port org.stylara.qmp that the guest reaches.
# Its sockets and output are in a folder of /tmp named NAME-XXXXXX, removed at the end with QEMU.
bootQemu() {
  local name="$1" memory="$2" cmdline="$3" share=security_model=none,readonly=on
  shift 3
  runtime="$(mktemp -d "/tmp/$name-XXXXXX")"
  qemu=0 relay=0
  trap bootCleanup EXIT
  qemu-system-x86_64 -accel tcg,thread=multi -smp 2 -m "$memory" -display none -no-reboot \
    -kernel "$guest/vmlinux" -initrd "$guest/initrd.img" -append "$cmdline" \
    -drive "file=$guest/root.img,format=raw,if=virtio,snapshot=on" \
    -virtfs "local,path=$top,mount_tag=source,$share" \
    -virtfs "local,path=$build,mount_tag=build,$share" \
    -virtfs "local,path=$results,mount_tag=results,security_model=none" \
    -serial "file:$results/console.log" \
    "$@" \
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
}
bootCleanup() {
  [ "$relay" -gt 0 ] && kill "$relay" 2>/dev/null || true
  [ "$qemu" -gt 0 ] && kill "$qemu" 2>/dev/null || true
  rm -rf "$runtime"
}

# Waits for the guest to power off, at most $STYLARA_VM_TIMEOUT seconds (default 5400).
bootWait() {
  local limit="${STYLARA_VM_TIMEOUT:-5400}" deadline
  deadline=$(( $(date +%s) + limit ))
  while kill -0 "$qemu" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ]; do
    sleep 1
  done
  if kill -0 "$qemu" 2>/dev/null; then
    echo "$prefix: the guest did not finish within $limit s" >&2
    kill "$qemu"
  fi
  wait "$qemu" || true
  qemu=0
  echo "$prefix: guest ended after $(( $(date +%s) - start )) s"
}

# One line per case from <results>/done ("<name> <exit code> <seconds>", written by the guest's
# runner once every case ran); sets failed to the number of cases that failed. Ends the script
# with 1 when the runner did not finish (with QEMU's output and the end of the console) or no
# case ran.
bootCases() {
  local name code seconds word
  if [ ! -f "$results/done" ]; then
    echo "$prefix: the guest runner did not finish; QEMU said:" >&2
    cat "$runtime/qemu.out" >&2
    echo "$prefix: end of the guest's console:" >&2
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
    echo "$prefix case $name: $word, $seconds s"
  done < "$results/done"
  [ -s "$results/done" ] || { echo "$prefix: no case ran" >&2; exit 1; }
}
