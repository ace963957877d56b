#!/bin/bash
# desktops: sway
# The pointer service as the package installs it, on a systemd guest with the user tester at the
# seat: tester cannot open /dev/uinput itself; the service's socket is enabled and its unit's
# exposure score is below 2.0; a connection of tester gets one device with exactly ABS_X, ABS_Y,
# BTN_LEFT, BTN_RIGHT and BTN_MIDDLE, gone when the connection ends; a user without a seat session
# (root, nobody) is refused and a record naming a key code closes the connection, each with its
# line in the journal; the program, run as tester, says it took the service's way, runs on when
# the service is killed and gets its device back at a later placement. (The pointer case, on every
# desktop, shows that the program places every pixel through the service.)
set -u
. "$STYLARA_SOURCE/tests/vm/desktop/guest/desktop-lib.sh"
socket=/run/stylara/pointer.socket
client="$helpers/vm_pointer_client"

# /dev/uinput: the service's group alone.
ls -l /dev/uinput
if (as_user test -w /dev/uinput); then fail "tester can open /dev/uinput for writing"; fi
echo "tester: test -w /dev/uinput is false"
getfacl -p /dev/uinput 2>/dev/null | grep -q '^user:tester:' && fail "tester has an ACL on /dev/uinput"

systemctl is-enabled stylara-pointerd.socket || fail "the socket is not enabled"
test -S "$socket" || fail "no socket at $socket"
systemd-analyze security stylara-pointerd.service > security.txt 2>&1
score="$(sed -n 's/^→ Overall exposure level for stylara-pointerd.service: \([0-9.]*\).*/\1/p' security.txt)"
tail -n 1 security.txt
[ -n "$score" ] && awk -v s="$score" 'BEGIN { exit !(s < 2.0) }' ||
  fail "exposure score \"$score\", expected below 2.0 (security.txt)"

# devices NAME: the count of input devices of that name.
devices() { grep -c "^N: Name=\"$1\"" /proc/bus/input/devices; }
since="$(date '+%Y-%m-%d %H:%M:%S')"
(as_user "$client" "$socket" --hold 120) > held.out 2>&1 &
held=$!
wait_until 60 eval '[ "$(devices "Stylara pointer")" -eq 1 ]' ||
  fail "no device for tester's connection ($(cat held.out); journal: $(journalctl -u stylara-pointerd --since "$since" --no-pager | tail -n 5))"
awk '/^N: Name="Stylara pointer"/ {on = 1} on && /^$/ {exit} on' /proc/bus/input/devices | tee device.txt
bits="$(grep '^B: ' device.txt | tr '\n' ';')"
[ "$bits" = "B: PROP=0;B: EV=b;B: KEY=70000 0 0 0 0;B: ABS=3;" ] ||
  fail "the device's event codes are not exactly EV_SYN, EV_KEY BTN_LEFT/RIGHT/MIDDLE, EV_ABS ABS_X/Y: $bits"
echo "the service's device: EV_SYN, EV_KEY (BTN_LEFT, BTN_RIGHT, BTN_MIDDLE), EV_ABS (ABS_X, ABS_Y), no property"
kill "$held"; wait "$held" 2>/dev/null
wait_until 30 eval '[ "$(devices "Stylara pointer")" -eq 0 ]' || fail "the device stayed after its connection"
echo "the device went with its connection"

# The same device as the service makes it, listed through libevdev on its event node (as root).
"$STYLARA_BUILD/tests/pointerd/pointerd_uinput_device" || fail "the device's codes through libevdev"

# Refused: root and nobody have no session on a seat.
"$client" "$socket" > root.out 2>&1 || fail "root's connection stayed open: $(cat root.out)"
setpriv --reuid=nobody --regid=nogroup --clear-groups "$client" "$socket" > nobody.out 2>&1 ||
  fail "nobody's connection stayed open: $(cat nobody.out)"
# A key code for a button closes tester's connection.
(as_user "$client" "$socket" --key) > key.out 2>&1 || fail "a key code did not close the connection"
sleep 1
journalctl -u stylara-pointerd --since "$since" --no-pager -o cat > journal.txt
cat journal.txt
grep -q "^refused uid 0: no active local session on a seat" journal.txt || fail "no journal line for root"
grep -q "^refused uid $(id -u nobody): no active local session on a seat" journal.txt ||
  fail "no journal line for nobody"
grep -q "^uid $(id -u tester): unknown button; closed" journal.txt || fail "no journal line for the key code"
[ "$(devices "Stylara pointer")" -eq 0 ] || fail "a device was left"
echo "refused: root and nobody; closed: a key code; no device left"

# The program's way, under STYLARA_DEBUG=1 (it needs its tablet to start: the gadget).
trap 'echo > "$gadget/UDC" 2>/dev/null' EXIT
gadget_plug
(as_user env STYLARA_DEBUG=1 stylara) > output 2>&1 &
program=$!
wait_until 120 grep -q 'Wayland pointer' output || fail "no line on the pointer's way: $(cat output)"
cat output
grep -q "through the pointer service at $socket\$" output || fail "the program did not take the service"

# The service killed under the running program: its device goes; the program runs on, and a
# placement more than a second later connects again, systemd starts the service on the socket,
# and the device is back.
wait_until 60 has_driver "$interface" usbfs || fail "the program did not claim the tablet"
wait_until 30 eval '[ "$(devices "Stylara pointer")" -eq 1 ]' || fail "no device for the program"
systemctl kill -s KILL stylara-pointerd.service
wait_until 30 eval '[ "$(devices "Stylara pointer")" -eq 0 ]' || fail "the device outlived the service"
sleep 2
{ gadget_report 0 4000 2000 0; gadget_report 1500 4100 2100 0; } > again.script
"$helpers/vm_gadget_writer" again.script || fail "the program did not read the reports"
wait_until 60 eval '[ "$(devices "Stylara pointer")" -eq 1 ]' ||
  fail "the device did not come back: $(systemctl status stylara-pointerd.service --no-pager 2>&1 | tail -n 5)"
running "$program" || fail "the program ended with the service"
echo "the service killed: the device went, the program ran on; the next placement brought it back"
kill "$program"; wait "$program" 2>/dev/null
wait_kernel "$kernel_wait" has_driver "$interface" none || fail "the interface is still held"
echo "passed"
