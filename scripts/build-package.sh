#!/usr/bin/env bash
# Builds the Debian package as a user builds it (Release, prefix /usr, no tests) in build-package/
# at the top of the tree, and copies the .deb into each folder given, replacing any stylara_*.deb
# there; prints the package's file name. The package check and both VM guests take their package
# from here: one build, which CMake brings up to date (rebuilding only what the tree changed since
# the last run; the .deb itself is packed anew each time, in about 2 s), under a lock, so that
# runs at once wait for each other instead of building over each other.
#     scripts/build-package.sh [DIR...]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/quiet.sh"
build="$top/build-package"
mkdir -p "$build"
exec {lock}>"$build/.lock"
flock "$lock"
quiet cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DSTYLARA_TESTS=OFF -DSTYLARA_BENCH=OFF
quiet cmake --build "$build" -j"$(nproc)"
rm -f "$build"/stylara_*.deb
(cd "$build" && quiet cpack -G DEB)
debs=("$build"/stylara_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] ||
  { echo "build-package: cpack made no single stylara_*.deb in $build" >&2; exit 1; }
for folder in "$@"; do
  mkdir -p "$folder"
  rm -f "$folder"/stylara_*.deb
  cp "${debs[0]}" "$folder/"
done
basename "${debs[0]}"
