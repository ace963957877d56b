# Shell functions for the guest cases (tests/vm/cases/*.sh): source it first.
#     . "$STYLARA_SOURCE/tests/vm/guest/lib.sh"
# Every wait here is bounded; a wait for the kernel (wait_kernel) wakes at the kernel's own events,
# the others poll what they wait for. A failed step ends the case with a message (fail) and exit
# code 1.

helpers="$STYLARA_BUILD/tests/vm"
gadget=/sys/kernel/config/usb_gadget/stylara
rule=/usr/lib/udev/rules.d/70-stylara.rules

fail() {
  echo "FAIL: $*"
  exit 1
}

# wait_until SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS.
wait_until() {
  local limit=$(( $(date +%s) + $1 ))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$limit" ] || return 1
    sleep 0.1
  done
}

# wait_kernel SECONDS COMMAND...: as wait_until, for a state the kernel changes (a device plugged
# in or gone, a driver bound or unbound, a device node made). COMMAND is checked again at each
# uevent the kernel sends (udevadm monitor --kernel: add, remove, bind, unbind...), and once a
# second besides, for an event that came before the monitor listened. Fails after SECONDS with
# the kernel's last messages. The cases wait kernel_wait seconds: under TCG on a loaded 2-core
# machine udev alone takes up to about 15 s for one device (a module loaded, a display server
# taking it), so the bound is far beyond it, and a pass returns at the event, never at the bound.
kernel_wait=180
wait_kernel() {
  local limit=$(( $(date +%s) + $1 )) seconds="$1" line got status=0
  shift
  "$@" && return 0
  # A pipe from the monitor (a coprocess: the guest has no /dev/fd for <(...)).
  coproc uevents { exec udevadm monitor --kernel 2>/dev/null; }
  local monitor="$uevents_PID" events="${uevents[0]}"
  until "$@"; do
    if [ "$(date +%s)" -ge "$limit" ]; then
      status=1
      break
    fi
    got=0
    { read -r -t 1 line <&"$events"; } 2>/dev/null || got=$?
    # The monitor gone (its output ended, or bash closed it with the coprocess): the
    # once-a-second check goes on alone.
    [ "$got" -eq 0 ] || [ "$got" -gt 128 ] || sleep 1
  done
  kill "$monitor" 2>/dev/null || true
  wait "$monitor" 2>/dev/null || true
  if [ "$status" -ne 0 ]; then
    echo "waited $seconds s for: $*; the kernel's last messages:" >&2
    dmesg 2>/dev/null | tail -n 20 >&2
  fi
  return "$status"
}

# The sysfs folder of interface 0 of the plugged device VID:PID (lower-case hex), or nothing.
usb_interface() {
  local device
  for device in /sys/bus/usb/devices/*; do
    [ "$(cat "$device/idVendor" 2>/dev/null):$(cat "$device/idProduct" 2>/dev/null)" = "$1:$2" ] ||
      continue
    [ -d "$device/$(basename "$device"):1.0" ] && echo "$device/$(basename "$device"):1.0"
    return 0
  done
}
# The driver holding an interface folder: "usbhid", "usbfs" (claimed through libusb), or "none".
interface_driver() {
  if [ -L "$1/driver" ]; then basename "$(readlink "$1/driver")"; else echo none; fi
}
has_driver() { [ "$(interface_driver "$1")" = "$2" ]; }
device_gone() { [ -z "$(usb_interface "$1" "$2")" ]; }
device_there() { [ -n "$(usb_interface "$1" "$2")" ]; }
lines_at_least() { [ "$(wc -l < "$1")" -ge "$2" ]; } # FILE COUNT

# The default tablet as a USB gadget on dummy_hcd: 172f:0032, one HID interface with an interrupt
# IN endpoint of 8-byte reports, report ID 0x10, buttons in byte 1, X and Y (16 bits, 0..10000
# and 0..6000) in bytes 2-5, two padding bytes (172f is Waltop's vendor ID: the kernel's
# hid-waltop driver takes the device over usbhid, as it would take a real one). gadget_plug plugs
# it in, waits until udev has handled it and sets $interface to the host side's interface folder.
report_descriptor='\x05\x01\x09\x02\xa1\x01\x85\x10\x09\x01\xa1\x00\x05\x09\x19\x01\x29\x03\x15\x00\x25\x01\x95\x03\x75\x01\x81\x02\x95\x01\x75\x05\x81\x03\x05\x01\x09\x30\x15\x00\x26\x10\x27\x75\x10\x95\x01\x81\x02\x09\x31\x26\x70\x17\x81\x02\x75\x10\x95\x01\x81\x03\xc0\xc0'
gadget_create() {
  modprobe libcomposite && modprobe usb_f_hid && modprobe dummy_hcd || fail "gadget modules"
  [ -d "$gadget" ] && return 0
  mkdir "$gadget" || fail "configfs gadget"
  echo 0x172f > "$gadget/idVendor"
  echo 0x0032 > "$gadget/idProduct"
  echo 0x0200 > "$gadget/bcdUSB"
  mkdir "$gadget/strings/0x409"
  echo "Stylara test" > "$gadget/strings/0x409/manufacturer"
  echo "Pen tablet (gadget)" > "$gadget/strings/0x409/product"
  mkdir "$gadget/functions/hid.usb0"
  echo 0 > "$gadget/functions/hid.usb0/subclass"
  echo 0 > "$gadget/functions/hid.usb0/protocol"
  echo 8 > "$gadget/functions/hid.usb0/report_length"
  [ -e "$gadget/functions/hid.usb0/no_out_endpoint" ] &&
    echo 1 > "$gadget/functions/hid.usb0/no_out_endpoint"
  printf "$report_descriptor" > "$gadget/functions/hid.usb0/report_desc"
  mkdir "$gadget/configs/c.1"
  echo 100 > "$gadget/configs/c.1/MaxPower"
  ln -s "$gadget/functions/hid.usb0" "$gadget/configs/c.1/"
}
gadget_plug() {
  gadget_create
  ls /sys/class/udc | head -n 1 > "$gadget/UDC" || fail "gadget bind"
  wait_kernel "$kernel_wait" device_there 172f 0032 || fail "the gadget did not appear"
  udevadm settle --timeout=60
  wait_kernel "$kernel_wait" test -c /dev/hidg0 || fail "no /dev/hidg0"
  interface="$(usb_interface 172f 0032)"
}
# A report must be written only once the reader has set the configuration and claimed the
# interface (the interface's driver is then "usbfs"): setting the configuration resets the
# gadget's function, which drops a report still waiting (as a real device would), and the
# gadget's node takes that as a report read.
#
# A real unplug: the gadget leaves its controller, the host side sees a disconnect.
gadget_unplug() {
  echo > "$gadget/UDC"
  wait_kernel "$kernel_wait" device_gone 172f 0032 || fail "the gadget did not go"
  udevadm settle --timeout=60
}

# vm_gadget_writer's script line for a report of the default layout at pixel (X, Y) of a
# 1000 x 600 screen (device units are ten times the pixels) with the buttons given.
report_line() { # MS X Y BUTTONS
  local x=$(( $2 * 10 )) y=$(( $3 * 10 ))
  printf 'at %d report 10 %02X %02X %02X %02X %02X 00 00\n' "$1" "$4" $((x & 255)) $((x >> 8)) \
    $((y & 255)) $((y >> 8))
}

# QMP of the QEMU that runs this guest, over the virtio serial port (boot.sh joins it to a QMP
# socket). qmp JSON sends one command and waits for its answer; true when it returned.
qmp_port=/dev/virtio-ports/org.stylara.qmp
qmp_open() {
  [ -n "${qmp_fd:-}" ] && return 0
  wait_until 30 test -c "$qmp_port" || fail "no QMP port $qmp_port"
  exec {qmp_fd}<>"$qmp_port"
  qmp '{"execute":"qmp_capabilities"}' >/dev/null 2>&1 || true
}
qmp() {
  local line
  printf '%s\n' "$1" >&"$qmp_fd"
  while read -r -t 60 line <&"$qmp_fd"; do
    case "$line" in
      *'"return"'*) return 0 ;;
      *'"error"'*) echo "QMP: $line" >&2; return 1 ;;
    esac
  done
  echo "QMP: no answer to $1" >&2
  return 1
}
# One absolute position of QEMU's USB tablet (0..32767 each).
qmp_tablet_at() { # X Y
  qmp "{\"execute\":\"input-send-event\",\"arguments\":{\"events\":[{\"type\":\"abs\",\"data\":{\"axis\":\"x\",\"value\":$1}},{\"type\":\"abs\",\"data\":{\"axis\":\"y\",\"value\":$2}}]}}"
}

# The tray icon's right click, as the e2e tests make it (waits until the icon is shown).
click_tray_icon() {
  xdotool search --sync --onlyvisible --name '^Stylara \(RM=exit\)$' \
    mousemove --window %1 6 6 click 3
}
# running PID: the process is there and has not ended (a child that ended stays as a zombie
# until it is waited for).
running() {
  local state
  state="$(cut -d')' -f2 "/proc/$1/stat" 2>/dev/null | cut -d' ' -f2)"
  [ -n "$state" ] && [ "$state" != Z ]
}
# wait_exit PID SECONDS: waits for a child of this shell; its exit code, or 124 after SECONDS
# (it is then killed).
wait_exit() {
  wait_until "$2" eval '! running '"$1" || { kill -KILL "$1"; wait "$1"; return 124; }
  wait "$1"
}

# The case runs on a private X desktop of W x H (Xvfb and tint2): call as
#     on_desktop 1000 600 "$0" "$@"
# at the top of the case; it starts the case again under vm_desktop unless it is already there.
on_desktop() {
  [ -n "${STYLARA_VM_DESKTOP:-}" ] && return 0
  export STYLARA_VM_DESKTOP=1
  exec "$helpers/vm_desktop" "$@"
}

# failing_reads PID SECONDS: watches the program's system calls for SECONDS (strace attached)
# and prints its usbfs requests that failed with ENODEV, counted, e.g.
# "  41 USBDEVFS_SUBMITURB = -1 ENODEV"; false when there were none.
failing_reads() {
  timeout -s INT "$2" strace -p "$1" -e trace=ioctl -o "strace-$1" 2>/dev/null
  grep -oE 'USBDEVFS_[A-Z]+, [^)]*\) = -1 ENODEV' "strace-$1" |
    sed 's/, [^)]*)//' | sort | uniq -c | sed 's/^ */  /' | grep .
}

# observe COUNT [OPTION...]: starts the second X client (vm_observer) for COUNT lines into
# ./seen, sets $observer and waits until it watches.
observe() {
  local count="$1"
  shift
  rm -f observer.ready
  "$helpers/vm_observer" --count "$count" --seconds 180 --ready observer.ready "$@" > seen &
  observer=$!
  wait_until 30 test -f observer.ready || fail "the observer did not start"
}
# why_no_motion TRACE: what tells why the observer saw no motion after the program read a report:
# where the X pointer is and the screen's size (a placement on the pointer's own pixel makes no
# motion), whether the program still runs, the observer's lines, the reads whose report libusb
# threw away at their time-out (README.md, "A report the program loses") and the end of the
# program's system calls (TRACE, strace's output: what it did after the read).
why_no_motion() {
  echo "the X pointer: $(xdotool getmouselocation 2>&1), screen $(xdotool getdisplaygeometry 2>&1)"
  if running "$program"; then echo "the program runs"; else echo "the program has ended"; fi
  echo "the observer saw: $(tr '\n' ';' < seen)"
  echo "reads that timed out with their report taken (USBDEVFS_DISCARDURB = -1 EINVAL):" \
    "$(grep -c 'USBDEVFS_DISCARDURB.* = -1 EINVAL' "$1")"
  echo "the program's last system calls ($1):"
  tail -n 30 "$1" | sed 's/^/  /'
}
# start_reader COMMAND...: starts a reader of $interface (output to ./output), sets $program and
# waits until it has claimed the interface.
start_reader() {
  "$@" > output 2>&1 &
  program=$!
  wait_kernel "$kernel_wait" has_driver "$interface" usbfs ||
    fail "$1 did not claim $(basename "$interface") (driver $(interface_driver "$interface"))"
}
# ends_by_tray_click: the right click on the tray icon ends $program with exit code 0, and it
# printed nothing.
ends_by_tray_click() {
  local code=0
  click_tray_icon || fail "the tray icon is not shown"
  wait_exit "$program" 60 || code=$?
  [ "$code" -eq 0 ] || fail "exit code $code after the right click on the tray icon"
  [ -s output ] && fail "the program printed: $(cat output)"
  echo "right click on the tray icon: exit code 0, nothing printed"
}
# survives_unplug: after a real unplug, $program's requests fail with ENODEV (3 s watched), it
# keeps running, and the tray click still ends it.
survives_unplug() {
  failing_reads "$program" 3 > failures || fail "no request failed with ENODEV after the unplug"
  echo "after the unplug, the program's requests fail (3 s watched):"
  cat failures
  running "$program" || fail "the program ended after the unplug"
  echo "the program keeps running"
  ends_by_tray_click
}
