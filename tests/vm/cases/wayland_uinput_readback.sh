#!/bin/sh
# The Wayland desktop's uinput pointer on a real kernel: the device is made through /dev/uinput
# and its events are read back from /dev/input/eventN (ranges, places, buttons, a new device after
# a layout change). Runs as root in the guest; 77 when uinput cannot be had.
set -u
modprobe uinput 2>/dev/null || true
[ -e /dev/uinput ] || { echo "no /dev/uinput in this kernel"; exit 77; }
program="$STYLARA_BUILD/tests/wayland/wayland_uinput_readback"
[ -x "$program" ] || { echo "not built: $program"; exit 1; }
"$program" > "$STYLARA_RESULTS/wayland_uinput_readback.txt" 2>&1
status=$?
cat "$STYLARA_RESULTS/wayland_uinput_readback.txt"
exit $status
