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
# the results share, whose host path boot.sh leaves in <results>/host-path.
screendump() {
  qmp_open
  local target="$PWD/$1"
  local host="$(cat "$STYLARA_RESULTS/host-path")${target#$STYLARA_RESULTS}"
  rm -f "$target"
  qmp "{\"execute\":\"screendump\",\"arguments\":{\"filename\":\"$host\"}}" || return 1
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
  "$helpers/vm_gadget_writer" click.script || fail "the program did not read the click's reports"
}
# start_program: the installed program as the session's user (output to ./output); sets
# $program and waits until it has claimed the gadget's interface.
start_program() {
  (as_user stylara) > output 2>&1 &
  program=$!
  wait_until 180 has_driver "$interface" usbfs || {
    echo "the program's output: $(cat output)"
    running "$program" || echo "the program has ended"
    loginctl list-sessions --no-legend
    getfacl -p /dev/uinput "/dev/bus/usb/$(printf %03d "$(cat "$interface/../busnum")")/$(printf %03d "$(cat "$interface/../devnum")")" 2>&1
    fail "the program did not claim $(basename "$interface") (driver $(interface_driver "$interface"))"
  }
}
