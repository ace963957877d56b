#!/usr/bin/env bash
# Builds the Debian package (scripts/build-package.sh, in build-package/), checks it with Debian's
# lintian (any error or warning fails; overrides, each with its reason, are in
# packaging/debian/lintian-overrides), installs it with apt-get, checks what it installed (the
# program under Xvfb and without a display ends at once with exit code 1 when no device is
# present, the man page renders without warnings, the autostart entry validates and is a
# conffile), then removes it again with whatever the install added, so that the system is left as
# it was.
# Needs root (or sudo) for apt-get.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/quiet.sh"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt=($sudo apt-get -o DPkg::Lock::Timeout=900)
# Every file the package puts in place (checked after the install, and gone after the removal).
installed=(/usr/bin/stylara /usr/share/man/man1/stylara.1.gz
           /usr/bin/stylara-probe /usr/share/man/man1/stylara-probe.1.gz
           /usr/lib/udev/rules.d/70-stylara.rules /usr/lib/udev/rules.d/70-stylara-uinput.rules
           /usr/lib/modules-load.d/stylara.conf /etc/xdg/autostart/stylara.desktop
           /usr/share/doc/stylara/copyright /usr/share/doc/stylara/changelog.Debian.gz
           /usr/share/lintian/overrides/stylara
           /usr/libexec/stylara/stylara-pointerd /usr/lib/systemd/system/stylara-pointerd.socket
           /usr/lib/systemd/system/stylara-pointerd.service /usr/lib/sysusers.d/stylara.conf
           /usr/lib/tmpfiles.d/stylara.conf)

"$top/scripts/install-deps.sh" test
# A copy of its own, which a guest's run of the same script cannot replace under apt-get; in a
# folder that apt-get's unprivileged download user can read.
here="$(mktemp -d)"
chmod 755 "$here"
trap 'rm -rf "$here"' EXIT
deb="$here/$("$top/scripts/build-package.sh" "$here")"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
echo "depends: $(dpkg-deb -f "$deb" Depends)"

# lintian: a line "E: ..." or "W: ..." fails the check; "O: ..." lines are overridden tags, shown
# with their reasons. (Its --fail-on would not do: with --show-overrides, an overridden warning
# counts for it too; so its exit code tells only whether it ran.) It warns that it runs as root,
# which this check does.
status=0
report="$(lintian --fail-on none --show-overrides "$deb" 2>&1)" || status=$?
report="$(printf '%s\n' "$report" | grep -v '^running with root privileges is not recommended!$' || true)"
[ "$status" -eq 0 ] || { echo "lintian failed (exit code $status):" >&2; echo "$report" >&2; exit 1; }
[ -z "$report" ] || printf '%s\n' "$report" | sed 's/^/lintian: /'
if printf '%s\n' "$report" | grep -qE '^[EW]: '; then
  echo "lintian reports errors or warnings (above)" >&2
  exit 1
fi
echo "lintian: no errors, no warnings"

export DEBIAN_FRONTEND=noninteractive
# Without the package's Recommends (udev): what it pulls in is then only what it depends on, and
# all of that goes again at the end.
added=($("${apt[@]}" install -s --no-install-recommends "$deb" | sed -n 's/^Inst \([^ ]*\) .*/\1/p'))
[ ${#added[@]} -gt 0 ] || { echo "apt-get would install nothing from $deb" >&2; exit 1; }
echo "the install adds: ${added[*]}"
remove() { "${apt[@]}" purge -y -q "${added[@]}" >/dev/null 2>&1 || true; rm -rf "$here"; }
trap remove EXIT
quiet "${apt[@]}" install -y -q --no-install-recommends "$deb"

depends="$(dpkg-deb -f "$deb" Depends)"
for library in libevdev2 libwayland-client0 libsystemd0; do
  case "$depends" in *"$library"*) ;; *) echo "depends lacks $library" >&2; exit 1 ;; esac
done

for path in "${installed[@]}"; do
  [ -e "$path" ] || { echo "missing after install: $path" >&2; exit 1; }
done
# Every file it put under /etc is a conffile (an upgrade keeps a user's edit of it).
etc=($(dpkg -L stylara | grep '^/etc/' | while read -r path; do [ -d "$path" ] || echo "$path"; done))
[ ${#etc[@]} -gt 0 ] || { echo "no file of the package under /etc" >&2; exit 1; }
for path in "${etc[@]}"; do
  dpkg-query -W -f='${Conffiles}\n' stylara | grep -q "^ $path " ||
    { echo "not a conffile of the package: $path" >&2; exit 1; }
done
echo "conffiles: ${etc[*]}"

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

# The pointer service: its system user and group made, its socket enabled, its confinement as
# systemd rates it (0 to 10, lower is tighter; 2.0 and above is no longer "OK").
if command -v systemd-sysusers >/dev/null; then
  getent passwd stylara-pointerd >/dev/null && getent group stylara-pointerd >/dev/null ||
    { echo "no system user and group stylara-pointerd after the install" >&2; exit 1; }
fi
[ -L /etc/systemd/system/sockets.target.wants/stylara-pointerd.socket ] ||
  { echo "stylara-pointerd.socket is not enabled after the install" >&2; exit 1; }
score="$(systemd-analyze security --offline=yes /usr/lib/systemd/system/stylara-pointerd.service 2>&1 |
  sed -n 's/^→ Overall exposure level for stylara-pointerd.service: \([0-9.]*\).*/\1/p')"
[ -n "$score" ] && awk -v s="$score" 'BEGIN { exit !(s < 2.0) }' ||
  { echo "stylara-pointerd.service: exposure score \"$score\", expected below 2.0" >&2; exit 1; }
echo "stylara-pointerd: user and group made, socket enabled, exposure score $score"

quiet "${apt[@]}" purge -y -q "${added[@]}"
trap 'rm -rf "$here"' EXIT
left="$(ls "${installed[@]}" 2>/dev/null || true)"
[ -z "$left" ] || { echo "left after removal: $left" >&2; exit 1; }
if getent passwd stylara-pointerd >/dev/null || getent group stylara-pointerd >/dev/null ||
   [ -e /etc/systemd/system/sockets.target.wants/stylara-pointerd.socket ]; then
  echo "the pointer service's user, group or socket enablement is left after the purge" >&2
  exit 1
fi
for package in "${added[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    echo "still installed after removal: $package" >&2
    exit 1
  fi
done
echo "package removed cleanly, with everything its install added"
