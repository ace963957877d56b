#!/bin/bash
# The installed program drives the X pointer from the default tablet (the gadget, freed by the
# installed rule) on Xvfb with tint2: reports written to the gadget at known positions put the
# pointer on the expected pixels, seen by a second X client, and the buttons press and release
# in order; a right click on the docked tray icon then ends the program with exit code 0, and
# the interface is released. The path and what must be seen are those of the end-to-end test.
set -u
. "$STYLARA_SOURCE/tests/vm/guest/lib.sh"
on_desktop 1000 600 "$0" "$@"
trap 'echo > "$gadget/UDC" 2>/dev/null' EXIT

# Pixel X, Y and buttons (bit 0 left, 1 right, 2 middle) of one report every 300 ms.
path=(100,100,0 100,100,1 300,100,1 300,300,1 100,300,1 100,100,1 100,100,0 500,250,4 500,250,0
      500,250,2 500,250,0)
expected='at 100,100
press 1
at 300,100
at 300,300
at 100,300
at 100,100
release 1
at 500,250
press 2
release 2
press 3
release 3'

at=0
for step in "${path[@]}"; do
  IFS=, read -r x y buttons <<< "$step"
  report_line "$at" "$x" "$y" "$buttons"
  at=$((at + 300))
done > path.script

gadget_plug
observe 12
start_reader stylara
"$helpers/vm_gadget_writer" --twice path.script || fail "the program did not read every report"
wait_exit "$observer" 180
if [ "$(cat seen)" != "$expected" ]; then
  diff <(echo "$expected") seen
  fail "the second client saw something else"
fi
echo "seen by a second X client, in order:"
sed 's/^/  /' seen

ends_by_tray_click
has_driver "$interface" none || fail "after the exit, the interface is held by $(interface_driver "$interface")"
xdotool search --onlyvisible --name '^Stylara \(RM=exit\)$' >/dev/null && fail "the icon is still there"
echo "interface released, icon gone"
