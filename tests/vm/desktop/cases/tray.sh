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
case "$desktop" in
  gnome) strip="0 0 4096 48" ;;  # the top bar
  sway) strip="0 0 4096 48" ;;   # swaybar at the top (guest/sway.config)
  plasma) strip="0 -64 4096 0" ;; # the panel at the bottom (from the screen's foot)
  *) fail "no tray on $desktop" ;;
esac
title_bar=2050B0 # the icon's title bar (platform/wayland/tray_pixmaps.cpp)

# The panel first: the desktop draws it a while after its compositor is up (minutes for Plasma
# under TCG); the case starts the program once it is there, as a user does.
screendump screen.ppm || fail "no screendump"
read -r _ width height _ < <(head -c 20 screen.ppm | tr "\n" " ")
read -r x0 y0 x1 y1 <<< "$strip"
[ "$y0" -ge 0 ] || { y0=$((height + y0)); y1=$height; }
[ "$x1" -le "$width" ] || x1=$width
panel_drawn() { # less than half of the strip black (GNOME's top bar and swaybar are black)
  local black=0
  [ "$desktop" = plasma ] || return 0
  screendump screen.ppm || return 1
  read -r _ _ _ _ black < <("$desktop_helpers/vm_screen" find screen.ppm "$x0" "$y0" "$x1" "$y1" 000000 8 ||
                            echo 0 0 0 0 0)
  [ "$black" -lt $(( (x1 - x0) * (y1 - y0) / 2 )) ]
}
wait_until 400 panel_drawn || fail "the desktop drew no panel (screen.ppm)"
echo "the panel is drawn"
sleep 15

gadget_plug
start_program
# What the host asks of the item, for the log: its calls to the item's methods.
(as_user dbus-monitor --session "type='method_call',interface='org.kde.StatusNotifierItem'" \
   "type='method_call',interface='com.canonical.dbusmenu'") > host-calls 2>&1 &
# The bus name of a watcher's entry: "<name>", "<name>/<path>" (KDE) or "<name>@<path>" (GNOME).
name_of() {
  local name="${1%%/*}"
  echo "${name%%@*}"
}
registered() {
  (as_user gdbus call --session --dest org.kde.StatusNotifierWatcher \
     --object-path /StatusNotifierWatcher --method org.freedesktop.DBus.Properties.Get \
     org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems) > items 2>&1
  # Entries are "<bus name>[/<path>]", the bus name unique or well-known: one of the program's.
  local entry
  for entry in $(grep -oE "'[^']+'" items | tr -d "'"); do
    (as_user gdbus call --session --dest org.freedesktop.DBus --object-path / --method \
       org.freedesktop.DBus.GetConnectionUnixProcessID "$(name_of "$entry")") 2>/dev/null |
      grep -qE "\(uint32 $program,\)" && return 0
  done
  return 1
}
wait_until 240 registered || fail "the item is not registered with the watcher: $(cat items)"
echo "registered with the host: $(cat items)"

# The icon in the panel: the host may draw it a while after it accepted the item.
found() {
  screendump screen.ppm &&
    "$desktop_helpers/vm_screen" find screen.ppm "$x0" "$y0" "$x1" "$y1" "$title_bar" 24 > bar
}
wait_until 180 found || fail "no icon drawn in the panel (screen.ppm, region $x0,$y0-$x1,$y1)"
read -r bx0 by0 bx1 by1 count < bar
echo "the icon's title bar at $bx0,$by0-$bx1,$by1 ($count pixels) on the ${width}x$height screen"
# The icon is about as high as the bar is wide; keep it with a margin, for a look and the README.
side=$(( bx1 - bx0 + 1 ))
cx=$(( (bx0 + bx1) / 2 )) cy=$(( by1 + side / 3 ))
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

if [ "$desktop" = sway ]; then
  # swaybar calls ContextMenu on the button's press, and the program may end before it reads
  # the release (which would then wait in the gadget unread): the press first, the release only
  # while the program still runs.
  dx="$(device_x "$cx" "$width")" dy="$(device_y "$cy" "$height")"
  { gadget_report 0 "$dx" "$dy" 0; gadget_report 1000 "$dx" "$dy" 2; } > click.script
  "$helpers/vm_gadget_writer" click.script || fail "the program did not read the right press"
  wait_until 8 eval '! running '"$program" || {
    gadget_report 0 "$dx" "$dy" 0 > click.script
    "$helpers/vm_gadget_writer" click.script || fail "the program did not read the right release"
  }
else
  click_at "$cx" "$cy" 2 "$width" "$height"
fi
code=""
if wait_until 8 eval '! running '"$program"; then
  echo "right click on the icon: the program ended"
else
  screendump menu.ppm
  # The menu: what changed beside the panel (whose clock and pressed icon change too), near
  # the icon (a shell may show a notification elsewhere meanwhile), against the picture from
  # before any click (a menu closed a moment ago may still be on the screen: GNOME's, under TCG).
  left=$((cx - 250)) right=$((cx + 250))
  if [ "$y0" -eq 0 ]; then
    rest="$left $y1 $right $((y1 + 250))"
  else
    rest="$left $((y0 - 300)) $right $y0"
  fi
  "$desktop_helpers/vm_screen" diff before-click.ppm menu.ppm $rest > menu ||
    { grep -oE 'member=[A-Za-z]+' host-calls | sort | uniq -c
      fail "the right click neither ended the program nor opened a menu"; }
  read -r mx0 my0 mx1 my1 _ < menu
  echo "right click on the icon: a menu at $mx0,$my0-$mx1,$my1; clicking its entry"
  click_at $(( (mx0 + mx1) / 2 )) $(( (my0 + my1) / 2 )) 1 "$width" "$height"
fi
wait_exit "$program" 60 || code=$?
echo "the host's calls to the item:"
grep -oE 'member=[A-Za-z]+' host-calls | sort | uniq -c | sed 's/^ */  /'
[ "${code:-0}" -eq 0 ] || fail "exit code $code after the right click"
[ -s output ] && fail "the program printed: $(cat output)"
echo "the program ended with exit code 0, printing nothing"
wait_until 30 has_driver "$interface" none ||
  fail "after the exit, the interface is held by $(interface_driver "$interface")"
echo "interface released"
