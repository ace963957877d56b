#!/bin/bash
# desktops: sway gnome plasma
# The installed program drives the desktop's pointer from the default tablet (the gadget): a
# fullscreen Wayland client of our own (wl_pointer_logger --pixels) sees the compositor put the
# pointer on the exact pixel for each report of the table, and the three buttons press and
# release in order.
# The pixels expected are computed from the window's size as the program maps them (X = x * W /
# 10000, Y = y * H / 6000, the far edge on the last pixel); table.txt lists expected and seen.
set -u
. "$STYLARA_SOURCE/tests/vm/desktop/guest/desktop-lib.sh"
trap 'echo > "$gadget/UDC" 2>/dev/null' EXIT

# Device units of the table; each differs from the one before in both axes, so that the kernel,
# which drops an absolute value equal to the last, sends both.
table=(5000,3000 10000,0 1000,5000 2500,1500 7777,4321 0,6000 9999,1 3000,2000)

gadget_plug
(as_user "$helpers/wl_pointer_logger" --pixels --seconds 0) > seen 2> client.err &
client=$!
wait_until 120 grep -q '^size ' seen || fail "the client's window did not become fullscreen: $(cat client.err)"
read -r _ width height < <(grep -m1 '^size ' seen)
echo "the client's window: ${width}x$height"
start_program
# The window must have the pointer first (a shell may still show its overview, or take a while
# to take the program's new input device): small moves through the program until the client
# sees the pointer enter.
pointed() { grep -q '^at ' seen; }
nudges=0
until pointed; do
  [ "$nudges" -lt 40 ] || fail "the client's window never got the pointer"
  gadget_report 0 $((4000 + nudges % 2 * 100)) $((2000 + nudges % 2 * 100)) 0 > nudge.script
  "$helpers/vm_gadget_writer" nudge.script || fail "the program did not read the report"
  nudges=$((nudges + 1))
  wait_until 5 pointed || true
done
sleep 1
before="$(wc -l < seen)"

at=0 expected=""
for entry in "${table[@]}"; do
  IFS=, read -r x y <<< "$entry"
  gadget_report "$at" "$x" "$y" 0
  expected+="at $(pixel_of "$x" "$width" 10000),$(pixel_of "$y" "$height" 6000)"$'\n'
  at=$((at + 500))
done > path.script
# The buttons at the last place: left, middle, right (the report's bits 0, 2, 1).
for bits in 1 0 4 0 2 0; do
  gadget_report "$at" "$x" "$y" "$bits"
  at=$((at + 500))
done >> path.script
expected+=$'press 1\nrelease 1\npress 2\nrelease 2\npress 3\nrelease 3'
"$helpers/vm_gadget_writer" --twice path.script || fail "the program did not read every report"
wait_until 60 eval '[ "$(grep -c "^release 3" seen)" -ge 1 ]' || true
sleep 1
# A report on the pixel already under the pointer may move it within that pixel (the program
# makes every placement arrive) or not at all (the kernel drops an equal value): either way the
# pointer stays there, so a motion to the pixel of the one before is left out.
tail -n +$((before + 1)) seen | awk '/^at / { if ($0 == last) next; last = $0 } { print }' > after

{
  printf '%-12s %-12s %-12s\n' device expected seen
  i=0
  for entry in "${table[@]}"; do
    i=$((i + 1))
    printf '%-12s %-12s %-12s\n' "$entry" "$(sed -n "${i}p" <<< "$expected" | cut -c4-)" \
      "$(sed -n "${i}p" after | sed 's/^at //')"
  done
} | tee table.txt
if [ "$(cat after)" != "$expected" ]; then
  screendump screen.ppm
  diff <(echo "$expected") after
  fail "the client saw something else (above: expected, seen)"
fi
echo "buttons, in order:"
tail -n 6 after | sed 's/^/  /'
running "$program" || fail "the program ended"
kill "$client" "$program" 2>/dev/null
wait "$program"
wait_kernel "$kernel_wait" has_driver "$interface" none || fail "the interface is still held"
