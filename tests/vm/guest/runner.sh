#!/bin/bash
# The guest's runner (process 1 after the initrd): mounts what a Debian system has, starts udev,
# installs the package under test, runs every case of tests/vm/cases/ and powers the guest off.
# Each case's output goes to <results>/<name>.log; <results>/done lists "<name> <exit code>
# <seconds>" once every case has run.
# shellcheck source=runner-lib.sh
source /mnt/source/tests/vm/guest/runner-lib.sh
trap powerOff EXIT

mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
mount -t configfs configfs /sys/kernel/config
mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null
echo 1 > /proc/sys/kernel/sysrq
hostname stylara-vm
echo "runner: up at $(uptime) s, kernel $(uname -r)"

modprobe configfs 2>/dev/null
mount -t configfs configfs /sys/kernel/config

# udev: the package's rule acts on the guest's devices as on a user's machine.
/lib/systemd/systemd-udevd --daemon --resolve-names=never
udevadm trigger --type=subsystems --action=add
udevadm trigger --type=devices --action=add
udevadm settle --timeout=120
echo "runner: udev settled at $(uptime) s"

# The package under test, with apt-get as a user installs it (its dependencies are in the image).
installPackage "$STYLARA_BUILD/tests/vm/package"
udevadm control --reload
echo "runner: $(basename "$deb") installed at $(uptime) s"

# Which cases: all, or those named on the kernel command line (stylara.cases=a,b).
wanted="$(sed -n 's/.*stylara\.cases=\([^ ]*\).*/\1/p' /proc/cmdline)"
: > "$results/cases"
for case in "$STYLARA_SOURCE"/tests/vm/cases/*.sh; do
  name="$(basename "$case" .sh)"
  [ "$wanted" = all ] || [[ ",$wanted," == *",$name,"* ]] || continue
  began=$(date +%s)
  echo "runner: case $name"
  mkdir -p "$results/$name"
  runCase "$name" "$case"
  caseDone "$name" "$code" "$began"
done
mv "$results/cases" "$results/done"
echo "runner: done at $(uptime) s"
