#!/bin/bash
# A real unplug of the default tablet: the gadget is unbound from its controller while the
# installed program reads it. The reads then fail (ENODEV, seen in its system calls), the program
# keeps running, and the right click on its tray icon still ends it with exit code 0.
set -u
. "$STYLARA_SOURCE/tests/vm/guest/lib.sh"
on_desktop 1000 600 "$0" "$@"
trap 'echo > "$gadget/UDC" 2>/dev/null' EXIT

gadget_plug
observe 1
start_reader stylara
{ report_line 0 250 200 0; echo "at 300 unplug"; } > unplug.script
"$helpers/vm_gadget_writer" --twice --udc "$gadget/UDC" unplug.script || fail "the report was not read"
wait_exit "$observer" 120
[ "$(cat seen)" = "at 250,200" ] || fail "before the unplug the pointer went to: $(cat seen)"
wait_kernel "$kernel_wait" device_gone 172f 0032 || fail "the gadget is still plugged in"
echo "pointer at 250,200, then the gadget was unplugged"
survives_unplug
