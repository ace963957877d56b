#!/usr/bin/env bash
# Builds the Windows downloads: dist/stylara-VERSION-windows-{i686,x86_64}.zip, each with
# stylara.exe, libusb0.dll (our libusb 0.1 layer), libusb-1.0.dll, the README for Windows and the
# licence (LICENSE.txt).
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
rm -f "$top"/dist/stylara-*-windows-*.zip
for arch in i686 x86_64; do
  (cd "$build/tests/windows/$arch" && quiet cpack -G ZIP -B "$top/dist")
  rm -rf "$top/dist/_CPack_Packages"
done
ls -l "$top"/dist/stylara-*-windows-*.zip
# Each zip holds the files a user needs beside each other, the licence among them.
for zip in "$top"/dist/stylara-*-windows-*.zip; do
  contents="$(cmake -E tar tf "$zip")"
  for file in stylara.exe libusb0.dll libusb-1.0.dll README.txt LICENSE.txt; do
    grep -qx "[^/]*/$file" <<<"$contents" || { echo "$(basename "$zip") lacks $file" >&2; exit 1; }
  done
done
