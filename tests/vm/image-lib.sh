# shellcheck shell=bash
# What the two guests' build-image.sh share (sourced, not run): the tools, Debian's kernel, the
# cache folder named by a hash, the root made by mmdebstrap, the busybox initrd and the ext4 image.
# A guest's script sets, before it calls these:
#   cache          its cache folder
#   what           its name in messages ("guest", "desktop guest")
#   root_packages  the packages of its root
# and calls, in this order: imageBegin RECIPE..., (drops the kernel's drivers it has no use for
# from $modules), imageRoot HOOK..., imageInitrd HANDOFF..., imageDisk ROOM_MB, imageInstall.
# Each prints its messages on stderr; the guest's folder is printed on stdout, by imageBegin when
# the guest is already built (the script then ends there with 0), else by imageInstall.
image_lib="${BASH_SOURCE[0]}"
image_here="$(cd "$(dirname "$image_lib")" && pwd)"

# Everything up to the kernel's modules, RECIPE the guest's own files that name it with the package
# versions (its build-image.sh): the tools, the kernel package, the guest's folder in the cache
# (ready already: printed, and the script ends), the work folder, the kernel and busybox.
imageBegin() {
  imageCheckTools
  imageKernelPackage
  imageKey "$@"
  imageLockOrReady
  imageStartWork
  imageKernel
}

# Modules the initrd loads to reach the root disk and the 9p shares.
initrd_modules=(virtio_pci virtio_blk crc32c_generic ext4 9pnet_virtio 9p)

# Exit code 77 when a tool is missing, 1 without root.
imageCheckTools() {
  local tool
  for tool in apt-get apt-cache dpkg-deb mmdebstrap mkfs.ext4 xz sha256sum flock; do
    command -v "$tool" >/dev/null ||
      { echo "build-image: $tool is not installed (scripts/install-deps.sh test)" >&2; exit 77; }
  done
  [ "$(id -u)" -eq 0 ] || { echo "build-image: needs root (mmdebstrap, mkfs.ext4 -d)" >&2; exit 1; }
}

candidate() { apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p'; }

# Sets kernel_package (the package linux-image-amd64 depends on) and release (its version as
# the modules folder names it); updates apt's lists first when they do not know the kernel.
imageKernelPackage() {
  export DEBIAN_FRONTEND=noninteractive
  [ -n "$(candidate linux-image-amd64)" ] && [ "$(candidate linux-image-amd64)" != "(none)" ] ||
    apt-get -o DPkg::Lock::Timeout=900 update -q >&2
  kernel_package="$(apt-cache depends linux-image-amd64 2>/dev/null |
                    sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1)"
  [ -n "$kernel_package" ] ||
    { echo "build-image: no kernel package found for linux-image-amd64" >&2; exit 1; }
  release="${kernel_package#linux-image-}"
}

# Sets versions ("package=version ..." of the kernel, busybox-static and the root, as apt sees
# them now), key (the hash of those versions, of this file, of the initrd's init and of the FILEs,
# the guest's own recipe) and guest (its folder in the cache).
imageKey() {
  local policy package version
  versions=""
  policy="$(apt-cache policy "$kernel_package" busybox-static "${root_packages[@]}" 2>/dev/null)"
  for package in "$kernel_package" busybox-static "${root_packages[@]}"; do
    version="$(awk -v p="$package:" '/^[^ ]/ {name = $1} name == p && /Candidate:/ {print $2}' \
               <<< "$policy")"
    [ -n "$version" ] && [ "$version" != "(none)" ] ||
      { echo "build-image: package $package cannot be had" >&2; exit 1; }
    versions+="$package=$version "
  done
  key="$( (echo "$versions"; cat "$@" "$image_lib" "$image_here/guest/initrd-init.sh") |
          sha256sum | cut -c1-16)"
  guest="$cache/$key"
}

# Takes the cache's lock (held until the script ends, so parallel builds wait for one another);
# when the guest is already built, prints its folder and ends the script with 0.
imageLockOrReady() {
  mkdir -p "$cache"
  exec {image_lock}>"$cache/.lock"
  flock "$image_lock"
  if [ -f "$guest/ready" ]; then
    echo "$guest"
    exit 0
  fi
}

# removeWorkFolder DIR: a work folder and what is still mounted inside it (mmdebstrap mounts the
# root's proc, sys and dev while it runs), unmounted first, deepest first; the removal never
# crosses into a mount that is left.
removeWorkFolder() {
  local target
  awk -v dir="$1/" 'index($2, dir) == 1 { print $2 }' /proc/mounts | sort -r |
    while read -r target; do umount -l "$target" 2>/dev/null; done
  rm -rf --one-file-system "$1"
}

# A work folder in the cache (removed at the end), the current folder from now on. A build that
# was killed (its EXIT trap never ran) left its work folder, perhaps with mounts inside; the lock
# is held, so no build uses those any more: they go first.
imageStartWork() {
  local old
  for old in "$cache"/.build-*; do
    [ -d "$old" ] && removeWorkFolder "$old"
  done
  echo "build-image: building the $what $key ($kernel_package)" >&2
  work="$(mktemp -d "$cache/.build-XXXXXX")"
  trap 'removeWorkFolder "$work"' EXIT
  cd "$work"
}

# The kernel and busybox, unpacked; the bzImage holds an xz stream whose content is the ELF
# vmlinux, which QEMU boots directly (PVH entry), faster than through the bzImage's own
# decompressor. Sets modules, the kernel's modules folder, for the guest to thin out.
imageKernel() {
  (cd "$work" && apt-get download -q "$kernel_package" busybox-static >&2)
  dpkg-deb -x "$work"/linux-image-*.deb "$work/kernel"
  dpkg-deb -x "$work"/busybox-static_*.deb "$work/busybox"
  local vmlinuz="$work/kernel/boot/vmlinuz-$release" offset
  offset="$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$vmlinuz" | head -n 1 | cut -d: -f1)"
  [ -n "$offset" ] || { echo "build-image: no xz stream in $vmlinuz" >&2; exit 1; }
  tail -c +"$((offset + 1))" "$vmlinuz" | xz -dc 2>/dev/null > "$work/vmlinux" || true
  [ "$(head -c 4 "$work/vmlinux" | od -An -c | tr -d ' ')" = "177ELF" ] ||
    { echo "build-image: $vmlinuz did not give an ELF kernel" >&2; exit 1; }
  modules="$work/kernel/lib/modules/$release"
}

# The root in $work/root: minbase with root_packages and the kernel's modules, then the guest's
# own customize HOOKs (mmdebstrap's, the root's path in $1); documentation left out while building
# (the dpkg setting that does it is removed afterwards, so the package under test installs its
# man page). From this machine's apt sources, or Debian's mirror when it has none.
imageRoot() {
  local sources=() file hooks=() hook
  for file in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
    [ -f "$file" ] && sources+=("$file")
  done
  [ ${#sources[@]} -gt 0 ] || sources=("http://deb.debian.org/debian")
  for hook in "$@"; do hooks+=(--customize-hook="$hook"); done
  mmdebstrap --variant=minbase --include="$(IFS=,; echo "${root_packages[*]}")" \
    --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/locale/*' \
    --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/info/*' \
    --customize-hook="mkdir -p \"\$1/lib/modules\" && cp -a '$modules' \"\$1/lib/modules/\"" \
    --customize-hook="chroot \"\$1\" depmod -a '$release'" \
    --customize-hook='rm -f "$1"/etc/dpkg/dpkg.cfg.d/99mmdebstrap' \
    "${hooks[@]}" \
    --customize-hook='rm -rf "$1"/var/cache/apt/*.bin "$1"/var/lib/apt/lists/*_Packages' \
    bookworm "$work/root" "${sources[@]}" >&2
}

# The initrd: busybox, the modules above with what they depend on (in load order), and the init
# (guest/initrd-init.sh), which mounts the root and the shares and hands over to HANDOFF (the
# program and its arguments, started by switch_root in the root).
imageInitrd() {
  local initrd="$work/initrd" name path
  mkdir -p "$initrd/bin" "$initrd/lib/modules" "$initrd/proc" "$initrd/sys" "$initrd/dev" \
           "$initrd/root"
  cp "$work/busybox/bin/busybox" "$initrd/bin/busybox"
  cp "$image_here/guest/initrd-init.sh" "$initrd/init"
  chmod 755 "$initrd/init"
  echo "$*" > "$initrd/handoff"
  image_dep="$work/root/lib/modules/$release/modules.dep"
  declare -gA image_loaded=()
  image_order=()
  for name in "${initrd_modules[@]}"; do
    path="$(grep -m1 -E "(^|/)${name//_/[_-]}\.ko(\.[a-z]+)?:" "$image_dep" | cut -d: -f1)"
    [ -n "$path" ] || { echo "build-image: module $name not in $release" >&2; exit 1; }
    imageAddModule "$path"
  done
  for path in "${image_order[@]}"; do
    cp "$work/root/lib/modules/$release/$path" "$initrd/lib/modules/"
    basename "$path" >> "$initrd/lib/modules/order"
  done
  (cd "$initrd" && find . | "$work/busybox/bin/busybox" cpio -o -H newc 2>/dev/null |
     gzip -1 > "$work/initrd.img")
}
imageAddModule() { # path relative to the modules folder; its dependencies first
  [ -n "${image_loaded[$1]:-}" ] && return 0
  image_loaded[$1]=1
  local line dependency
  line="$(grep -m1 "^$1:" "$image_dep")"
  for dependency in ${line#*:}; do imageAddModule "$dependency"; done
  image_order+=("$1")
}

# The root image: the tree plus ROOM_MB MiB of room for the package under test and the cases'
# files (the guest writes to a throw-away overlay; the image itself is never changed).
imageDisk() {
  local size_mb=$(( $(du -sm "$work/root" | cut -f1) + $1 ))
  mkfs.ext4 -q -F -L stylara-root -d "$work/root" "$work/root.img" "${size_mb}M" >&2
}

# The guest into its folder, marked ready; older guests in the cache are of no further use.
imageInstall() {
  local old
  mkdir -p "$guest.new"
  mv "$work/vmlinux" "$work/initrd.img" "$work/root.img" "$guest.new/"
  echo "$versions" > "$guest.new/versions"
  rm -rf "$guest"
  mv "$guest.new" "$guest"
  touch "$guest/ready"
  for old in "$cache"/*/; do
    [ "${old%/}" = "$guest" ] || rm -rf "${old%/}"
  done
  echo "build-image: $what ready in $guest" >&2
  echo "$guest"
}
