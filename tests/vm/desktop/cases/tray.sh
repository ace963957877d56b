#!/bin/bash
# desktops: sway gnome plasma
# The installed program's icon in the desktop's own tray: registered with the desktop's
# StatusNotifierWatcher and drawn in the panel (found in QEMU's screendump by the icon's blue
# title bar; the part of the picture around it is kept as icon.ppm, the whole as screen.ppm). A
# left click on it made with the program's own pointer (reports written to the gadget) does not
# end the program; a right click does: at once where the host calls ContextMenu, or through the
# menu where the host opens it (the click then goes to the menu's entry). Exit code 0 and the
# interface released.
set -u
. "$STYLARA_SOURCE/tests/vm/desktop/guest/desktop-lib.sh"
trap 'echo > "$gadget/UDC" 2>/dev/null' EXIT
tray_strip

# The panel first: the desktop draws it a while after its compositor is up (minutes for Plasma
# under TCG); the case starts the program once it is there, as a user does.
wait_until 400 tray_panel_drawn || fail "the desktop drew no panel (screen.ppm)"
echo "the panel is drawn"
sleep 15

gadget_plug
start_program
tray_calls
wait_until 240 tray_registered || fail "the item is not registered with the watcher: $(cat items)"
echo "registered with the host: $(cat items)"

# The icon in the panel: the host may draw it a while after it accepted the item.
wait_until 180 tray_icon_drawn || fail "no icon drawn in the panel (screen.ppm, region $x0,$y0-$x1,$y1)"
tray_icon_place
echo "the icon's title bar at $bx0,$by0-$bx1,$by1 on the ${width}x$height screen"
# The icon with a margin, for a look and the README.
clamp() { # VALUE LIMIT: VALUE within 0..LIMIT
  if [ "$1" -lt 0 ]; then echo 0; elif [ "$1" -gt "$2" ]; then echo "$2"; else echo "$1"; fi
}
cropX="$(clamp $((bx0 - side)) $((width - side * 3)))"
cropY="$(clamp $((by0 - side)) $((height - side * 3)))"
"$desktop_helpers/vm_screen" crop screen.ppm "$cropX" "$cropY" $((side * 3)) $((side * 3)) icon.ppm ||
  fail "could not crop the icon"

# A left click alone does not end it.
screendump before-click.ppm
click_at "$cx" "$cy" 1 "$width" "$height"
sleep 5
running "$program" || fail "the left click ended the program"
echo "left click on the icon at $cx,$cy: still running"
# Whatever the left click opened (GNOME opens the menu) goes with a click elsewhere.
click_at $((width / 2)) $((height / 2)) 1 "$width" "$height"
sleep 3
running "$program" || fail "a left click beside the icon ended the program"

tray_right_click_exits
