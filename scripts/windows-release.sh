#!/usr/bin/env bash
# Builds the Windows downloads: dist/stylara-VERSION-windows-{i686,x86_64}.zip, each with
# stylara.exe, stylara-probe.exe (the settings finder), libusb0.dll (our libusb 0.1 layer),
# libusb-1.0.dll, LICENSE.txt and the README for Windows. It needs only the Windows build's
# packages (scripts/install-deps.sh windows: cmake, the MinGW-w64 cross compilers, what builds
# libusb-1.0 from Debian's source), not the test set. After scripts/test.sh (as in CI) it packs the
# Windows builds inside the test build (build-test/tests/windows/), the very programs the windows
# tests ran under Wine, and only brings them up to date; without one it makes its own builds in
# build-windows/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/quiet.sh"
"$top/scripts/install-deps.sh" windows
mkdir -p "$top/dist"
rm -f "$top"/dist/stylara-*-windows-*.zip
for arch in i686 x86_64; do
  build="$top/build-test/tests/windows/$arch"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    build="$top/build-windows/$arch"
    libusb="$("$top/scripts/windows-libusb.sh" "$arch")"
    [ -f "$build/CMakeCache.txt" ] ||
      quiet cmake -S "$top" -B "$build" --toolchain "$top/cmake/mingw-$arch.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DSTYLARA_TESTS=OFF -DSTYLARA_LIBUSB1_DIR="$libusb"
  fi
  quiet cmake --build "$build" -j"${STYLARA_JOBS:-$(nproc)}"
  (cd "$build" && quiet cpack -G ZIP -B "$top/dist")
  rm -rf "$top/dist/_CPack_Packages"
done
ls -l "$top"/dist/stylara-*-windows-*.zip
# Each zip holds the files a user needs beside each other, the licence among them.
for zip in "$top"/dist/stylara-*-windows-*.zip; do
  contents="$(cmake -E tar tf "$zip")"
  for file in stylara.exe stylara-probe.exe libusb0.dll libusb-1.0.dll README.txt LICENSE.txt; do
    grep -qx "[^/]*/$file" <<<"$contents" || { echo "$(basename "$zip") lacks $file" >&2; exit 1; }
  done
done
