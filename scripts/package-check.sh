#!/usr/bin/env bash
# Builds the Debian package, installs it with apt-get, checks what it installed (the program
# under Xvfb and without a display ends at once with exit code 1 when no device is present, the
# man page renders without warnings, the autostart entry validates), then removes it again.
# Needs root (or sudo) for apt-get.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-package"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

"$top/scripts/install-deps.sh" test
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DSTYLARA_TESTS=OFF -DSTYLARA_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null 2>&1)
deb="$(ls "$build"/stylara_*.deb)"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
echo "depends: $(dpkg-deb -f "$deb" Depends)"

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get install -y -q "$deb" >/dev/null
trap '$sudo apt-get purge -y -q stylara >/dev/null 2>&1 || true' EXIT

for path in /usr/bin/stylara /usr/share/man/man1/stylara.1.gz /usr/bin/stylara-probe \
            /usr/share/man/man1/stylara-probe.1.gz \
            /usr/lib/udev/rules.d/70-stylara.rules /etc/xdg/autostart/stylara.desktop; do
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
expect_exit_1 "without a display" env -u DISPLAY /usr/bin/stylara

# Under a private X server (it picks its own display number).
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; $sudo apt-get purge -y -q stylara >/dev/null 2>&1 || true' EXIT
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

$sudo apt-get purge -y -q stylara >/dev/null
trap - EXIT
left="$(ls /usr/bin/stylara /usr/share/man/man1/stylara.1.gz /usr/lib/udev/rules.d/70-stylara.rules \
        /etc/xdg/autostart/stylara.desktop /usr/bin/stylara-probe \
        /usr/share/man/man1/stylara-probe.1.gz 2>/dev/null || true)"
[ -z "$left" ] || { echo "left after removal: $left" >&2; exit 1; }
echo "package removed cleanly"
