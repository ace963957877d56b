#!/bin/bash
# The installed udev rule frees the default tablet (the gadget 172f:0032) from usbhid, and the
# installed program then opens, configures, claims and reads it (seen in its system calls, in the
# interface's driver and on the X pointer). Without the rule usbhid keeps the interface: the
# program's configuration request fails with EBUSY (-16 from libusb), and it exits with code 1,
# printing nothing.
set -u
. "$STYLARA_SOURCE/tests/vm/guest/lib.sh"
on_desktop 1000 600 "$0" "$@"

restore() {
  [ -f /tmp/70-stylara.rules ] && mv /tmp/70-stylara.rules "$rule" && udevadm control --reload
  [ -d "$gadget" ] && echo > "$gadget/UDC" 2>/dev/null
}
trap restore EXIT

echo "== with the installed rule $rule"
[ -f "$rule" ] || fail "the package did not install $rule"
gadget_plug
wait_kernel "$kernel_wait" has_driver "$interface" none ||
  fail "$(basename "$interface") is held by $(interface_driver "$interface")"
echo "$(basename "$interface") after plug-in: driver $(interface_driver "$interface")"

observe 1
start_reader strace -f -tt -o trace-with-rule -e trace=openat,ioctl stylara
report_line 0 200 150 0 > report.script
"$helpers/vm_gadget_writer" --twice --log writer.log report.script ||
  fail "the program did not read the report"
wait_exit "$observer" 120 || { why_no_motion trace-with-rule; fail "the pointer did not move"; }
[ "$(cat seen)" = "at 200,150" ] || fail "pointer: $(cat seen), expected at 200,150"
echo "pointer: $(cat seen)"
echo "$(basename "$interface") while the program runs: driver usbfs (claimed through libusb)"
# strace passes the program's exit code on.
kill -TERM "$(cat "/proc/$program/task/$program/children")"
wait_exit "$program" 60
code=$?
[ "$code" -eq 0 ] || fail "exit code $code after SIGTERM"
grep -E 'USBDEVFS_(SETCONFIGURATION|CLAIMINTERFACE|REAPURBNDELAY|RELEASEINTERFACE)' trace-with-rule |
  grep -v 'EAGAIN' | sed -E 's/^[0-9]+ +[0-9:.]+ +//' | sort | uniq -c | sed 's/^ */  /'
for request in 'openat\(.*"/dev/bus/usb/[0-9]+/[0-9]+", O_RDWR.* = [0-9]+$' \
               'USBDEVFS_SETCONFIGURATION, .*\) = 0' 'USBDEVFS_CLAIMINTERFACE, .*\) = 0' \
               'USBDEVFS_REAPURBNDELAY, .*\) = 0' 'USBDEVFS_RELEASEINTERFACE, .*\) = 0'; do
  grep -qE "$request" trace-with-rule || fail "no system call like: $request"
done
has_driver "$interface" none || fail "after the exit, the interface is held by $(interface_driver "$interface")"
[ -s output ] && fail "the program printed: $(cat output)"
echo "exit code 0, interface released, nothing printed"

echo "== without the rule"
mv "$rule" /tmp/70-stylara.rules
udevadm control --reload
gadget_unplug
gadget_plug
wait_kernel "$kernel_wait" has_driver "$interface" usbhid ||
  fail "without the rule, $(basename "$interface") is held by $(interface_driver "$interface")"
echo "$(basename "$interface") after plug-in: driver usbhid"
code=0
strace -f -o trace-without-rule -e trace=ioctl timeout 60 stylara > output 2>&1 || code=$?
grep -E 'USBDEVFS_(SETCONFIGURATION|CLAIMINTERFACE)' trace-without-rule | sed 's/^[0-9]* */  /'
grep -qE 'USBDEVFS_(SETCONFIGURATION|CLAIMINTERFACE), .* = -1 EBUSY' trace-without-rule ||
  fail "no request refused with EBUSY"
[ "$code" -eq 1 ] || fail "exit code $code, expected 1"
[ -s output ] && fail "the program printed: $(cat output)"
has_driver "$interface" usbhid || fail "usbhid lost the interface"
echo "refused with EBUSY (-16 from libusb), exit code 1, nothing printed, usbhid keeps it"
