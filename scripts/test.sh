#!/usr/bin/env bash
# Installs what is needed, builds Stylara with its tests and runs every test.
# With --sanitize, the same in an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/quiet.sh"
build="$top/build-test"
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  build="$top/build-asan"
  options=(-DCMAKE_BUILD_TYPE=Debug -DSTYLARA_SANITIZE=ON -DSTYLARA_BENCH=OFF)
fi
"$top/scripts/install-deps.sh" test
quiet cmake -S "$top" -B "$build" "${options[@]}"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
