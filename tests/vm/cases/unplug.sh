#!/bin/bash
# A real unplug of the default tablet: the gadget is unbound from its controller while the
# installed program reads it. The reads then fail (ENODEV, seen in its system calls), the program
# keeps running, and the right click on its tray icon still ends it with exit code 0.
set -u
. "$STYLARA_SOURCE/tests/vm/guest/lib.sh"
on_desktop 1000 600 "$0" "$@"
trap 'echo > "$gadget/UDC" 2>/dev/null' EXIT

gadget_plug
"$helpers/vm_observer" --count 1 --seconds 120 --ready observer.ready > seen &
observer=$!
wait_until 30 test -f observer.ready || fail "the observer did not start"
stylara > output 2>&1 &
program=$!
wait_until 120 has_driver "$interface" usbfs ||
  fail "the program did not claim the interface ($(interface_driver "$interface"))"
{ report_line 0 250 200 0; echo "at 300 unplug"; } > unplug.script
"$helpers/vm_gadget_writer" --udc "$gadget/UDC" unplug.script || fail "the report was not read"
wait_exit "$observer" 120
[ "$(cat seen)" = "at 250,200" ] || fail "before the unplug the pointer went to: $(cat seen)"
wait_until 60 device_gone 172f 0032 || fail "the gadget is still plugged in"
echo "pointer at 250,200, then the gadget was unplugged"

failing_reads "$program" 3 > failures || fail "no read failed with ENODEV after the unplug"
echo "after the unplug, the program's requests fail (3 s watched):"
cat failures
running "$program" || fail "the program ended after the unplug"
echo "the program keeps running"

click_tray_icon || fail "the tray icon is not shown"
wait_exit "$program" 60
code=$?
[ "$code" -eq 0 ] || fail "exit code $code after the right click on the tray icon"
[ -s output ] && fail "the program printed: $(cat output)"
echo "right click on the tray icon: exit code 0"
