#!/usr/bin/env bash
# Builds the desktop guest of the VM test bed (GNOME Shell, KDE Plasma and sway on Wayland), or
# finds it already built, and prints the folder that holds it: vmlinux (Debian's kernel,
# uncompressed), initrd.img (busybox-static) and root.img (ext4: systemd as PID 1, a logind
# session for the autologin user "tester" on tty1, the desktops and the kernel's modules).
#
#     tests/vm/desktop/build-image.sh    # prints e.g. /var/cache/stylara-vm-desktop/3f2a.../
#
# Like tests/vm/build-image.sh (the busybox guest), the folder is named by a hash of the versions
# of the packages it is made of (as apt sees them now) and of this script and the initrd's init,
# so a new package on the mirror or a change here builds a new guest and removes the old one. It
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
# Modules the initrd loads to reach the root disk and the 9p shares.
initrd_modules=(virtio_pci virtio_blk crc32c_generic ext4 9pnet_virtio 9p)

for tool in apt-get apt-cache dpkg-deb mmdebstrap mkfs.ext4 xz sha256sum flock; do
  command -v "$tool" >/dev/null ||
    { echo "build-image: $tool is not installed (scripts/install-deps.sh test)" >&2; exit 77; }
done
[ "$(id -u)" -eq 0 ] || { echo "build-image: needs root (mmdebstrap, mkfs.ext4 -d)" >&2; exit 1; }

candidate() { apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p'; }
export DEBIAN_FRONTEND=noninteractive
[ -n "$(candidate linux-image-amd64)" ] && [ "$(candidate linux-image-amd64)" != "(none)" ] ||
  apt-get -o DPkg::Lock::Timeout=900 update -q >&2
kernel_package="$(apt-cache depends linux-image-amd64 2>/dev/null |
                  sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1)"
[ -n "$kernel_package" ] || { echo "build-image: no kernel package found for linux-image-amd64" >&2; exit 1; }
release="${kernel_package#linux-image-}"

versions=""
policy="$(apt-cache policy "$kernel_package" busybox-static "${root_packages[@]}" 2>/dev/null)"
for package in "$kernel_package" busybox-static "${root_packages[@]}"; do
  version="$(awk -v p="$package:" '/^[^ ]/ {name = $1} name == p && /Candidate:/ {print $2}' \
             <<< "$policy")"
  [ -n "$version" ] && [ "$version" != "(none)" ] ||
    { echo "build-image: package $package cannot be had" >&2; exit 1; }
  versions+="$package=$version "
done
key="$( (echo "$versions"; cat "$here/build-image.sh" "$here/guest/initrd-init.sh") | sha256sum | cut -c1-16)"
guest="$cache/$key"

mkdir -p "$cache"
exec {lock}>"$cache/.lock"
flock "$lock"
if [ -f "$guest/ready" ]; then
  echo "$guest"
  exit 0
fi

echo "build-image: building the desktop guest $key ($kernel_package)" >&2
work="$(mktemp -d "$cache/.build-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

# The kernel, unpacked; its bzImage holds an xz stream whose content is the ELF vmlinux, which
# QEMU boots directly.
apt-get download -q "$kernel_package" busybox-static >&2
dpkg-deb -x "$work"/linux-image-*.deb "$work/kernel"
dpkg-deb -x "$work"/busybox-static_*.deb "$work/busybox"
vmlinuz="$work/kernel/boot/vmlinuz-$release"
offset="$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$vmlinuz" | head -n 1 | cut -d: -f1)"
[ -n "$offset" ] || { echo "build-image: no xz stream in $vmlinuz" >&2; exit 1; }
tail -c +"$((offset + 1))" "$vmlinuz" | xz -dc 2>/dev/null > "$work/vmlinux" || true
[ "$(head -c 4 "$work/vmlinux" | od -An -c | tr -d ' ')" = "177ELF" ] ||
  { echo "build-image: $vmlinuz did not give an ELF kernel" >&2; exit 1; }

sources=()
for file in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
  [ -f "$file" ] && sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || sources=("http://deb.debian.org/debian")
modules="$work/kernel/lib/modules/$release"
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

mmdebstrap --variant=minbase --include="$(IFS=,; echo "${root_packages[*]}")" \
  --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/locale/*' \
  --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/info/*' \
  --customize-hook="mkdir -p \"\$1/lib/modules\" && cp -a '$modules' \"\$1/lib/modules/\"" \
  --customize-hook="chroot \"\$1\" depmod -a '$release'" \
  --customize-hook='rm -f "$1"/etc/dpkg/dpkg.cfg.d/99mmdebstrap' \
  --customize-hook="bash '$setup' \"\$1\"" \
  --customize-hook='rm -rf "$1"/var/cache/apt/*.bin "$1"/var/lib/apt/lists/*_Packages' \
  bookworm "$work/root" "${sources[@]}" >&2

# The initrd: busybox, the modules above with what they depend on (in load order), and the init.
mkdir -p "$work/initrd/bin" "$work/initrd/lib/modules" "$work/initrd/proc" "$work/initrd/sys" \
         "$work/initrd/dev" "$work/initrd/root"
cp "$work/busybox/bin/busybox" "$work/initrd/bin/busybox"
cp "$here/guest/initrd-init.sh" "$work/initrd/init"
chmod 755 "$work/initrd/init"
dep="$work/root/lib/modules/$release/modules.dep"
declare -A loaded=()
load_order=()
add_module() { # path relative to the modules folder
  [ -n "${loaded[$1]:-}" ] && return 0
  loaded[$1]=1
  local line dependency
  line="$(grep -m1 "^$1:" "$dep")"
  for dependency in ${line#*:}; do add_module "$dependency"; done
  load_order+=("$1")
}
for name in "${initrd_modules[@]}"; do
  path="$(grep -m1 -E "(^|/)${name//_/[_-]}\.ko(\.[a-z]+)?:" "$dep" | cut -d: -f1)"
  [ -n "$path" ] || { echo "build-image: module $name not in $release" >&2; exit 1; }
  add_module "$path"
done
for path in "${load_order[@]}"; do
  cp "$work/root/lib/modules/$release/$path" "$work/initrd/lib/modules/"
  basename "$path" >> "$work/initrd/lib/modules/order"
done
(cd "$work/initrd" && find . | "$work/busybox/bin/busybox" cpio -o -H newc 2>/dev/null | gzip -1 > "$work/initrd.img")

# The root image with 1 GiB of room for the package under test, the sessions' files and logs
# (the guest writes to a throw-away overlay; the image itself is never changed).
size_mb=$(( $(du -sm "$work/root" | cut -f1) + 1024 ))
mkfs.ext4 -q -F -L stylara-root -d "$work/root" "$work/root.img" "${size_mb}M" >&2

mkdir -p "$guest.new"
mv "$work/vmlinux" "$work/initrd.img" "$work/root.img" "$guest.new/"
echo "$versions" > "$guest.new/versions"
rm -rf "$guest"
mv "$guest.new" "$guest"
touch "$guest/ready"
for old in "$cache"/*/; do
  [ "${old%/}" = "$guest" ] || rm -rf "${old%/}"
done
echo "build-image: desktop guest ready in $guest" >&2
echo "$guest"
