#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get, checks what it installed (the program
# under Xvfb and without a display ends at once with exit code 1 when no device is present, the
# man page renders without warnings, the autostart entry validates), then removes it again with
# whatever the install added, so that the system is left as it was.
# Needs root (or sudo) for apt-get.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/quiet.sh"
build="$top/build-package"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt=($sudo apt-get -o DPkg::Lock::Timeout=900)
# Every file the package puts in place (checked after the install, and gone after the removal).
installed=(/usr/bin/stylara /usr/share/man/man1/stylara.1.gz
           /usr/bin/stylara-probe /usr/share/man/man1/stylara-probe.1.gz
           /usr/lib/udev/rules.d/70-stylara.rules /usr/lib/udev/rules.d/70-stylara-uinput.rules
           /usr/lib/modules-load.d/stylara.conf /etc/xdg/autostart/stylara.desktop)

"$top/scripts/install-deps.sh" test
quiet cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DSTYLARA_TESTS=OFF -DSTYLARA_BENCH=OFF
quiet cmake --build "$build" -j"$(nproc)"
(cd "$build" && quiet cpack -G DEB)
deb="$(ls "$build"/stylara_*.deb)"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
echo "depends: $(dpkg-deb -f "$deb" Depends)"

export DEBIAN_FRONTEND=noninteractive
# Without the package's Recommends (udev): what it pulls in is then only what it depends on, and
# all of that goes again at the end.
added=($("${apt[@]}" install -s --no-install-recommends "$deb" | sed -n 's/^Inst \([^ ]*\) .*/\1/p'))
[ ${#added[@]} -gt 0 ] || { echo "apt-get would install nothing from $deb" >&2; exit 1; }
echo "the install adds: ${added[*]}"
remove() { "${apt[@]}" purge -y -q "${added[@]}" >/dev/null 2>&1 || true; }
trap remove EXIT
quiet "${apt[@]}" install -y -q --no-install-recommends "$deb"

depends="$(dpkg-deb -f "$deb" Depends)"
for library in libevdev2 libwayland-client0 libsystemd0; do
  case "$depends" in *"$library"*) ;; *) echo "depends lacks $library" >&2; exit 1 ;; esac
done

for path in "${installed[@]}"; do
  [ -e "$path" ] || { echo "missing after install: $path" >&2; exit 1; }
done

expect_exit_1() { # what, command...
  local what="$1" status=0
  shift
  timeout 20 "$@" || status=$?
  [ "$status" -eq 1 ] || { echo "stylara $what: exit code $status, expected 1" >&2; exit 1; }
  echo "stylara $what: exit code 1 (no device), as expected"
}

# Without a display at all.
expect_exit_1 "without a display" env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/stylara
# A Wayland session that is not there: no compositor, and no X display to fall back to.
expect_exit_1 "without a compositor" env -u DISPLAY WAYLAND_DISPLAY=/nonexistent/wayland-0 \
  /usr/bin/stylara

# Under a private X server (it picks its own display number).
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; remove' EXIT
read -r -t 15 -u "$fd" display || { echo "Xvfb did not start" >&2; exit 1; }
expect_exit_1 "under Xvfb" env DISPLAY=":$display" /usr/bin/stylara
kill "$xvfb"; wait "$xvfb" 2>/dev/null || true

for page in stylara stylara-probe; do
  warnings="$(man --warnings -l /usr/share/man/man1/$page.1.gz 2>&1 >/dev/null)"
  [ -z "$warnings" ] || { echo "$page man page warnings:" >&2; echo "$warnings" >&2; exit 1; }
  echo "$page man page renders without warnings"
done
/usr/bin/stylara-probe --help | grep -q "^usage: stylara-probe" ||
  { echo "stylara-probe --help: no usage" >&2; exit 1; }
status=0
/usr/bin/stylara-probe settings /vid:0xffff 2>/dev/null || status=$?
[ "$status" -eq 1 ] || { echo "stylara-probe without the device: exit $status, expected 1" >&2; exit 1; }
echo "stylara-probe: --help, and exit code 1 without the device"
desktop-file-validate /etc/xdg/autostart/stylara.desktop
echo "autostart entry validates"

quiet "${apt[@]}" purge -y -q "${added[@]}"
trap - EXIT
left="$(ls "${installed[@]}" 2>/dev/null || true)"
[ -z "$left" ] || { echo "left after removal: $left" >&2; exit 1; }
for package in "${added[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    echo "still installed after removal: $package" >&2
    exit 1
  fi
done
echo "package removed cleanly, with everything its install added"
