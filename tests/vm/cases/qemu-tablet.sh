#!/bin/bash
# QEMU's own USB tablet (0627:0001 on the xHCI controller), a foreign device with its own report
# layout: 6-byte reports without a report ID, byte 0 the buttons, X and Y 0..32767 in bytes 1-4.
# It is freed from usbhid the way the README tells a user to do it for another device (the
# installed rule copied with the IDs changed, the device plugged in again, here with QMP's
# device_del and device_add), then read by the installed program with its layout on the command
# line. Absolute positions sent over QMP land on the expected pixels. The reports have no button
# pressed, since byte 0 must equal the report ID 0; the default button bits 8..10 then lie in X's
# low byte, so every X sent is a multiple of 8 and no button may change. Then a real unplug
# (device_del): the reads fail, the program keeps running, and the right click on its tray icon
# ends it with exit code 0.
set -u
. "$STYLARA_SOURCE/tests/vm/guest/lib.sh"
on_desktop 1000 600 "$0" "$@"

local_rule=/etc/udev/rules.d/70-stylara-local.rules
tablet='{"execute":"device_add","arguments":{"driver":"usb-tablet","id":"tablet","bus":"xhci.0"}}'
untablet='{"execute":"device_del","arguments":{"id":"tablet"}}'
restore() {
  rm -f "$local_rule"
  udevadm control --reload
  device_there 0627 0001 || qmp "$tablet" >/dev/null
}
qmp_open
trap restore EXIT

device_there 0627 0001 || fail "QEMU's tablet is not plugged in"
interface="$(usb_interface 0627 0001)"
echo "$(basename "$interface") at start: driver $(interface_driver "$interface")"
sed 's/172f/0627/g; s/0032/0001/g' "$rule" > "$local_rule"
udevadm control --reload
qmp "$untablet" || fail "device_del"
wait_kernel "$kernel_wait" device_gone 0627 0001 || fail "the tablet did not go"
qmp "$tablet" || fail "device_add"
wait_kernel "$kernel_wait" device_there 0627 0001 || fail "the tablet did not come back"
udevadm settle --timeout=60
interface="$(usb_interface 0627 0001)"
wait_kernel "$kernel_wait" has_driver "$interface" none ||
  fail "with the local rule, $(basename "$interface") is held by $(interface_driver "$interface")"
echo "$(basename "$interface") plugged in again with the local rule: driver none"

positions=(8192,8192 24576,16384 16384,27306 1024,30000)
expected=""
for position in "${positions[@]}"; do
  IFS=, read -r x y <<< "$position"
  expected+="at $((1000 * x / 32767)),$((600 * y / 32767))"$'\n'
done
observe "${#positions[@]}"
start_reader stylara /vid:0x627 /pid:1 /len:6 /rep:0 /xp:8 /vx:16 /yp:24 /vy:16 /mx:32767 /my:32767
# Each position is sent again while the client has not seen it (three times at most): a report
# that reaches the program as its read times out is lost (README.md, "A report the program
# loses"). One that was only late does no harm: a position on the pixel already seen makes no
# line.
count=0
for position in "${positions[@]}"; do
  IFS=, read -r x y <<< "$position"
  count=$((count + 1))
  for _ in 1 2 3; do
    qmp_tablet_at "$x" "$y" || fail "input-send-event"
    wait_until 20 lines_at_least seen "$count" && break
  done
  lines_at_least seen "$count" || break
done
wait_exit "$observer" 60
if [ "$(cat seen)" != "${expected%$'\n'}" ]; then
  diff <(printf '%s' "$expected") seen
  fail "the second client saw something else"
fi
echo "QMP positions seen by a second X client, in order:"
sed 's/^/  /' seen

qmp "$untablet" || fail "device_del"
wait_kernel "$kernel_wait" device_gone 0627 0001 || fail "the tablet did not go"
survives_unplug
