#!/usr/bin/env bash
# Installs what is needed, builds Stylara and runs it with the given settings, e.g.
#   scripts/run.sh /vid:\$172F /pid:\$0032
# When the program ends with exit code 1 (no usable device), the finder says why, and this
# prints one sentence and the command that mends it. --install-rules first installs the udev
# rule for the device the settings name (through sudo when not root, as the packages), then runs.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
. "$top/scripts/quiet.sh"
install_rules=""
settings=()
for argument in "$@"; do
  case "$argument" in
    --install-rules) install_rules=yes ;;
    *) settings+=("$argument") ;;
  esac
done
"$top/scripts/install-deps.sh" run
quiet cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DSTYLARA_TESTS=OFF -DSTYLARA_BENCH=OFF
cmake --build "$top/build" --target stylara stylara-probe -j"$(nproc)"
probe="$top/build/probe/stylara-probe"
[ -z "$install_rules" ] || "$top/scripts/device-rules.sh" install "$probe" "${settings[@]}"
"$top/scripts/device-rules.sh" pointer "$probe" "${settings[@]}" || true
status=0
"$top/build/app/stylara" "${settings[@]}" || status=$?
# The program itself is silent by design; these lines are the script's.
echo "stylara ended with exit code $status$([ "$status" -eq 1 ] && echo ' (no usable device found)')"
[ "$status" -ne 1 ] || "$top/scripts/device-rules.sh" explain "$probe" "$0" "${settings[@]}" || true
exit "$status"
