#!/usr/bin/env bash
# Cross-builds libusb-1.0 for Windows from Debian's own source package.
#     scripts/windows-libusb.sh i686|x86_64   builds it (once) and prints the directory it is
#                                             installed in (include/, lib/, bin/libusb-1.0.dll)
#     scripts/windows-libusb.sh check         checks in seconds that the source can be had, before
#                                             the packages the build needs are downloaded
#     scripts/windows-libusb.sh version       prints the source version the build uses
# The source comes from the Debian archive this system's apt already uses (one-line sources.list
# entries, deb822 .sources files, or both). It is fetched with a private apt configuration of its
# own (its own source list, lists and cache, passed with -o Dir::...), so nothing of the system's
# apt configuration or state is touched. The result is kept outside the source tree, keyed by the
# package version and the target, so that fresh clones (CI) build it once:
#     ${STYLARA_CACHE:-$HOME/.cache/stylara}/libusb-VERSION-TRIPLET
set -euo pipefail

case "${1:-}" in
  i686 | x86_64) triplet="$1-w64-mingw32" ;;
  check | version) triplet="" ;;
  *) echo "usage: $0 i686|x86_64|check|version" >&2; exit 2 ;;
esac
cache="${STYLARA_CACHE:-$HOME/.cache/stylara}"
# The private apt state: complete once its update succeeded, removed when anything fails.
state="$cache/apt-source"

# The source version of the installed libusb-1.0-0 of this system's own architecture. With a
# second architecture (i386 for 32-bit Wine) both packages are installed, and a query without the
# architecture would print both versions run together.
# Empty when it is not installed.
installedVersion() {
  dpkg-query -W -f='${db:Status-Status} ${source:Version}\n' \
    "libusb-1.0-0:$(dpkg --print-architecture)" 2>/dev/null | awk '$1 == "installed" { print $2 }' || true
}

if [ "$1" = version ]; then
  version="$(installedVersion)"
  [ -n "$version" ] || { echo "libusb-1.0-0 is not installed" >&2; exit 1; }
  echo "$version"
  exit 0
fi

# Removes the private apt state unless it was completed; set on every way out.
completed=""
work=""
cleanUp() {
  [ -n "$work" ] && rm -rf "$work"
  [ -n "$completed" ] || rm -rf "$state"
}
trap cleanUp EXIT

# One of these at a time per cache: a second one waits, then finds the first one's result.
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9

privateApt=(-o "Dir::Etc::sourcelist=$state/sources.list" -o "Dir::Etc::sourceparts=$state/parts"
            -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
            -o "Dir::Cache::archives=$state/cache/archives")
# apt hands downloads to its _apt user, which cannot write into a home folder.
[ "$(id -u)" -ne 0 ] || privateApt+=(-o APT::Sandbox::User=root)

# The archives of the system's binary entries for the main component, as apt itself reads them
# from every form of its configuration: "URI SUITE" lines.
systemArchives() {
  apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
    'Created-By: Packages' 2>/dev/null | awk '$3 == "main" { print $1, $2 }' | sort -u
}

# Makes the private apt state: deb-src entries for the system's archives, and their source
# indexes. One plain sentence and exit 1 when it cannot.
prepareSources() {
  # An index fetched within the hour is used again (the check fetches it before the build).
  if [ -n "$(find "$state/complete" -mmin -60 2>/dev/null)" ]; then
    completed=yes
    return 0
  fi
  rm -rf "$state"
  local archives
  archives="$(systemArchives)"
  if [ -z "$archives" ]; then
    echo "No Debian archive with a main component is named in this system's apt configuration" \
         "(/etc/apt/sources.list, /etc/apt/sources.list.d/): add the archive you install Debian" \
         "packages from there, run apt-get update, and run this again." >&2
    exit 1
  fi
  mkdir -p "$state/parts" "$state/lists/partial" "$state/cache/archives/partial"
  awk '{ print "deb-src", $1, $2, "main" }' <<<"$archives" >"$state/sources.list"
  local output status=0
  output="$(apt-get -q "${privateApt[@]}" update 2>&1)" || status=$?
  if apt-cache "${privateApt[@]}" showsrc libusb-1.0 2>/dev/null | grep -q '^Package:'; then
    touch "$state/complete"
    completed=yes
    return 0
  fi
  local names
  names="$(awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2 }' <<<"$archives")"
  if [ "$status" -ne 0 ] ||
    grep -qE "Temporary failure resolving|Could not (connect|resolve)|Failed to fetch|Connection failed|timed out|Unable to connect" <<<"$output"; then
    echo "The Debian archive ($names) could not be reached for its source index: check the" \
         "network connection (or the proxy apt uses) and run this again." >&2
  else
    echo "The Debian archive ($names) has no source packages (no Sources index for main, or no" \
         "libusb-1.0 in it): name an archive that carries Debian's sources in the apt" \
         "configuration and run this again." >&2
  fi
  [ -z "${STYLARA_VERBOSE:-}" ] || printf '%s\n' "$output" >&2
  exit 1
}

if [ "$1" = check ]; then
  # Nothing to fetch when both targets are built for the installed version already.
  version="$(installedVersion)"
  if [ -n "$version" ]; then
    upstream="${version#*:}"
    upstream="${upstream%-*}"
    [ -f "$cache/libusb-$upstream-i686-w64-mingw32/bin/libusb-1.0.dll" ] &&
      [ -f "$cache/libusb-$upstream-x86_64-w64-mingw32/bin/libusb-1.0.dll" ] && exit 0
  fi
  prepareSources
  exit 0
fi

# The source package's version is the installed binary package's (same archive, same release).
version="$(installedVersion)"
[ -n "$version" ] || { echo "libusb-1.0-0 is not installed" >&2; exit 1; }
upstream="${version#*:}"
upstream="${upstream%-*}"
prefix="$cache/libusb-$upstream-$triplet"
if [ -f "$prefix/bin/libusb-1.0.dll" ]; then
  completed=yes
  echo "$prefix"
  exit 0
fi

# The unpacked source, kept beside the builds so that the second target needs no download.
source="$cache/libusb-source-${version#*:}"
work="$(mktemp -d "$cache/libusb-work.XXXXXX")"
if [ ! -f "$source/configure" ]; then
  prepareSources
  (cd "$work" && apt-get -q "${privateApt[@]}" source --download-only "libusb-1.0=$version" >&2 &&
    dpkg-source -x --no-check ./*.dsc src >&2) || {
    echo "The source of libusb-1.0 $version could not be fetched from the Debian archive" >&2
    exit 1
  }
  # Moved into place whole, so that a build running beside this one never sees half of it.
  mv -T "$work/src" "$source" 2>/dev/null || [ -f "$source/configure" ]
  # The source is kept: the private apt state has done its job.
  rm -rf "$state"
fi
completed=yes

# The upstream build: no udev on Windows; static C runtime pieces so the DLL needs only system
# DLLs besides itself.
mkdir -p "$work/build"
(cd "$work/build" &&
  "$source/configure" --host="$triplet" --prefix="$prefix" --disable-static --enable-shared \
    --disable-udev --disable-examples-build --disable-tests-build \
    LDFLAGS="-static-libgcc" >&2 &&
  make -j"${STYLARA_JOBS:-6}" >&2 && make install-strip DESTDIR="$work/stage" >&2)
mv -T "$work/stage$prefix" "$prefix" 2>/dev/null || [ -f "$prefix/bin/libusb-1.0.dll" ]
echo "$prefix"
