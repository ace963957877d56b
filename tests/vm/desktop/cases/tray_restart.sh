#!/bin/bash
# desktops: plasma
# The tray's host restarting under the running program. plasmashell (the panel, whose tray is
# the StatusNotifierHost) killed: the icon goes with the panel; started again: the icon is drawn
# again (the watcher still lists the item). kded5 (whose statusnotifierwatcher module is Plasma's
# StatusNotifierWatcher) killed and started again: a new watcher with an empty list, in which the
# program registers its item again on its own, and the icon is drawn again. Then the right click
# (and the menu's entry) still ends the program: exit code 0, the interface released.
set -u
. "$STYLARA_SOURCE/tests/vm/desktop/guest/desktop-lib.sh"
trap 'echo > "$gadget/UDC" 2>/dev/null' EXIT
tray_strip
wait_until 400 tray_panel_drawn || fail "the desktop drew no panel (screen.ppm)"
sleep 15
gadget_plug
start_program
tray_calls
wait_until 240 tray_registered || fail "the item is not registered with the watcher: $(cat items)"
wait_until 180 tray_icon_drawn || fail "no icon drawn in the panel (screen.ppm)"
echo "registered and drawn at $(cut -d' ' -f1-4 bar)"

# plasmashell killed and started again, as the session's user.
shell="$(user_process plasmashell)" || fail "no plasmashell runs"
kill "$shell"
wait_until 60 eval '! running '"$shell" || fail "plasmashell $shell did not end on SIGTERM"
wait_until 60 eval '! tray_icon_drawn' || fail "the icon is still drawn with plasmashell gone"
echo "plasmashell $shell ended: no icon on the screen"
running "$program" || fail "the program ended with plasmashell"
(as_user plasmashell) > plasmashell.log 2>&1 &
wait_until 400 tray_icon_drawn ||
  fail "no icon drawn after plasmashell's restart (screen.ppm; its log: plasmashell.log)"
cp screen.ppm after-plasmashell.ppm
tray_registered || fail "the item is no longer registered: $(cat items)"
echo "plasmashell started again: the icon drawn at $(cut -d' ' -f1-4 bar)"

# kded5 killed; started again unless something on the bus has started it meanwhile.
old="$(tray_watcher)" || fail "no StatusNotifierWatcher on the bus"
daemon="$(user_process kded5)" || fail "no kded5 runs"
kill "$daemon"
wait_until 60 eval '! running '"$daemon" || fail "kded5 $daemon did not end on SIGTERM"
wait_until 30 eval '[ "$(tray_watcher)" != "$old" ]' || fail "the watcher $old is still on the bus"
running "$program" || fail "the program ended with kded5"
tray_watcher > /dev/null || { (as_user kded5) > kded5.log 2>&1 & }
wait_until 120 eval 'new="$(tray_watcher)" && [ "$new" != "$old" ]' ||
  fail "no new StatusNotifierWatcher after kded5's restart (its log: kded5.log)"
echo "kded5 $daemon ended and started again: the watcher $old is now $new"
wait_until 120 tray_registered || fail "the item is not registered with the new watcher: $(cat items)"
echo "registered with the new watcher: $(cat items)"
wait_until 240 tray_icon_drawn || fail "no icon drawn after kded5's restart (screen.ppm)"
cp screen.ppm after-kded5.ppm
echo "drawn again at $(cut -d' ' -f1-4 bar)"

# The menu still ends it (the new plasmashell's, over the new watcher).
tray_icon_place
sleep 5
tray_right_click_exits
