#!/usr/bin/env bash
# scripts/windows-libusb.sh before any build: which libusb-1.0 version it takes, and its source
# step on each form of apt configuration and with each archive fault. The "system" apt
# configuration is a fixture (APT_CONFIG naming its own sources.list, sources.list.d and lists;
# local file: archives and a closed port), so no case needs the network; the version cases read a
# fixture dpkg database (DPKG_ADMINDIR), and one reads this system's own.
#     tests/windows/libusb_source_test.sh SCRIPT
set -uo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

native="$(dpkg --print-architecture)"
foreign=i386
[ "$native" != i386 ] || foreign=amd64

# --- version: the installed libusb-1.0-0 of this system's own architecture ---
# status FILE ARCH:VERSION...: a dpkg status file with libusb-1.0-0 in those versions.
status() {
  local file="$1" entry
  shift
  : >"$file"
  for entry in "$@"; do
    printf 'Package: libusb-1.0-0\nStatus: install ok installed\nMaintainer: fixture\nArchitecture: %s\nMulti-Arch: same\nSource: libusb-1.0\nVersion: %s\nDescription: fixture\n\n' \
      "${entry%%=*}" "${entry#*=}" >>"$file"
  done
}
versionCases=(
  # installed entries (in the order of the status file) | expected
  "$native=2:1.0.26-1|2:1.0.26-1"
  "$native=2:1.0.26-1 $foreign=2:1.0.26-1|2:1.0.26-1"
  "$foreign=2:1.0.25-9 $native=2:1.0.26-1|2:1.0.26-1"
  "$native=2:1.0.26-1 $foreign=2:1.0.27-2|2:1.0.26-1"
  "$foreign=2:1.0.26-1|libusb-1.0-0 is not installed"
)
for row in "${versionCases[@]}"; do
  admin="$work/dpkg"
  rm -rf "$admin" && mkdir -p "$admin/updates" && echo "$foreign" >"$admin/arch"
  # shellcheck disable=SC2086
  status "$admin/status" ${row%%|*}
  got="$(DPKG_ADMINDIR="$admin" "$script" version 2>&1)"
  [ "$got" = "${row#*|}" ] || fail "version with ${row%%|*}: got '$got', expected '${row#*|}'"
done
# This system, where the 32-bit Wine brought libusb-1.0-0 of the second architecture.
if ! dpkg-query -W -f='${Status}' "libusb-1.0-0:$foreign" 2>/dev/null | grep -q "ok installed"; then
  fail "libusb-1.0-0:$foreign is not installed here (scripts/install-deps.sh test installs it)"
else
  got="$("$script" version 2>&1)"
  [[ "$got" =~ ^([0-9]+:)?[0-9][^:[:space:]]*-[^:[:space:]]+$ ]] ||
    fail "version on this system with $native and $foreign installed: '$got' is not one version"
fi

# --- the source step: a private apt configuration over the system's archives ---
# An archive of our own: dists/bookworm with a binary index of one package, and a source index
# with libusb-1.0 unless "nosources". The binary index is not empty, so that a private apt that
# also read the system's entries would be seen keeping it.
archive() {
  local dir="$1" kind="$2" release="$1/dists/bookworm"
  mkdir -p "$release/main/binary-$native" "$release/main/source"
  printf 'Package: fixture-binary\nVersion: 1\nArchitecture: all\nMaintainer: fixture\nFilename: pool/main/f/fixture-binary_1_all.deb\nSize: 1\nDescription: fixture\n' \
    >"$release/main/binary-$native/Packages"
  local files=("main/binary-$native/Packages")
  if [ "$kind" != nosources ]; then
    printf 'Package: libusb-1.0\nBinary: libusb-1.0-0\nVersion: 2:1.0.26-1\nMaintainer: fixture\nArchitecture: any\nFormat: 3.0 (quilt)\nDirectory: pool/main/libu/libusb-1.0\nFiles:\n d41d8cd98f00b204e9800998ecf8427e 0 libusb-1.0_1.0.26-1.dsc\n' \
      >"$release/main/source/Sources"
    files+=(main/source/Sources)
  fi
  {
    printf 'Origin: Fixture\nSuite: bookworm\nCodename: bookworm\nDate: %s\nArchitectures: %s\nComponents: main\nSHA256:\n' \
      "$(LC_ALL=C date -u -R)" "$native"
    for file in "${files[@]}"; do
      printf ' %s %s %s\n' "$(sha256sum "$release/$file" | cut -d' ' -f1)" \
        "$(stat -c %s "$release/$file")" "$file"
    done
  } >"$release/Release"
}
archive "$work/good" sources
archive "$work/bare" nosources

# One case: how the fixture system names its archive | the expected exit code | what stderr says.
sourceCases=(
  "one-line good|0|"
  "deb822 good|0|"
  "both good|0|"
  "none -|1|No Debian archive"
  "one-line unreachable|1|could not be reached"
  "deb822 bare|1|has no source packages"
)
for row in "${sourceCases[@]}"; do
  IFS='|' read -r setup expected says <<<"$row"
  form="${setup% *}"
  where="${setup#* }"
  case "$where" in
    good) uri="file:$work/good" ;;
    bare) uri="file:$work/bare" ;;
    unreachable) uri="http://127.0.0.1:1/debian" ;;
    *) uri="" ;;
  esac
  etc="$work/etc"
  rm -rf "$etc" "$work/cache" "$work/lists" && mkdir -p "$etc/sources.list.d" "$work/lists/partial"
  : >"$etc/sources.list"
  case "$form" in
    one-line | both) echo "deb $uri bookworm main" >"$etc/sources.list" ;;&
    deb822 | both)
      printf 'Types: deb\nURIs: %s\nSuites: bookworm\nComponents: main\n' "$uri" \
        >"$etc/sources.list.d/debian.sources" ;;
  esac
  cat >"$work/apt.conf" <<EOF
Dir::Etc::sourcelist "$etc/sources.list";
Dir::Etc::sourceparts "$etc/sources.list.d";
Dir::State::Lists "$work/lists";
Acquire::AllowInsecureRepositories "true";
EOF
  before="$(find "$etc" "$work/lists" -type f -exec sha256sum {} + | sort)"
  code=0
  err="$(APT_CONFIG="$work/apt.conf" STYLARA_CACHE="$work/cache" "$script" check 2>&1 >/dev/null)" ||
    code=$?
  after="$(find "$etc" "$work/lists" -type f -exec sha256sum {} + | sort)"
  [ "$code" = "$expected" ] || fail "$setup: exit code $code, expected $expected ($err)"
  [ "$before" = "$after" ] || fail "$setup: the system's apt configuration or lists changed"
  if [ "$expected" = 0 ]; then
    [ -z "$err" ] || fail "$setup: said '$err'"
    [ -f "$work/cache/apt-source/complete" ] || fail "$setup: no private source index kept"
    grep -qx "deb-src $uri/ bookworm main" "$work/cache/apt-source/sources.list" 2>/dev/null ||
      fail "$setup: the private source list does not name the archive"
    # Its own source list alone: no binary index of the system's entries fetched.
    fetched="$(find "$work/cache/apt-source/lists" -name '*Packages*' 2>/dev/null)"
    [ -z "$fetched" ] || fail "$setup: the private apt read the system's entries too: $fetched"
  else
    [ "$(wc -l <<<"$err")" = 1 ] && [[ "$err" == *"$says"* ]] ||
      fail "$setup: expected one sentence with '$says', got: $err"
    [ ! -e "$work/cache/apt-source" ] || fail "$setup: a half-made private apt state was left"
  fi
done

[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
