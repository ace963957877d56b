#!/usr/bin/env bash
# Installs what is needed, builds Stylara and runs it with the given settings, e.g.
#   scripts/run.sh /vid:\$172F /pid:\$0032
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/quiet.sh"
"$top/scripts/install-deps.sh" run
quiet cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DSTYLARA_TESTS=OFF -DSTYLARA_BENCH=OFF
cmake --build "$top/build" --target stylara -j"$(nproc)"
status=0
"$top/build/app/stylara" "$@" || status=$?
# The program itself is silent by design; this line is the script's.
echo "stylara ended with exit code $status$([ "$status" -eq 1 ] && echo ' (no usable device found)')"
exit "$status"
