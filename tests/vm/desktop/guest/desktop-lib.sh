# Shell functions for the desktop guest's cases (tests/vm/desktop/cases/*.sh), on top of the
# busybox guest's tests/vm/guest/lib.sh (the gadget, QMP, waits): source this first.
#     . "$STYLARA_SOURCE/tests/vm/desktop/guest/desktop-lib.sh"
# The runner gives each case STYLARA_VM_DESKTOP_NAME (gnome, plasma, sway) and STYLARA_VM_SESSION
# (the session's environment file, written by session.sh).
. "$STYLARA_SOURCE/tests/vm/guest/lib.sh"
desktop_helpers="$STYLARA_BUILD/tests/vm/desktop"
desktop="$STYLARA_VM_DESKTOP_NAME"

# as_user COMMAND...: runs COMMAND as the session's user with the session's environment (its
# Wayland display and session bus), in place of this process (exec'd, so a background job's $!
# is the command itself).
as_user() {
  local environment=()
  mapfile -t environment < "$STYLARA_VM_SESSION"
  exec setpriv --reuid=tester --regid=tester --init-groups env -i "${environment[@]}" "$@"
}

# screendump FILE: QEMU's picture of the guest's display (PPM), written by QEMU on the host into
# the results share, whose host path boot.sh leaves in <results>/host-path. The first display
# (gpu0), or the QEMU device named in $screen_device (gpu1: the second card's).
screendump() {
  qmp_open
  local target="$PWD/$1" device=""
  local host="$(cat "$STYLARA_RESULTS/host-path")${target#$STYLARA_RESULTS}"
  [ -z "${screen_device:-}" ] || device=",\"device\":\"$screen_device\""
  rm -f "$target"
  qmp "{\"execute\":\"screendump\",\"arguments\":{\"filename\":\"$host\"$device}}" || return 1
  wait_until 30 test -s "$target"
}

# Device units of the default tablet (X 0..10000, Y 0..6000) that the program maps onto pixel
# (X, Y) of a W x H screen: the smallest value v with v * W / 10000 >= X.
device_x() { echo $(( ($1 * 10000 + $2 - 1) / $2 )); } # X W
device_y() { echo $(( ($1 * 6000 + $2 - 1) / $2 )); }  # Y H
# The pixel the program maps device units onto, the last one at the far edge.
pixel_of() { # VALUE SIZE MAXIMUM
  local p=$(( $1 * $2 / $3 ))
  [ "$p" -lt "$2" ] || p=$(( $2 - 1 ))
  echo "$p"
}

# gadget_report MS X Y BUTTONS: a script line for vm_gadget_writer in device units.
gadget_report() {
  printf 'at %d report 10 %02X %02X %02X %02X %02X 00 00\n' "$1" "$4" $(($2 & 255)) $(($2 >> 8)) \
    $(($3 & 255)) $(($3 >> 8))
}
# click_at X Y BUTTON W H: the program's pointer to pixel (X, Y) of the W x H screen, then a
# press and release of BUTTON (1 left, 2 right, 4 middle: the report's bits), through the gadget.
click_at() {
  local x y
  x="$(device_x "$1" "$4")" y="$(device_y "$2" "$5")"
  { gadget_report 0 "$x" "$y" 0; gadget_report 1000 "$x" "$y" "$3"; gadget_report 1300 "$x" "$y" 0; } \
    > click.script
  "$helpers/vm_gadget_writer" --twice click.script || fail "the program did not read the click's reports"
}
# start_program: the installed program as the session's user (output to ./output); sets
# $program and waits until it has claimed the gadget's interface.
start_program() {
  (as_user stylara) > output 2>&1 &
  program=$!
  wait_kernel "$kernel_wait" has_driver "$interface" usbfs || {
    echo "the program's output: $(cat output)"
    running "$program" || echo "the program has ended"
    loginctl list-sessions --no-legend
    getfacl -p /dev/uinput "/dev/bus/usb/$(printf %03d "$(cat "$interface/../busnum")")/$(printf %03d "$(cat "$interface/../devnum")")" 2>&1
    fail "the program did not claim $(basename "$interface") (driver $(interface_driver "$interface"))"
  }
}

# The tray cases' view of the panel. tray_strip takes a screendump (screen.ppm) and sets $width
# and $height (the screen's) and $x0 $y0 $x1 $y1, the strip of the screen where the desktop's
# panel and its tray are.
tray_strip() {
  local strip
  case "$desktop" in
    gnome | sway) strip="0 0 4096 48" ;; # the top bar; swaybar at the top (guest/sway.config)
    plasma) strip="0 -64 4096 0" ;; # the panel at the bottom (from the screen's foot)
    *) fail "no tray on $desktop" ;;
  esac
  screendump screen.ppm || fail "no screendump"
  read -r _ width height _ < <(head -c 20 screen.ppm | tr "\n" " ")
  read -r x0 y0 x1 y1 <<< "$strip"
  [ "$y0" -ge 0 ] || { y0=$((height + y0)); y1=$height; }
  [ "$x1" -le "$width" ] || x1=$width
}
# tray_panel_drawn: less than half of the strip black (GNOME's top bar and swaybar are black: up
# once started).
tray_panel_drawn() {
  local black=0
  [ "$desktop" = plasma ] || return 0
  screendump screen.ppm || return 1
  read -r _ _ _ _ black < <("$desktop_helpers/vm_screen" find screen.ppm "$x0" "$y0" "$x1" "$y1" 000000 8 ||
                            echo 0 0 0 0 0)
  [ "$black" -lt $(( (x1 - x0) * (y1 - y0) / 2 )) ]
}
# tray_calls: what the host asks of the item (its calls to the item's and the menu's methods),
# logged to ./host-calls from now on.
tray_calls() {
  (as_user dbus-monitor --session "type='method_call',interface='org.kde.StatusNotifierItem'" \
     "type='method_call',interface='com.canonical.dbusmenu'") >> host-calls 2>&1 &
}
tray_calls_seen() { grep -oE 'member=[A-Za-z]+' host-calls | sort | uniq -c | sed 's/^ */  /'; }
# tray_watcher: the unique bus name that owns org.kde.StatusNotifierWatcher now (false: none).
tray_watcher() {
  (as_user gdbus call --session --dest org.freedesktop.DBus --object-path / --method \
     org.freedesktop.DBus.GetNameOwner org.kde.StatusNotifierWatcher) 2>/dev/null | grep -oE ':[0-9.]+'
}
# tray_registered: the program ($program) is in the watcher's RegisteredStatusNotifierItems
# (the list in ./items). Entries are "<bus name>[/<path>]" (KDE) or "<bus name>@<path>" (GNOME),
# the bus name unique or well-known: one of the program's.
tray_registered() {
  (as_user gdbus call --session --dest org.kde.StatusNotifierWatcher \
     --object-path /StatusNotifierWatcher --method org.freedesktop.DBus.Properties.Get \
     org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems) > items 2>&1
  local entry name
  for entry in $(grep -oE "'[^']+'" items | tr -d "'"); do
    name="${entry%%/*}"
    (as_user gdbus call --session --dest org.freedesktop.DBus --object-path / --method \
       org.freedesktop.DBus.GetConnectionUnixProcessID "${name%%@*}") 2>/dev/null |
      grep -qE "\(uint32 $program,\)" && return 0
  done
  return 1
}
# tray_icon_drawn: the icon in the strip of a new screendump, found by its blue title bar
# (platform/wayland/tray_pixmaps.cpp), at least 16 pixels of it; its box "X0 Y0 X1 Y1 COUNT" in
# ./bar. The colour within 12 a channel: the coloured fringes of a panel's text drawn with
# subpixel antialiasing (Plasma's clock) come within 24 of it.
tray_icon_drawn() {
  local count
  screendump screen.ppm &&
    "$desktop_helpers/vm_screen" find screen.ppm "$x0" "$y0" "$x1" "$y1" 2050B0 12 > bar &&
    read -r _ _ _ _ count < bar && [ "$count" -ge 16 ]
}
# tray_icon_place: from ./bar and ./screen.ppm, the icon's middle ($cx, $cy; the icon is about
# as high as its bar is wide), its side ($side) and the panel's edge toward the screen's middle
# ($edge: the first row below GNOME's top bar; the top row of Plasma's panel, found by its
# colour, Breeze's light grey, in the strip).
tray_icon_place() {
  read -r bx0 by0 bx1 by1 _ < bar
  side=$(( bx1 - bx0 + 1 ))
  cx=$(( (bx0 + bx1) / 2 )) cy=$(( by1 + side / 3 ))
  edge=$y1
  [ "$y0" -eq 0 ] && return 0
  edge=$y0
  read -r _ edge _ < <("$desktop_helpers/vm_screen" find screen.ppm "$x0" "$y0" "$x1" "$y1" D0D4D6 16 ||
                       echo 0 "$y0")
}

# tray_menu_shown BASELINE: the menu open, as what changed against the picture BASELINE beside
# the panel (from $edge on: its clock and pressed icon change too) and near the icon (anything a
# shell shows elsewhere meanwhile is left out), the same in two screendumps in a row (a menu
# fades in); its box "X0 Y0 X1 Y1 COUNT" in ./menu.
tray_menu_shown() {
  local left=$((cx - 250)) right=$((cx + 250)) region
  if [ "$y0" -eq 0 ]; then
    region="$left $edge $right $((edge + 250))"
  else
    region="$left $((edge - 300)) $right $edge"
  fi
  screendump menu.ppm &&
    "$desktop_helpers/vm_screen" diff "$1" menu.ppm $region > menu.new || return 1
  cmp -s menu.new menu && return 0
  mv menu.new menu
  return 1
}
# tray_right_click: a right click on the icon at ($cx, $cy). swaybar calls ContextMenu on the
# button's press, and the program may end before it reads the release (which would then wait in
# the gadget unread): there the press first, the release only while the program still runs.
tray_right_click() {
  if [ "$desktop" != sway ]; then
    click_at "$cx" "$cy" 2 "$width" "$height"
    return
  fi
  local dx dy
  dx="$(device_x "$cx" "$width")" dy="$(device_y "$cy" "$height")"
  { gadget_report 0 "$dx" "$dy" 0; gadget_report 1000 "$dx" "$dy" 2; } > click.script
  "$helpers/vm_gadget_writer" --twice click.script || fail "the program did not read the right press"
  wait_until 8 eval '! running '"$program" || {
    gadget_report 0 "$dx" "$dy" 0 > click.script
    "$helpers/vm_gadget_writer" --twice click.script || fail "the program did not read the right release"
  }
}
# tray_right_click_ends: a right click on the icon at ($cx, $cy) ends the program ($program),
# at once where the host calls ContextMenu, or through the menu the host opens: its entry is
# clicked then. A shell under load may close the menu without the entry's click: then whatever
# is still open goes with a click elsewhere and both clicks are made again, three times at most.
# The menu is found against a picture from just before the right click (GNOME: from before any
# click, ./before-click.ppm, as GNOME's menu closed a moment ago may still be on the screen under
# TCG). False when the program still runs after the last try.
tray_right_click_ends() {
  local attempt baseline=before-click.ppm
  for attempt in 1 2 3; do
    if [ "$desktop" != gnome ]; then
      baseline=before-right.ppm
      screendump "$baseline" || fail "no screendump"
    fi
    tray_right_click
    if wait_until 8 eval '! running '"$program"; then
      echo "right click on the icon: the program ended"
      return 0
    fi
    rm -f menu
    if ! wait_until 120 tray_menu_shown "$baseline"; then
      cp menu.ppm "no-menu-$attempt.ppm" 2>/dev/null
      echo "try $attempt: the right click neither ended the program nor opened a menu" \
        "(no-menu-$attempt.ppm); the host's calls so far:"
      tray_calls_seen
    else
      read -r mx0 my0 mx1 my1 _ < menu
      cp menu.ppm "menu-$attempt.ppm"
      echo "try $attempt: a menu at $mx0,$my0-$mx1,$my1 (menu-$attempt.ppm); clicking its entry"
      click_at $(( (mx0 + mx1) / 2 )) $(( (my0 + my1) / 2 )) 1 "$width" "$height"
      wait_until 20 eval '! running '"$program" && return 0
      echo "try $attempt: the program runs on after the click on the entry" \
        "($(grep -c '"clicked"' host-calls) clicked events so far)"
    fi
    click_at $((width / 2)) $((height / 2)) 1 "$width" "$height"
    sleep 3
  done
  return 1
}
# tray_right_click_exits: the right click on the icon (and the menu's entry, where the host opens
# a menu) ends the program with exit code 0, printing nothing, and the interface is released;
# the host's calls to the item are printed for the log. Fails the case otherwise.
tray_right_click_exits() {
  local code=0
  tray_right_click_ends || fail "the right click and the menu's entry did not end the program"
  wait_exit "$program" 60 || code=$?
  echo "the host's calls to the item:"
  tray_calls_seen
  [ "$code" -eq 0 ] || fail "exit code $code after the right click"
  [ -s output ] && fail "the program printed: $(cat output)"
  wait_kernel "$kernel_wait" has_driver "$interface" none ||
    fail "after the exit, the interface is held by $(interface_driver "$interface")"
  echo "the program ended with exit code 0, printing nothing; interface released"
}
# user_process NAME: the process id of the session user's program NAME (false: none).
user_process() { pgrep -u tester -x "$1" | head -n 1 | grep .; }
