#!/bin/bash
# desktops: sway gnome plasma
# Two monitors (boot.sh: two virtio-gpu displays of different sizes). GNOME and Plasma: the
# primary moved (with the desktop's own tools, guest/outputs.py) to the monitor away from the
# layout's origin; a fullscreen client of ours on each monitor (wl_pointer_logger --output) sees
# the tablet's centre and four corners land on the primary's pixels and nothing on the other;
# the primary moved back at run time: the next reports land on the other monitor; moved again:
# the tray icon, found in that monitor's screendump, is reached with the tablet and its Exit ends
# the program. sway names no primary: the output at the origin takes the reports.
# The lines of <desktop>_two_monitors/table.txt: phase, device, expected (output and pixel), seen.
set -u
. "$STYLARA_SOURCE/tests/vm/desktop/guest/desktop-lib.sh"
trap 'echo > "$gadget/UDC" 2>/dev/null' EXIT
outputs() { (as_user python3 "$STYLARA_SOURCE/tests/vm/desktop/guest/outputs.py" "$desktop" "$@"); }
# (What an eval under wait_until reads are the caller's locals: wait_until has arguments of its
# own.)
move_primary() { # NAME: the primary moved there, and the desktop says so
  local wanted="$1"
  outputs primary "$1" || fail "could not make $1 the primary"
  wait_until 30 eval 'outputs list | grep -q "^$wanted .* 1\$"' ||
    fail "the desktop does not name $1 its primary: $(outputs list | tr '\n' ';')"
  echo "primary now $1: $(outputs list | tr '\n' ';')"
}

# Plasma's panel and watcher as a session has them: the tray_restart case before this one
# started them again itself, and they ended with it.
if [ "$desktop" = plasma ]; then
  for process in kded5 plasmashell; do
    user_process "$process" > /dev/null || { (as_user "$process") > "$process.log" 2>&1 & }
  done
fi
# The tray waits for the panel; so does the rest, so that nothing of the shell's start moves
# things meanwhile.
[ "$desktop" = sway ] || { tray_strip; wait_until 400 tray_panel_drawn || true; sleep 10; }
[ "$desktop" = sway ] && limit=5 || limit=120
wait_until "$limit" eval '[ "$(outputs list | wc -l)" -ge 2 ]' || {
  # sway runs on the first card alone (guest/session.sh): one output, the origin rule's
  # own case, which its pointer case shows.
  [ "$desktop" = sway ] && { echo "sway shows one monitor: $(outputs list)"; exit 77; }
  fail "fewer than two monitors: $(outputs list | tr '\n' ';')"
}
outputs list | tee monitors.txt
# The next cases find the primary where it was: put back at the end, whatever the end.
first="$(awk '$4 == 1 { print $1; exit }' monitors.txt)"
[ "$desktop" = sway ] || [ -z "$first" ] ||
  trap 'echo > "$gadget/UDC" 2>/dev/null; outputs primary "$first" || true' EXIT
origin="$(awk '$2 == 0 && $3 == 0 { print $1; exit }' monitors.txt)"
away="$(awk '!($2 == 0 && $3 == 0) { print $1; exit }' monitors.txt)"
[ -n "$origin" ] && [ -n "$away" ] || fail "no monitor at the origin and one away from it"
echo "at the origin: $origin; away from it: $away"
if [ "$desktop" = sway ]; then target=$origin; else target=$away; move_primary "$away"; fi
# The top-left corner opens GNOME's and Plasma's overview (hot corner, screen edge), which would
# cover the clients: off, as a user who wants the corner for the pointer sets it.
case "$desktop" in
  gnome) (as_user gsettings set org.gnome.desktop.interface enable-hot-corners false) ;;
  plasma)
    printf '[Effect-overview]\nBorderActivate=9\n[Effect-windowview]\nBorderActivate=9\n' \
      >> /home/tester/.config/kwinrc
    (as_user busctl --user call org.kde.KWin /KWin org.kde.KWin reconfigure) || true ;;
esac

# One client on each monitor; each sees the pointer only on its own. Started again after each
# move: mutter makes its monitors anew for a new configuration, and a window fullscreen on one
# of them may then be put elsewhere.
stop_clients() {
  local name
  for name in "$origin" "$away"; do
    [ -f "client-$name.pid" ] && kill "$(cat "client-$name.pid")" 2>/dev/null
    rm -f "client-$name.pid"
  done
}
start_clients() {
  local name
  stop_clients
  for name in "$origin" "$away"; do
    (as_user "$helpers/wl_pointer_logger" --pixels --seconds 0 --output "$name") \
      > "seen-$name" 2> "client-$name.err" &
    echo $! > "client-$name.pid"
    wait_until 120 grep -q '^size ' "seen-$name" ||
      fail "no fullscreen window on $name: $(cat "client-$name.err")"
    echo "client on $name: $(grep -m1 '^size ' "seen-$name")"
  done
}
start_clients
gadget_plug
start_program

# pixel_on NAME X Y: the line a client on NAME prints for device units X, Y on that monitor.
pixel_on() {
  local w h
  read -r _ w h < <(grep '^size ' "seen-$1" | tail -n 1)
  echo "at $(pixel_of "$2" "$w" 10000),$(pixel_of "$3" "$h" 6000)"
}
# lands_on NAME X Y: a report at X, Y (and a step beside it first, so that the kernel sends
# both axes) until the client on NAME sees its pixel (a line from now on), up to 40 tries.
lands_on() {
  local try from on="$1" line
  from=$(( $(wc -l < "seen-$1") + 1 ))
  line="$(pixel_on "$1" "$2" "$3")"
  for try in $(seq 1 40); do
    { gadget_report 0 $(( $2 > 100 ? $2 - 100 : $2 + 100 )) $(( $3 > 100 ? $3 - 100 : $3 + 100 )) 0
      gadget_report 300 "$2" "$3" 0; } > nudge.script
    "$helpers/vm_gadget_writer" nudge.script || fail "the program did not read the report"
    wait_until 3 eval 'tail -n +$from "seen-$on" | grep -qx "$line"' && return 0
  done
  return 1
}
# table PHASE NAME: the centre and the four corners, each seen on NAME's client and the other
# client seeing nothing meanwhile.
table() {
  local entry x y other expected seen on="$2"
  other=$origin; [ "$2" = "$origin" ] && other=$away
  lands_on "$2" 5000 3000 || fail "$1: the reports do not reach $2 (table.txt)"
  for entry in 5000,3000 10000,0 10000,6000 0,6000 0,0; do
    IFS=, read -r x y <<< "$entry"
    expected="$(pixel_on "$2" "$x" "$y")"
    local before_other before
    before_other="$(wc -l < "seen-$other")" before="$(wc -l < "seen-$2")"
    { gadget_report 0 $(( x > 100 ? x - 100 : x + 100 )) $(( y > 100 ? y - 100 : y + 100 )) 0
      gadget_report 300 "$x" "$y" 0; } > report.script
    "$helpers/vm_gadget_writer" report.script || fail "the program did not read the report"
    wait_until 60 eval 'tail -n +$((before + 1)) "seen-$on" | grep -qx "$expected"' || true
    seen="$(tail -n +$((before + 1)) "seen-$2" | tail -n 1)"
    printf '%-8s %-12s %-10s %-12s %-12s %s\n' "$1" "$entry" "$2" "${expected#at }" \
      "${seen#at }" "$(tail -n +$((before_other + 1)) "seen-$other" | grep -c '^at ') on $other" |
      tee -a table.txt
    [ "$seen" = "$expected" ] || fail "$1: $entry seen at '$seen' on $2, not $expected"
    tail -n +$((before_other + 1)) "seen-$other" | grep -q '^at ' &&
      fail "$1: $entry reached $other too"
  done
}
printf '%-8s %-12s %-10s %-12s %-12s %s\n' phase device output expected seen other | tee table.txt
table moved "$target"
[ "$desktop" = sway ] && { kill "$program"; wait "$program"; exit 0; }

move_primary "$origin"
start_clients
table back "$origin"
move_primary "$away"
start_clients
table again "$away"

# The tray on the primary, in that monitor's own screendump (QEMU's device of that display:
# the first virtio-gpu for the first DRM card's output).
stop_clients
connector="$(basename "$(ls -d /sys/class/drm/card*-"$away" | head -n 1)")" # card1-Virtual-2
card="${connector%%-*}"
screen_device="gpu${card#card}"
echo "the tray on $away, QEMU's $screen_device"
tray_strip
tray_calls
wait_until 240 tray_registered || fail "the item is not registered with the watcher: $(cat items)"
wait_until 180 tray_icon_drawn || fail "no icon drawn on $away's panel (screen.ppm, $x0,$y0-$x1,$y1)"
tray_icon_place
echo "the icon's title bar at $bx0,$by0-$bx1,$by1 on the ${width}x$height screen of $away"
screendump before-click.ppm
tray_right_click_exits
