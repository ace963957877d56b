#!/usr/bin/env bash
# The picture of the tray icon in every tray the tests cover, hovered, on dark and light panels:
# runs the tray tests twice with screenshots on, then puts the shots together.
#   scripts/tray-sheet.sh [OUTPUT.png]     (default docs/images/trays.png)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-test"
output="$(realpath -m "${1:-$top/docs/images/trays.png}")"
"$top/scripts/install-deps.sh" test
cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target trays_test stylara stylara-usb-emulator
shots="$(mktemp -d)"
trap 'rm -rf "$shots"' EXIT
STYLARA_TRAY_SHOTS="$shots" ctest --test-dir "$build" -R '^Trays/' -j"$(nproc)" >/dev/null
STYLARA_TRAY_SHOTS="$shots" STYLARA_TRAY_LIGHT=1 ctest --test-dir "$build" -R '^Trays/' -j"$(nproc)" >/dev/null
cells=()
for tray in tint2 trayer lxpanel xfce4_panel polybar i3bar wmdocker; do
  cells+=("$shots/$tray-dark.png")
  # lxpanel and wmdocker (in openbox's dock) have one look only (their theme's): the light cell
  # stays empty.
  case "$tray" in
    lxpanel | wmdocker) cells+=(null:) ;;
    *) cells+=("$shots/$tray-light.png") ;;
  esac
done
montage -font DejaVu-Sans -pointsize 12 -label '%t' "${cells[@]}" -tile 2x -geometry +6+6 \
  -background '#f4f4f4' -depth 8 "$output"
echo "$output"
