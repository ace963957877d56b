#!/usr/bin/env bash
# Cross-builds libusb-1.0 for Windows from Debian's own source package and prints the directory it
# is installed in (include/, lib/, bin/libusb-1.0.dll).
#     scripts/windows-libusb.sh i686|x86_64
# The source comes from the deb-src twin of the Debian archive this system already uses. The
# result is kept outside the source tree, keyed by the package version and the target, so that
# fresh clones (CI) build it once: ${STYLARA_CACHE:-$HOME/.cache/stylara}/libusb-VERSION-TRIPLET.
set -euo pipefail

case "${1:-}" in
  i686 | x86_64) triplet="$1-w64-mingw32" ;;
  *) echo "usage: $0 i686|x86_64" >&2; exit 2 ;;
esac
cache="${STYLARA_CACHE:-$HOME/.cache/stylara}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt=(apt-get -o DPkg::Lock::Timeout=900 -q)

# The source package's version is the installed binary package's (same archive, same release).
# With a second architecture installed (wine32:i386 brings libusb-1.0-0:i386) there is one line
# per architecture, all of the same version.
version="$(dpkg-query -W -f='${source:Version}\n' libusb-1.0-0 2>/dev/null | head -n 1 || true)"
[ -n "$version" ] || { echo "libusb-1.0-0 is not installed" >&2; exit 1; }
upstream="${version#*:}"
upstream="${upstream%-*}"
prefix="$cache/libusb-$upstream-$triplet"
if [ -f "$prefix/bin/libusb-1.0.dll" ]; then
  echo "$prefix"
  exit 0
fi

# deb-src entries for the same archives as the binary entries (deb822 sources file).
if ! apt-cache showsrc libusb-1.0 2>/dev/null | grep -q '^Package:'; then
  sources=/etc/apt/sources.list.d/debian.sources
  [ -f "$sources" ] || { echo "$sources not found: add a deb-src line by hand" >&2; exit 1; }
  sed 's/^Types: deb$/Types: deb-src/' "$sources" |
    $sudo tee /etc/apt/sources.list.d/stylara-debian-src.sources >/dev/null
  $sudo "${apt[@]}" update >&2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && "${apt[@]}" source --download-only "libusb-1.0=$version" >&2 &&
  dpkg-source -x --no-check ./*.dsc src >&2)

# The upstream build: no udev on Windows; static C runtime pieces so the DLL needs only system
# DLLs besides itself.
mkdir -p "$work/build"
(cd "$work/build" &&
  "$work/src/configure" --host="$triplet" --prefix="$prefix" --disable-static --enable-shared \
    --disable-udev --disable-examples-build --disable-tests-build \
    LDFLAGS="-static-libgcc" >&2 &&
  make -j"${STYLARA_JOBS:-6}" >&2 && make install-strip DESTDIR="$work/stage" >&2)
# Moved into place whole, so that a build running beside this one never sees half of it.
mkdir -p "$cache"
mv -T "$work/stage$prefix" "$prefix" 2>/dev/null || [ -f "$prefix/bin/libusb-1.0.dll" ]
echo "$prefix"
