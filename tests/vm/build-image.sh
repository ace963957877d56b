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
# script: a new kernel or package on the mirror, or a change here, builds a new guest, and the old
# ones are removed. The kernel package is downloaded and unpacked, never installed on this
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

echo "build-image: building the guest $key ($kernel_package)" >&2
work="$(mktemp -d "$cache/.build-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

# The kernel, unpacked; the bzImage holds an xz stream whose content is the ELF vmlinux, which
# QEMU boots directly (PVH entry), faster than through the bzImage's own decompressor.
(cd "$work" && apt-get download -q "$kernel_package" busybox-static >&2)
dpkg-deb -x "$work"/linux-image-*.deb "$work/kernel"
dpkg-deb -x "$work"/busybox-static_*.deb "$work/busybox"
vmlinuz="$work/kernel/boot/vmlinuz-$release"
offset="$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$vmlinuz" | head -n 1 | cut -d: -f1)"
[ -n "$offset" ] || { echo "build-image: no xz stream in $vmlinuz" >&2; exit 1; }
tail -c +"$((offset + 1))" "$vmlinuz" | xz -dc 2>/dev/null > "$work/vmlinux" || true
[ "$(head -c 4 "$work/vmlinux" | od -An -c | tr -d ' ')" = "177ELF" ] ||
  { echo "build-image: $vmlinuz did not give an ELF kernel" >&2; exit 1; }

# The root: minbase with the packages above; documentation left out while building (the dpkg
# setting that does it is removed afterwards, so the package under test installs its man page).
sources=()
for file in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
  [ -f "$file" ] && sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || sources=("http://deb.debian.org/debian")
modules="$work/kernel/lib/modules/$release"
# Drivers no guest case needs, out of the image (network cards, graphics, sound, media, ...).
rm -rf "$modules"/kernel/drivers/{gpu,net,media,infiniband,scsi,staging,iio,isdn,misc,mtd} \
       "$modules"/kernel/sound "$modules"/kernel/drivers/{bluetooth,nfc,comedi,thunderbolt}
mmdebstrap --variant=minbase --include="$(IFS=,; echo "${root_packages[*]}")" \
  --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/locale/*' \
  --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/info/*' \
  --customize-hook="mkdir -p \"\$1/lib/modules\" && cp -a '$modules' \"\$1/lib/modules/\"" \
  --customize-hook="chroot \"\$1\" depmod -a '$release'" \
  --customize-hook='rm -f "$1"/etc/dpkg/dpkg.cfg.d/99mmdebstrap' \
  --customize-hook='mkdir -p "$1"/mnt/source "$1"/mnt/build "$1"/mnt/results' \
  --customize-hook='echo stylara-vm > "$1"/etc/hostname' \
  --customize-hook='chroot "$1" useradd --create-home --uid 1000 --user-group desk' \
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
  echo "$(basename "$path")" >> "$work/initrd/lib/modules/order"
done
(cd "$work/initrd" && find . | "$work/busybox/bin/busybox" cpio -o -H newc 2>/dev/null | gzip -1 > "$work/initrd.img")

# The root image: the tree plus 512 MiB of room for the package under test and the cases' files
# (the guest writes to a throw-away overlay; the image itself is never changed).
size_mb=$(( $(du -sm "$work/root" | cut -f1) + 512 ))
mkfs.ext4 -q -F -L stylara-root -d "$work/root" "$work/root.img" "${size_mb}M" >&2

mkdir -p "$guest.new"
mv "$work/vmlinux" "$work/initrd.img" "$work/root.img" "$guest.new/"
echo "$versions" > "$guest.new/versions"
rm -rf "$guest"
mv "$guest.new" "$guest"
touch "$guest/ready"
# Older guests are of no further use.
for old in "$cache"/*/; do
  [ "${old%/}" = "$guest" ] || rm -rf "${old%/}"
done
echo "build-image: guest ready in $guest" >&2
echo "$guest"
