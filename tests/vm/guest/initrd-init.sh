#!/bin/busybox sh
# A guest's first process (from the initrd, both guests): loads the modules for the root disk and
# the 9p shares, mounts them, and hands over to the program named in /handoff (the guest's
# build-image.sh writes it: the busybox guest's runner of the source tree, or systemd).
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for module in $(cat /lib/modules/order); do
  insmod "/lib/modules/$module" || echo "initrd: $module did not load"
done
fail() {
  echo "initrd: $1"
  echo o > /proc/sysrq-trigger
  sleep 60
}
# The disk appears once virtio has probed it.
for i in $(seq 1 200); do [ -b /dev/vda ] && break; sleep 0.05; done
mount -t ext4 /dev/vda /root || fail "cannot mount the root disk"
options=trans=virtio,version=9p2000.L,msize=512000
mount -t 9p -o "$options,ro" source /root/mnt/source || fail "cannot mount the source share"
mount -t 9p -o "$options,ro" build /root/mnt/build || fail "cannot mount the build share"
mount -t 9p -o "$options" results /root/mnt/results || fail "cannot mount the results share"
umount /proc /sys
mount --move /dev /root/dev 2>/dev/null || umount /dev
# The program and its arguments, split at spaces.
exec switch_root /root $(cat /handoff)
