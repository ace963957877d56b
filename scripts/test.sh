#!/usr/bin/env bash
# Installs what is needed, builds Stylara with its tests and runs every test.
#     scripts/test.sh [--sanitize] [--build-only]
# --sanitize: the same in an AddressSanitizer + UndefinedBehaviorSanitizer build.
# --build-only: stops once the tests are built (the set-up half, as the first-run check uses it).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/quiet.sh"
build="$top/build-test"
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
run_tests=yes
for argument in "$@"; do
  case "$argument" in
    --sanitize)
      build="$top/build-asan"
      options=(-DCMAKE_BUILD_TYPE=Debug -DSTYLARA_SANITIZE=ON -DSTYLARA_BENCH=OFF) ;;
    --build-only) run_tests="" ;;
    *) echo "usage: $0 [--sanitize] [--build-only]" >&2; exit 2 ;;
  esac
done
"$top/scripts/install-deps.sh" test
quiet cmake -S "$top" -B "$build" "${options[@]}"
cmake --build "$build" -j"$(nproc)"
[ -n "$run_tests" ] || exit 0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
