#!/usr/bin/env bash
# Builds the Windows downloads: dist/stylara-VERSION-windows-{i686,x86_64}.zip, each with
# stylara.exe, libusb0.dll (our libusb 0.1 layer), libusb-1.0.dll and the README for Windows.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$top/dist"
"$top/scripts/install-deps.sh" test
for arch in i686 x86_64; do
  build="$top/build-windows-$arch"
  libusb1="$("$top/scripts/windows-libusb.sh" "$arch")"
  cmake -S "$top" -B "$build" --toolchain "$top/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DSTYLARA_TESTS=OFF -DSTYLARA_LIBUSB1_DIR="$libusb1" >/dev/null
  cmake --build "$build" -j"$(nproc)" >/dev/null
  (cd "$build" && cpack -G ZIP -B "$top/dist" >/dev/null)
  rm -rf "$top/dist/_CPack_Packages"
done
ls -l "$top"/dist/stylara-*-windows-*.zip
