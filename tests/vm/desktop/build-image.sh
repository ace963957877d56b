#!/usr/bin/env bash
# Builds the desktop guest of the VM test bed (GNOME Shell, KDE Plasma and sway on Wayland), or
# finds it already built, and prints the folder that holds it: vmlinux (Debian's kernel,
# uncompressed), initrd.img (busybox-static) and root.img (ext4: systemd as PID 1, a logind
# session for the autologin user "tester" on tty1, the desktops and the kernel's modules).
#
#     tests/vm/desktop/build-image.sh    # prints e.g. /var/cache/stylara-vm-desktop/3f2a.../
#
# Like tests/vm/build-image.sh (the busybox guest), the folder is named by a hash of the versions
# of the packages it is made of (as apt sees them now) and of this script, the shared
# ../image-lib.sh and the initrd's init (../guest/initrd-init.sh, one for both guests), so a new
# package on the mirror or a change here builds a new guest and removes the old one. It
# lives in its own cache folder ($STYLARA_VM_DESKTOP_CACHE, default /var/cache/stylara-vm-desktop),
# apart from the busybox guest, which removes whatever else is in its own. Needs root, apt-get,
# mmdebstrap, mkfs.ext4 and xz, and Debian's mirror; exit code 77 when a tool is missing, 1 when
# the packages cannot be had.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cache="${STYLARA_VM_DESKTOP_CACHE:-/var/cache/stylara-vm-desktop}"

# systemd with logind (the compositors take their DRM and input devices from a logind session),
# the three desktops and what their sessions need (GL in software, a font, the SVG loader for the
# shells' icons, gsettings for GNOME's extension, seatd for sway), the libraries of the program's
# package (installed offline from the built .deb), and the tools of the cases.
root_packages=(systemd systemd-sysv libpam-systemd dbus udev kmod procps strace
               gnome-shell gnome-shell-extension-appindicator dconf-cli libglib2.0-bin
               kwin-wayland plasma-workspace plasma-desktop plasma-workspace-wayland qtwayland5
               sway seatd libgl1-mesa-dri libegl-mesa0 fonts-dejavu-core librsvg2-common
               libusb-0.1-4 libx11-6 libxtst6 libxrandr2 libxi6 libstdc++6 libwayland-client0
               libsystemd0 libevdev2)
what="desktop guest"
# shellcheck source=../image-lib.sh
source "$here/../image-lib.sh"

imageBegin "$here/build-image.sh"
# Drivers no case needs; drivers/gpu stays (virtio-gpu is the compositors' DRM device).
rm -rf "$modules"/kernel/drivers/{net,media,infiniband,scsi,staging,iio,isdn,misc,mtd} \
       "$modules"/kernel/sound "$modules"/kernel/drivers/{bluetooth,nfc,comedi,thunderbolt} \
       "$modules"/kernel/drivers/gpu/drm/{amd,nouveau,radeon,i915}

# The guest's own setup (in the root's customize hook):
# - the user "tester", logged in on tty1 by getty; its ~/.bash_profile hands the login to the
#   session script of the source tree, which starts the desktop the runner asks for;
# - the runner service (root): runs the cases of tests/vm/desktop/cases/ and powers off;
# - no serial getty, no waiting for a network.
setup="$work/setup.sh"
cat > "$setup" <<'SETUP'
set -e
root="$1"
chroot "$root" useradd -m -s /bin/bash -G video,input,render tester
printf '%s\n' '[ "$(tty)" = /dev/tty1 ] && exec /mnt/source/tests/vm/desktop/guest/session.sh' \
  > "$root/home/tester/.bash_profile"
chroot "$root" chown tester:tester /home/tester/.bash_profile
mkdir -p "$root/etc/systemd/system/getty@tty1.service.d"
cat > "$root/etc/systemd/system/getty@tty1.service.d/autologin.conf" <<'UNIT'
[Service]
ExecStart=
ExecStart=-/sbin/agetty --autologin tester --noclear %I $TERM
UNIT
cat > "$root/etc/systemd/system/stylara-runner.service" <<'UNIT'
[Unit]
Description=Stylara desktop cases
After=systemd-udevd.service systemd-logind.service
[Service]
Type=simple
ExecStart=/mnt/source/tests/vm/desktop/guest/runner.sh
StandardOutput=journal+console
StandardError=journal+console
[Install]
WantedBy=multi-user.target
UNIT
chroot "$root" systemctl enable stylara-runner.service
chroot "$root" systemctl mask serial-getty@ttyS0.service systemd-networkd-wait-online.service \
  apt-daily.timer apt-daily-upgrade.timer man-db.timer e2scrub_all.timer fstrim.timer \
  systemd-timesyncd.service 2>/dev/null || true
chroot "$root" systemctl set-default multi-user.target
mkdir -p "$root/mnt/source" "$root/mnt/build" "$root/mnt/results"
echo stylara-desktop > "$root/etc/hostname"
: > "$root/etc/machine-id"
SETUP

imageRoot "bash '$setup' \"\$1\""
# The initrd's init hands over to systemd.
imageInitrd /lib/systemd/systemd
# 1 GiB of room for the package under test, the sessions' files and logs.
imageDisk 1024
imageInstall
