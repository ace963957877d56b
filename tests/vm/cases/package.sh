#!/bin/bash
# The package as apt-get installed it in the guest: known to dpkg, its files in place (the
# program, the man page, the udev rule that udev reads, the autostart entry), its dependencies
# met by the guest's own packages, and the program it installed is the one the other cases run.
set -u
. "$STYLARA_SOURCE/tests/vm/guest/lib.sh"
[ "$(dpkg-query -W -f='${Status}' stylara 2>/dev/null)" = "install ok installed" ] ||
  fail "dpkg does not know stylara as installed"
for path in /usr/bin/stylara /usr/share/man/man1/stylara.1.gz "$rule" \
            /etc/xdg/autostart/stylara.desktop; do
  dpkg -S "$path" 2>/dev/null | grep -q '^stylara: ' || fail "$path is not the package's"
  [ -s "$path" ] || fail "$path is missing or empty"
done
[ "$(command -v stylara)" = /usr/bin/stylara ] || fail "stylara is $(command -v stylara)"
grep -q 'Setting up stylara' "$STYLARA_RESULTS/install.log" || fail "apt-get did not set it up"
# Only the package itself was new: its dependencies were already in the guest.
grep -qE '^0 upgraded, 1 newly installed' "$STYLARA_RESULTS/install.log" ||
  fail "apt-get installed more: $(grep -E 'newly installed' "$STYLARA_RESULTS/install.log")"
echo "installed: $(dpkg-query -W -f='${Package} ${Version}, depends: ${Depends}' stylara)"
dpkg -L stylara | grep -E 'bin/|man1/|rules.d/|autostart/' | sed 's/^/  /'
