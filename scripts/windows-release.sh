#!/usr/bin/env bash
# Builds the Windows downloads: dist/stylara-VERSION-windows-{i686,x86_64}.zip, each with
# stylara.exe, libusb0.dll (our libusb 0.1 layer), libusb-1.0.dll and the README for Windows.
# The zips are packed from the Windows builds inside the test build (build-test/tests/windows/),
# the very programs the windows tests run under Wine; after scripts/test.sh (as in CI) they are
# only brought up to date.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/quiet.sh"
"$top/scripts/install-deps.sh" test
build="$top/build-test"
[ -f "$build/CMakeCache.txt" ] || quiet cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
quiet cmake --build "$build" --target stylara_windows_i686 stylara_windows_x86_64 -j"$(nproc)"
mkdir -p "$top/dist"
for arch in i686 x86_64; do
  (cd "$build/tests/windows/$arch" && quiet cpack -G ZIP -B "$top/dist")
  rm -rf "$top/dist/_CPack_Packages"
done
ls -l "$top"/dist/stylara-*-windows-*.zip
