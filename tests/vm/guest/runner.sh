#!/bin/bash
# The guest's runner (process 1 after the initrd): mounts what a Debian system has, starts udev,
# installs the package under test, runs every case of tests/vm/cases/ and powers the guest off.
# Each case's output goes to <results>/<name>.log; <results>/done lists "<name> <exit code>
# <seconds>" once every case has run.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export STYLARA_SOURCE=/mnt/source STYLARA_BUILD=/mnt/build STYLARA_RESULTS=/mnt/results
export LANG=C.UTF-8 HOME=/root TMPDIR=/tmp
results=$STYLARA_RESULTS

# Power off at the end, whatever happened; the root disk goes with the first step, so nothing
# may be loaded from it after the request.
powerOff() {
  sync
  echo o > /proc/sysrq-trigger
  while :; do :; done
}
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
echo "runner: up at $(cut -d' ' -f1 /proc/uptime) s, kernel $(uname -r)"

modprobe configfs 2>/dev/null
mount -t configfs configfs /sys/kernel/config

# udev: the package's rule acts on the guest's devices as on a user's machine.
/lib/systemd/systemd-udevd --daemon --resolve-names=never
udevadm trigger --type=subsystems --action=add
udevadm trigger --type=devices --action=add
udevadm settle --timeout=120
echo "runner: udev settled at $(cut -d' ' -f1 /proc/uptime) s"

# The package under test, with apt-get as a user installs it (its dependencies are in the image).
deb="$(ls "$STYLARA_BUILD"/tests/vm/package/stylara_*.deb 2>/dev/null | head -n 1)"
cp "$deb" /tmp/ 2>/dev/null
if [ -z "$deb" ] || ! DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
     "/tmp/$(basename "$deb")" > "$results/install.log" 2>&1; then
  echo "runner: the package did not install:"
  cat "$results/install.log"
  exit 1
fi
udevadm control --reload
echo "runner: $(basename "$deb") installed at $(cut -d' ' -f1 /proc/uptime) s"

# Which cases: all, or those named on the kernel command line (stylara.cases=a,b).
wanted="$(sed -n 's/.*stylara\.cases=\([^ ]*\).*/\1/p' /proc/cmdline)"
: > "$results/cases"
for case in "$STYLARA_SOURCE"/tests/vm/cases/*.sh; do
  name="$(basename "$case" .sh)"
  [ "$wanted" = all ] || [[ ",$wanted," == *",$name,"* ]] || continue
  began=$(date +%s)
  echo "runner: case $name"
  mkdir -p "$results/$name"
  # Its own session, so that whatever it leaves running ends with it; its working folder is
  # <results>/<name>, where what it leaves stays for a look from the host.
  (cd "$results/$name" && exec setsid timeout -k 10 900 "$case") > "$results/$name.log" 2>&1 &
  casePid=$!
  wait "$casePid"
  code=$?
  kill -KILL -- "-$casePid" 2>/dev/null
  echo "$name $code $(( $(date +%s) - began ))" >> "$results/cases"
  echo "runner: case $name ended with exit code $code after $(( $(date +%s) - began )) s"
done
mv "$results/cases" "$results/done"
echo "runner: done at $(cut -d' ' -f1 /proc/uptime) s"
