#!/usr/bin/env bash
# The README's first run, checked on a fresh Debian 12: a minbase root made with debootstrap, apt
# in it as debootstrap and the installer leave it, this commit cloned into it; there, as root,
# scripts/run.sh to its "exit code 1" line and scripts/test.sh (packages, the Windows libusb
# source step, the build, and every test but the QEMU guests', which must pass there as they do
# on a developer's machine); then scripts/run.sh again as a second user in group sudo. Run as root:
#     scripts/first-run-check.sh [one-line|deb822]
# one-line (the default): /etc/apt/sources.list with one "deb" line, as the installer writes it;
# deb822: /etc/apt/sources.list.d/debian.sources instead. The archive is the one this machine's
# own apt configuration names. Downloaded packages are kept between runs in
# ${STYLARA_FIRST_RUN_CACHE:-/var/cache/stylara-first-run}; the root itself is removed at the end.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
form="${1:-one-line}"
case "$form" in
  one-line | deb822) ;;
  *) echo "usage: $0 [one-line|deb822]" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "$0 needs root (debootstrap, chroot, mount)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "debootstrap is not installed" >&2; exit 1; }
cache="${STYLARA_FIRST_RUN_CACHE:-/var/cache/stylara-first-run}"
commit="$(git -C "$top" rev-parse HEAD)"

# The Debian archive this machine installs bookworm from, as its apt reads its configuration.
archive="$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
  'Created-By: Packages' | awk '$2 == "bookworm" && $3 == "main" { print $1; exit }')"
[ -n "$archive" ] || { echo "this machine's apt names no archive for bookworm main" >&2; exit 1; }

root="$(mktemp -d /var/tmp/stylara-first-run.XXXXXX)"
chmod 755 "$root" # its / is every user's
mounted=()
times=()
# On every way out: end what still runs inside the root, unmount, and remove the root only once
# nothing is mounted in it any more.
cleanUp() {
  local status=$? link pid i
  [ "$status" -eq 0 ] || { echo "== first run failed; times so far:"; printf '    %s\n' "${times[@]}"; }
  for link in /proc/[0-9]*/root; do
    [ "$(readlink "$link" 2>/dev/null)" = "$root" ] || continue
    pid="${link#/proc/}"
    kill -KILL "${pid%/root}" 2>/dev/null || true
  done
  # Whatever apt downloaded is kept for the next run, also when this one failed.
  cp -ln "$root/var/cache/apt/archives/"*.deb "$cache/archives/" 2>/dev/null ||
    cp -n "$root/var/cache/apt/archives/"*.deb "$cache/archives/" 2>/dev/null || true
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -R "${mounted[i]}" 2>/dev/null || umount -R -l "${mounted[i]}" || true
  done
  if grep -q " $root/" /proc/mounts; then
    echo "still mounted under $root: left in place" >&2
  else
    rm -rf "$root"
  fi
  exit "$status"
}
trap cleanUp EXIT
trap 'exit 130' INT TERM

seconds() { date +%s; }
step() { # step NAME COMMAND...: runs it, records its time
  local name="$1" started
  shift
  echo "== first run: $name"
  started="$(seconds)"
  "$@"
  times+=("$name: $(($(seconds) - started)) s")
}

mkdir -p "$cache/debootstrap" "$cache/archives"
bootstrap() {
  local log="$root.debootstrap.log" status=0
  debootstrap --variant=minbase --cache-dir="$cache/debootstrap" bookworm "$root" "$archive" \
    >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || tail -n 30 "$log" >&2
  rm -f "$log"
  return "$status"
}
step "debootstrap --variant=minbase bookworm" bootstrap

# apt as the installer leaves it: debootstrap wrote one "deb" line for the archive.
if [ "$form" = deb822 ]; then
  rm -f "$root/etc/apt/sources.list"
  cat >"$root/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $archive
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
fi
echo "apt sources in the root:"
for file in "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*; do
  if [ -f "$file" ]; then sed "s|^|    ${file#"$root"}: |" "$file"; fi
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Packages' maintainer scripts start no services inside the root.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
# Packages downloaded by an earlier run, handed to apt as if it had downloaded them itself.
cp -l "$cache/archives/"*.deb "$root/var/cache/apt/archives/" 2>/dev/null ||
  cp "$cache/archives/"*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true

for fs in proc sys dev; do
  case "$fs" in
    proc) mount -t proc proc "$root/proc" ;;
    sys) mount -t sysfs sys "$root/sys" ;;
    # With the mounts below it (/dev/shm, /dev/pts), as on a booted system: the tests' programs
    # that run as an unprivileged user need a /dev/shm every user may write. A slave of this
    # machine's /dev, so that nothing mounted or unmounted there reaches this machine's.
    dev) mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" ;;
  esac
  mounted+=("$root/$fs")
done

# This commit, cloned for root and for the second user (in group sudo, as the installer makes the
# first user when root has no password).
git clone -q "$top" "$root/root/stylara"
git -C "$root/root/stylara" checkout -q "$commit"
chroot "$root" useradd -m -s /bin/bash -G sudo builder
git clone -q "$top" "$root/home/builder/stylara"
git -C "$root/home/builder/stylara" checkout -q "$commit"
chroot "$root" chown -R builder:builder /home/builder/stylara

inRoot() { # inRoot USER COMMAND: runs a shell command in the root with a login's environment
  local user="$1" home=/root
  [ "$user" = root ] || home="/home/$user"
  env -i TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    chroot --userspec="$user:$user" "$root" /usr/bin/env HOME="$home" USER="$user" LANG=C.UTF-8 \
    /bin/bash -c "cd ~/stylara && $2"
}

# run.sh must end with its exit code 1 line: no device here.
runProgram() {
  local user="$1" output status=0
  output="$(inRoot "$user" "scripts/run.sh" 2>&1)" || status=$?
  printf '%s\n' "$output" | grep -E "^(Need to get|After this operation|stylara ended)" || true
  if [ "$status" -ne 1 ] || ! grep -qx "stylara ended with exit code 1 (no usable device found)" <<<"$output"; then
    printf '%s\n' "$output" | tail -n 40 >&2
    echo "scripts/run.sh as $user: exit code $status, not the promised 1" >&2
    return 1
  fi
}
# The quick tier for real: packages, build and every test but the QEMU guests'.
testRun() {
  local output status=0
  output="$(inRoot root "scripts/test.sh" 2>&1)" || status=$?
  printf '%s\n' "$output" |
    grep -E "^(Need to get|After this operation|[0-9]+% tests passed|Total Test time)" || true
  printf '%s\n' "$output" | sed -n '/^The following tests did not run:/,/^[^[:space:]]/p' |
    grep -E '^[[:space:]]' || true
  if [ "$status" -ne 0 ]; then
    printf '%s\n' "$output" >"$root.test.log"
    printf '%s\n' "$output" | tail -n 150 >&2
    echo "scripts/test.sh as root: exit code $status (its whole output: $root.test.log)" >&2
    return 1
  fi
}

step "scripts/run.sh as root" runProgram root
step "scripts/test.sh as root (every test but the QEMU guests')" testRun
step "scripts/run.sh as a user in group sudo" runProgram builder

echo "== first run passed ($form sources), $(du -shx "$root" | cut -f1) in the root:"
printf '    %s\n' "${times[@]}"
