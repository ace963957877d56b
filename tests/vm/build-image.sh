#!/usr/bin/env bash
# Builds the guest of the VM test bed from Debian packages, or finds it already built, and prints
# the folder that holds it: vmlinux (Debian's kernel, uncompressed), initrd (busybox-static), and
# root.img (ext4, an mmdebstrap minbase root with the kernel's modules and what the guest cases
# run).
#
#     tests/vm/build-image.sh            # prints e.g. /var/cache/stylara-vm/3f2a.../
#
# The guest lives in $STYLARA_VM_CACHE (default /var/cache/stylara-vm), outside any clone, so that
# fresh clones reuse it. Its folder is named by a hash of the package versions it is made of (the
# kernel package, busybox-static and every package of the root, as apt sees them now) and of this
# script, image-lib.sh (shared with the desktop guest) and guest/initrd-init.sh: a new kernel or
# package on the mirror, or a change here, builds a new guest, and the old ones are removed. The kernel package is downloaded and unpacked, never installed on this
# machine. Needs root (mmdebstrap), apt-get, mmdebstrap, mkfs.ext4 and xz; exit code 77 when one
# of the tools is missing, 1 when the packages cannot be had.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cache="${STYLARA_VM_CACHE:-/var/cache/stylara-vm}"

# What the guest cases use: udev and kmod for the devices, the libraries of the program's package
# (installed there with apt-get from the built .deb, offline: its dependencies must be here,
# those of the Wayland desktop too), the X server, tray and tools of the desktop cases, strace
# to show what the kernel answers, libevdev2 for uinput readbacks.
root_packages=(udev kmod libusb-0.1-4 libx11-6 libxtst6 libxrandr2 libxi6 libstdc++6
               libwayland-client0 libsystemd0 xvfb xauth tint2 xdotool x11-utils strace
               libevdev2 procps
               # The desktops of the latency case: Xorg (no DRM: the dummy video driver) and sway
               # (headless outputs, seatd), both taking the kernel's input devices through libinput.
               xserver-xorg-core xserver-xorg-input-libinput xserver-xorg-video-dummy sway seatd)
what=guest
# shellcheck source=image-lib.sh
source "$here/image-lib.sh"

imageBegin "$here/build-image.sh"
# Drivers no guest case needs, out of the image (network cards, graphics, sound, media, ...).
rm -rf "$modules"/kernel/drivers/{gpu,net,media,infiniband,scsi,staging,iio,isdn,misc,mtd} \
       "$modules"/kernel/sound "$modules"/kernel/drivers/{bluetooth,nfc,comedi,thunderbolt}
# The root's own setup: the shares' mount points, the host name, and a normal user (sway
# refuses to run as root).
imageRoot 'mkdir -p "$1"/mnt/source "$1"/mnt/build "$1"/mnt/results' \
          'echo stylara-vm > "$1"/etc/hostname' \
          'chroot "$1" useradd --create-home --uid 1000 --user-group desk'
# The initrd's init hands over to the runner of the source tree (as process 1).
imageInitrd /bin/bash /mnt/source/tests/vm/guest/runner.sh
# 512 MiB of room for the package under test and the cases' files.
imageDisk 512
imageInstall
