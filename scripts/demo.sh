#!/usr/bin/env bash
# A demo that needs no hardware: builds Stylara, then runs the real program against an emulated
# pen tablet under a private X server with a tray, lets the pen draw a star with the left button
# held, right-clicks the tray icon to end it, and writes a picture of the pointer's path and of
# the tray with its tooltip (default: stylara-demo.png).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/quiet.sh"
output="$(realpath -m "${1:-stylara-demo.png}")"
build="$top/build-demo"
# The program, the USB emulator and the demo alone: none of the tests, so none of their packages.
"$top/scripts/install-deps.sh" demo
quiet cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTYLARA_TESTS=OFF \
  -DSTYLARA_BENCH=OFF -DSTYLARA_DEMO=ON
cmake --build "$build" -j"$(nproc)" --target stylara stylara-usb-emulator stylara-demo
"$build/stylara-demo" "$build/app/stylara" "$build/stylara-usb-emulator" "$output"
