#!/bin/bash
# The installed stylara-probe against real devices of the guest's kernel.
# QEMU's USB tablet (0627:0001), held by usbhid: `list` shows it as the kernel sees it (ids,
# strings, configuration, interface, endpoint and driver, compared with sysfs), and `settings`
# reads its report descriptor from sysfs (no request to the device) and refuses it with exit
# code 2 and one sentence naming the field: the reports carry no report ID and byte 0 holds the
# buttons, which the program would take as the report ID.
# The default tablet (the gadget 172f:0032): held by usbhid (the rule set aside), `settings`
# reads its descriptor from sysfs, as the kernel presents it, and prints exactly the default
# settings; the same with the gadget offering the descriptor that the kernel's fix-up gives the
# real tablet (the fix-up itself replaces only that tablet's own descriptor), whose buttons are
# an array field; freed from usbhid by the installed rule, it asks the device over USB and prints
# the defaults again.
set -u
. "$STYLARA_SOURCE/tests/vm/guest/lib.sh"

# gadget_descriptor BYTES: the gadget's report descriptor, while it is unplugged (configfs takes
# a new one only while the function is out of its configuration).
gadget_descriptor() {
  rm "$gadget/configs/c.1/hid.usb0" && printf "$1" > "$gadget/functions/hid.usb0/report_desc" &&
    ln -s "$gadget/functions/hid.usb0" "$gadget/configs/c.1/"
}
restore() {
  [ -f /tmp/70-stylara.rules ] && mv /tmp/70-stylara.rules "$rule" && udevadm control --reload
  [ -d "$gadget" ] && echo > "$gadget/UDC" 2>/dev/null
  [ -n "${swapped:-}" ] && gadget_descriptor "$report_descriptor"
}
trap restore EXIT

# bus/address as the probe prints them, of the device above an interface folder.
bus_address() {
  printf '%03u/%03u' "$(cat "$(dirname "$1")/busnum")" "$(cat "$(dirname "$1")/devnum")"
}
# run_probe NAME ARGS...: stylara-probe under strace, into NAME.out and NAME.err; sets $code.
run_probe() {
  local name="$1"
  shift
  code=0
  strace -f -o "$name.trace" -e trace=openat,ioctl stylara-probe "$@" > "$name.out" \
    2> "$name.err" || code=$?
}
# same NAME EXPECTED: NAME's standard output or error is EXPECTED, byte for byte.
same() {
  [ "$(cat "$1")" = "$2" ] && return 0
  printf '%s\n' "$2" > "$1.expected"
  diff "$1.expected" "$1"
  fail "$1 differs from what was expected"
}

echo "== QEMU's USB tablet, held by usbhid"
device_there 0627 0001 || fail "QEMU's tablet is not plugged in"
interface="$(usb_interface 0627 0001)"
wait_kernel "$kernel_wait" has_driver "$interface" usbhid ||
  fail "$(basename "$interface") is held by $(interface_driver "$interface")"
device="$(dirname "$interface")"
descriptor="$(ls "$interface"/*/report_descriptor)"
echo "report descriptor in sysfs, $(wc -c < "$descriptor") bytes:"
od -An -tx1 -v "$descriptor" | sed 's/^ */  /'

# The kernel's view, from sysfs, in the probe's words.
ep="$interface/ep_81"
type="$(cat "$ep/type")"
expected="$(bus_address "$interface")  0627:0001  $(cat "$device/manufacturer") / $(cat "$device/product")
    configuration $(cat "$device/bConfigurationValue"), this user may open it
    interface 0: class 0x$(cat "$interface/bInterfaceClass") (HID), subclass $((16#$(cat "$interface/bInterfaceSubClass"))), protocol $((16#$(cat "$interface/bInterfaceProtocol"))), usbhid
        endpoint 0x81 ${type,,} IN, $((16#$(cat "$ep/wMaxPacketSize"))) bytes, interval $((16#$(cat "$ep/bInterval")))"
run_probe list list /vid:0x627 /pid:1
[ "$code" -eq 0 ] || fail "list: exit code $code: $(cat list.err)"
same list.out "$expected"
same list.err ""
echo "stylara-probe list /vid:0x627 /pid:1 (exit code 0), as sysfs has it:"
sed 's/^/  /' list.out
run_probe all
[ "$code" -eq 0 ] || fail "stylara-probe: exit code $code: $(cat all.err)"
[[ "$(cat all.out)" == *"$expected"* ]] || fail "the whole list lacks the tablet: $(cat all.out)"
echo "stylara-probe alone lists it among $(grep -c '^[0-9]' all.out) devices"

run_probe tablet settings /vid:0x627 /pid:1
[ "$code" -eq 2 ] || fail "settings: exit code $code, expected 2"
same tablet.out ""
same tablet.err "stylara-probe: $(bus_address "$interface") 0627:0001 interface 0: The reports carry no report ID, and byte 0 holds Button 1 (bits 0 to 2): the program takes byte 0 as a fixed report ID and drops every report where it differs, so a changing byte 0 cannot be described."
grep -qE "^[0-9]+ +openat\(.*\"/sys/bus/usb/devices/$(basename "$interface")/[^/\"]*/report_descriptor\", O_RDONLY.* = [0-9]+$" \
  tablet.trace || fail "the descriptor was not read from sysfs"
# (libusb 0.1 asks the kernel about hubs and connections; a transfer would be one of these.)
transfers='USBDEVFS_(CONTROL|BULK|SUBMITURB)'
grep -qE "$transfers" tablet.trace && fail "a request went to a device: $(grep -E "$transfers" tablet.trace)"
has_driver "$interface" usbhid || fail "usbhid lost the interface"
echo "stylara-probe settings /vid:0x627 /pid:1: exit code 2, descriptor from sysfs, no request to"
echo "the device, usbhid keeps it:"
sed 's/^/  /' tablet.err

# defaults FROM: what `settings` prints for the gadget, its descriptor read FROM sysfs or the
# device.
defaults() {
  echo "# $(bus_address "$interface") 172f:0032 interface 0: Stylara test Pen tablet (gadget), report descriptor of 64 bytes from $1
# Mouse, report ID 16, 8 bytes; X: bits 16-31 (0..10000), Y: bits 32-47 (0..6000)
# left button: Button 1, bit 8
# right button: Button 2, bit 9
# middle button: Button 3, bit 10
$default_line"
}
default_line="stylara /vid:0x172F /pid:0x0032 /cfg:1 /int:0 /end:0x81 /len:8 /rep:0x10 /xp:16 /vx:16 /yp:32 /vy:16 /t1:8 /t2:9 /t3:10 /mx:10000 /my:6000"
# The default tablet's descriptor after the kernel's fix-up: tip, barrel and Tablet Pick as one
# 4-bit array field of values 1..3 in byte 1, In Range, padding, X, Y and pressure (16 bits).
fixed_descriptor='\x05\x0d\x09\x02\xa1\x01\x85\x10\x09\x20\xa1\x00\x09\x42\x09\x44\x09\x46\x15\x01\x25\x03\x75\x04\x95\x01\x81\x00\x09\x32\x15\x00\x25\x01\x75\x01\x81\x02\x95\x03\x81\x03\x75\x10\x95\x01\xa4\x05\x01\x09\x30\x26\x10\x27\x81\x02\x09\x31\x26\x70\x17\x81\x02\xb4\x09\x30\x26\xff\x03\x81\x02\xc0\xc0'

echo "== the default tablet (gadget), held by usbhid (the rule set aside)"
mv "$rule" /tmp/70-stylara.rules && udevadm control --reload || fail "setting the rule aside"
gadget_plug
wait_kernel "$kernel_wait" has_driver "$interface" usbhid ||
  fail "without the rule, $(basename "$interface") is held by $(interface_driver "$interface")"
descriptor="$(ls "$interface"/*/report_descriptor)"
echo "HID driver $(basename "$(readlink "$(dirname "$descriptor")/driver")"), report descriptor in sysfs, $(wc -c < "$descriptor") bytes:"
od -An -tx1 -v "$descriptor" | sed 's/^ */  /'
run_probe held settings /vid:0x172f /pid:0x32
[ "$code" -eq 0 ] || fail "settings: exit code $code: $(cat held.err)"
same held.out "$(defaults sysfs)"
same held.err ""
grep -qE "^[0-9]+ +openat\(.*\"/sys/bus/usb/devices/$(basename "$interface")/[^/\"]*/report_descriptor\", O_RDONLY.* = [0-9]+$" \
  held.trace || fail "the descriptor was not read from sysfs"
grep -qE "$transfers" held.trace && fail "a request went to a device: $(grep -E "$transfers" held.trace)"
has_driver "$interface" usbhid || fail "usbhid lost the interface"
echo "stylara-probe settings /vid:0x172f /pid:0x32: exit code 0, descriptor from sysfs, no request"
echo "to the device, the defaults:"
sed 's/^/  /' held.out
gadget_unplug
swapped=1
gadget_descriptor "$fixed_descriptor" || fail "the gadget took no new descriptor"
gadget_plug
wait_kernel "$kernel_wait" has_driver "$interface" usbhid ||
  fail "without the rule, $(basename "$interface") is held by $(interface_driver "$interface")"
run_probe fixed settings /vid:0x172f /pid:0x32
[ "$code" -eq 0 ] || fail "settings: exit code $code: $(cat fixed.err)"
same fixed.err ""
grep -q "^# $(bus_address "$interface") 172f:0032 .*report descriptor of 73 bytes from sysfs$" fixed.out &&
  grep -q '^# the buttons are one array field (bits 8-11, values 1..3), read as single bits' fixed.out ||
  fail "not the fixed descriptor from sysfs read as an array: $(cat fixed.out)"
tail -n 1 fixed.out > fixed.line
same fixed.line "$default_line"
grep -qE "$transfers" fixed.trace && fail "a request went to a device: $(grep -E "$transfers" fixed.trace)"
echo "the gadget with the fixed-up descriptor, held by usbhid: exit code 0, from sysfs, the defaults:"
sed 's/^/  /' fixed.out
gadget_unplug
gadget_descriptor "$report_descriptor" || fail "the gadget did not take its descriptor back"
swapped=
mv /tmp/70-stylara.rules "$rule" && udevadm control --reload || fail "putting the rule back"

echo "== the default tablet (gadget), freed by the installed rule"
gadget_plug
wait_kernel "$kernel_wait" has_driver "$interface" none ||
  fail "$(basename "$interface") is held by $(interface_driver "$interface")"
run_probe gadget settings /vid:0x172f /pid:0x32
[ "$code" -eq 0 ] || fail "settings: exit code $code: $(cat gadget.err)"
same gadget.out "$(defaults "the device")"
same gadget.err ""
grep -qE 'USBDEVFS_CONTROL, .*\) = 64$' gadget.trace ||
  fail "no control request (GET_DESCRIPTOR) answered with the descriptor's 64 bytes"
echo "stylara-probe settings /vid:0x172f /pid:0x32: exit code 0, descriptor asked of the device,"
echo "the defaults:"
sed 's/^/  /' gadget.out
gadget_unplug
