#!/usr/bin/env bash
# Installs what is needed, builds Stylara with its tests and runs every test that needs no QEMU
# guest (all but the CTest label "vm").
#     scripts/test.sh [--all] [--sanitize] [--build-only]
# --all: the guests too (the real-kernel guest and the desktop guest), as CI runs it.
# --sanitize: in an AddressSanitizer + UndefinedBehaviorSanitizer build (that build has no
# guests: they run the ordinary build's binaries).
# --build-only: stops once the tests are built (the set-up half).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/quiet.sh"
build="$top/build-test"
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
run_tests=yes
guests=""
for argument in "$@"; do
  case "$argument" in
    --sanitize)
      build="$top/build-asan"
      options=(-DCMAKE_BUILD_TYPE=Debug -DSTYLARA_SANITIZE=ON -DSTYLARA_BENCH=OFF) ;;
    --all) guests=yes ;;
    --build-only) run_tests="" ;;
    *) echo "usage: $0 [--all] [--sanitize] [--build-only]" >&2; exit 2 ;;
  esac
done
# The quick tier leaves out what only the guests need (QEMU, mmdebstrap, socat...).
"$top/scripts/install-deps.sh" "$([ -n "$guests" ] && echo test || echo quick)"
quiet cmake -S "$top" -B "$build" "${options[@]}"
cmake --build "$build" -j"$(nproc)"
[ -n "$run_tests" ] || exit 0
if [ -n "$guests" ]; then
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
else
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE '^vm$'
  # The sanitizer build has no guests to offer.
  [ -n "$(ctest --test-dir "$build" -N -L '^vm$' | grep -E '^ +Test +#')" ] || exit 0
  echo "The QEMU guests (CTest label vm: a real kernel's USB stack, GNOME, Plasma and sway) did" \
    "not run: scripts/test.sh --all runs them too (about 11 more minutes on 2 cores)."
fi
