#!/bin/bash
# Latency against the path a user has without the program, on the guest's clock
# (CLOCK_MONOTONIC at both ends): from the write of a report to the gadget's node to the pointer
# motion seen by a client of the display server, for
#   - Xorg: the kernel's usbhid -> libinput -> Xorg (the package's rule moved away, so usbhid
#     holds the tablet) against the installed program's libusb -> XTest -> Xorg (the rule in
#     place), the client an XI2 motion listener (vm_x_motion);
#   - sway: usbhid -> libinput -> sway against the program's libusb -> uinput -> libinput -> sway,
#     the client a fullscreen wl_pointer listener (wl_pointer_logger), and the program's way through
#     the pointer service (its records to the service's loop, which writes the same events to a
#     uinput device of its own) against its direct uinput in the same run. This guest has no
#     systemd or logind: the service's loop runs as pointerd_test_service on a socket of the case's
#     own, taking every peer, and the program is pointed at it with STYLARA_POINTER_SOCKET.
# Each desktop runs once; in it each path has $rounds rounds of $reports reports at 100 Hz, the
# paths taking turns. Beside the client, the evdev node of the device the display server reads (the
# gadget's through usbhid, or the program's uinput device) is read too, which splits each path
# at the input event: write -> event, and event -> client. Prints p50, p99 and max of every path,
# the reports lost (never seen) and misplaced (seen where no report put the pointer), and the
# ratios; writes them to <results>/latency_desktops/latency.txt. Checks that no report was
# misplaced and that every round's last report arrived, never a time.
set -u
. "$STYLARA_SOURCE/tests/vm/guest/lib.sh"
logger="$helpers/wl_pointer_logger"
for tool in Xorg sway seatd setpriv; do
  command -v "$tool" >/dev/null || { echo "no $tool in the guest"; exit 77; }
done
[ -x "$logger" ] || { echo "no $logger"; exit 77; }
modprobe uinput 2>/dev/null
[ -e /dev/uinput ] || { echo "no /dev/uinput in this kernel"; exit 77; }

reports=200 spacing_ms=10 rounds=3
user=desk
run=/tmp/desk-runtime
restore() {
  [ -f /tmp/70-stylara.rules ] && mv /tmp/70-stylara.rules "$rule" && udevadm control --reload
  echo > "$gadget/UDC" 2>/dev/null
}
trap restore EXIT

# Report i puts the pointer on pixel (100 + 4 i, 300) of the 1000 x 600 screen: 4 pixels apart,
# so that a position 1 pixel off (libinput scales an absolute range by its size plus one) still
# names its report. The priming report at (50, 50) is written until the client sees it, so that
# the display server has taken the device before the measured reports.
for ((i = 0; i < reports; i++)); do
  report_line $((i * spacing_ms)) $((100 + 4 * i)) 300 0
done > reports.script
report_line 0 50 50 0 > prime.script

# near FILE X Y: the last position in FILE (lines "<us> at X,Y") is within 1.5 px of (X, Y).
near() {
  tail -n 1 "$1" | awk -v x="$2" -v y="$3" '$2 == "at" {split($3, p, ",")
    if (p[1] - x <= 1.5 && x - p[1] <= 1.5 && p[2] - y <= 1.5 && y - p[2] <= 1.5) found = 1}
    END {exit !found}'
}
# prime SEEN: the priming report, written until the client's log SEEN shows it.
prime() {
  local try
  for ((try = 0; try < 30; try++)); do
    timeout 60 "$helpers/vm_gadget_writer" prime.script || return 1
    wait_until 2 near "$1" 50 50 && return 0
  done
  return 1
}

# plug_for stylara|kernel: the gadget plugged in, freed by the package's rule for the program,
# or held by usbhid with the rule moved away (the kernel's path).
plug_for() {
  if [ "$1" = kernel ]; then
    mv "$rule" /tmp/70-stylara.rules
    udevadm control --reload
    # No wait for udev to settle (about 15 s under TCG with a display server taking the device):
    # usbhid's binding is all this needs, and the priming report waits for the display server.
    gadget_create
    ls /sys/class/udc | head -n 1 > "$gadget/UDC" || fail "gadget bind"
    wait_kernel "$kernel_wait" device_there 172f 0032 || fail "the gadget did not appear"
    interface="$(usb_interface 172f 0032)"
    wait_kernel "$kernel_wait" has_driver "$interface" usbhid || fail "usbhid did not take the gadget"
    wait_kernel "$kernel_wait" test -c /dev/hidg0 || fail "no /dev/hidg0"
  else
    gadget_plug
    wait_kernel "$kernel_wait" has_driver "$interface" none || fail "the rule did not free the interface"
  fi
}
unplug_after() {
  gadget_unplug
  if [ "$1" = kernel ]; then
    mv /tmp/70-stylara.rules "$rule"
    udevadm control --reload
  fi
}

# measure DESKTOP SUBJECT ROUND SEEN: one round of one path, the gadget held as SUBJECT needs
# and the client already writing SEEN. Leaves written.<tag> ("<index> <us>"), events.<tag>
# ("<us> x y buttons", the input events of the device the display server reads) and seen.<tag>
# (the client's lines of the round).
measure() {
  local desktop="$1" subject="$2" round="$3" seen="$4" tag="$1.$2.$3" node reader first last
  echo "$tag: begins at $(cut -d' ' -f1 /proc/uptime) s"
  prime "$seen" || fail "$tag: the client never saw the priming report"
  reader=""
  if [ "$desktop" = sway ] || [ "$subject" = kernel ]; then
    node=(172f 0032)
    [ "$subject" != kernel ] && node=(--name "Stylara pointer")
    rm -f reader.ready
    "$helpers/vm_evdev_reader" "${node[@]}" --count "$reports" --seconds 60 \
      --ready reader.ready > "events.$tag" &
    reader=$!
    wait_until 10 test -f reader.ready || fail "$tag: no evdev node to read"
  else
    : > "events.$tag"
  fi
  first=$(wc -l < "$seen")
  "$helpers/vm_gadget_writer" --log "written.$tag" reports.script ||
    fail "$tag: not every report was read"
  wait_until 20 near "$seen" $((100 + 4 * (reports - 1))) 300 ||
    fail "$tag: the last report was not seen"
  last=$(wc -l < "$seen")
  [ -n "$reader" ] && { kill -TERM "$reader" 2>/dev/null; wait "$reader"; }
  # The client's lines of this round: after the priming report, up to the last report's.
  sed -n "$((first + 1)),${last}p" "$seen" > "seen.$tag"
}

# analyse TAG: per report, "<index> <write -> client us> <write -> event us>" into
# lat.<tag> (the event column "-" when there is none); one line "<lost> <misplaced>" into
# count.<tag>. Device units per pixel (the gadget's ten, the program's uinput device as many as
# it chose): the first event's X over the first report's pixel, 100.
analyse() {
  local tag="$1" scale
  scale="$(awk 'NR == 1 {v = int($2 / 100 + 0.5); print (v > 0 ? v : 1)}' "events.$tag")"
  awk -v n="$reports" -v scale="${scale:-1}" -v lat="lat.$tag" -v count="count.$tag" '
    function index_of(x, y,   i) {
      i = int((x - 100) / 4 + 0.5)
      if (i < 0 || i >= n || x - (100 + 4 * i) > 1.5 || (100 + 4 * i) - x > 1.5 ||
          y - 300 > 1.5 || 300 - y > 1.5) return -1
      return i
    }
    FILENAME ~ /^written/ {written[$1] = $2; next}
    FILENAME ~ /^events/ {i = index_of($2 / scale, $3 / scale)
                          if (i >= 0 && !(i in event)) event[i] = $1; next}
    # A late priming report is not one of these.
    $2 == "at" {split($3, p, ","); i = index_of(p[1], p[2])
                if (i < 0 && p[1] > 48.5 && p[1] < 51.5 && p[2] > 48.5 && p[2] < 51.5) next
                if (i < 0 || $1 < written[i]) {misplaced++; next}
                if (!(i in seen)) seen[i] = $1}
    END {
      for (i = 0; i < n; i++) {
        if (!(i in seen)) {lost++; continue}
        print i, seen[i] - written[i], (i in event) ? event[i] - written[i] : "-" > lat
      }
      print lost + 0, misplaced + 0 > count
    }' "written.$tag" "events.$tag" "seen.$tag"
}

# enter SUBJECT COMMAND... / leave SUBJECT: the gadget plugged in for a path, and for the
# program COMMAND started (it must claim the gadget; for "service" pointed at the service's
# socket); then ended and unplugged.
enter() {
  local subject="$1"
  shift
  plug_for "$subject"
  [ "$subject" = stylara ] && start_reader "$@"
  [ "$subject" = service ] && start_reader env STYLARA_POINTER_SOCKET="$service_socket" "$@"
  echo "$subject: ready at $(cut -d' ' -f1 /proc/uptime) s"
}
leave() {
  if [ "$1" != kernel ]; then
    kill -TERM "$program"
    wait_exit "$program" 60 >/dev/null || fail "the program did not end on SIGTERM"
  fi
  unplug_after "$1"
}

# run_rounds DESKTOP SEEN "SUBJECT..." COMMAND...: the rounds of every path, in the order given
# in odd rounds and the reverse in even ones (program, kernel, kernel, program, program, ...), so
# that no path has the earlier or the later part of the run to itself while the first and last
# path of a round change only every second round (a change is a replug, 10 to 20 s under TCG).
run_rounds() {
  local desktop="$1" seen="$2" order="$3" current="" round subject
  local reverse="$(echo $order | tr ' ' '\n' | tac | tr '\n' ' ')"
  shift 3
  for ((round = 1; round <= rounds; round++)); do
    for subject in $( ((round % 2)) && echo $order || echo $reverse); do
      if [ "$subject" != "$current" ]; then
        [ -n "$current" ] && leave "$current"
        enter "$subject" "$@"
        current="$subject"
      fi
      measure "$desktop" "$subject" "$round" "$seen"
    done
  done
  leave "$current"
}

# Xorg as root on the dummy video driver, the client a second X client.
began=$(date +%s)
Xorg :1 vt3 -config "$STYLARA_SOURCE/tests/vm/guest/xorg-dummy.conf" -noreset -nolisten tcp \
  -logfile "$PWD/xorg.log" > xorg.out 2>&1 &
xorg=$!
export DISPLAY=:1
wait_until 120 xdpyinfo >/dev/null 2>&1 || fail "Xorg did not answer (see xorg.log)"
echo "Xorg answered after $(( $(date +%s) - began )) s"
rm -f observer.ready
"$helpers/vm_x_motion" --seconds 600 --ready observer.ready > seen.xorg &
observer=$!
wait_until 30 test -f observer.ready || fail "the X client did not start"
run_rounds xorg seen.xorg "stylara kernel" stylara /wts:0
kill -TERM "$observer"
wait "$observer"
kill -TERM "$xorg"
wait_exit "$xorg" 60 >/dev/null
unset DISPLAY
echo "Xorg part done after $(( $(date +%s) - began )) s"

# sway as a normal user with seatd, headless output and libinput input; the program as root
# (no seat here hands /dev/uinput to the user) on the user's Wayland socket.
rm -rf "$run"
mkdir -m 700 "$run" && chown "$user:$user" "$run"
seatd -g "$user" > seatd.log 2>&1 &
wait_until 30 test -S /run/seatd.sock || fail "seatd did not start"
as_user() {
  setpriv --reuid="$user" --regid="$user" --init-groups env -i PATH="$PATH" HOME="/home/$user" \
    XDG_RUNTIME_DIR="$run" "$@"
}
as_user LIBSEAT_BACKEND=seatd WLR_BACKENDS=headless,libinput WLR_RENDERER=pixman \
  WLR_LIBINPUT_NO_DEVICES=1 sway -c "$STYLARA_SOURCE/tests/vm/guest/sway-latency.conf" \
  > sway.log 2>&1 &
wait_until 60 test -S "$run/wayland-1" || fail "sway did not start (see sway.log)"
as_user WAYLAND_DISPLAY=wayland-1 "$logger" --seconds 600 --ready "$run/logger.ready" \
  > seen.sway 2> logger.err &
wait_until 30 test -f "$run/logger.ready" || fail "the Wayland client did not show its window"
echo "sway and its client up after $(( $(date +%s) - began )) s"
export XDG_RUNTIME_DIR="$run" WAYLAND_DISPLAY=wayland-1
service_socket=/tmp/stylara-pointer.socket
"$STYLARA_BUILD/tests/pointerd/pointerd_test_service" "$service_socket" > service.log 2>&1 &
service=$!
wait_until 10 test -S "$service_socket" || fail "the pointer service did not start: $(cat service.log)"
run_rounds sway seen.sway "stylara service kernel" stylara /wts:0
kill -TERM "$service"
wait "$service"
echo "sway part done after $(( $(date +%s) - began )) s"

for tag in xorg.stylara xorg.kernel sway.stylara sway.service sway.kernel; do
  for ((round = 1; round <= rounds; round++)); do analyse "$tag.$round"; done
done

# The figures, in one awk (mawk: no sort of its own; every process is slow under TCG): for each
# path the reports seen, lost and misplaced, p50, p99 and max of write -> client; the split at the
# input event; the ratios of the program to the kernel, over all rounds and per round.
awk -v reports="$reports" -v spacing="$spacing_ms" -v rounds="$rounds" '
  function sortUp(a, lo, hi,   i, last, t) { # quicksort of a[lo..hi]
    if (lo >= hi) return
    t = a[lo]; a[lo] = a[int((lo + hi) / 2)]; a[int((lo + hi) / 2)] = t
    last = lo
    for (i = lo + 1; i <= hi; i++)
      if (a[i] < a[lo]) {last++; t = a[last]; a[last] = a[i]; a[i] = t}
    t = a[lo]; a[lo] = a[last]; a[last] = t
    sortUp(a, lo, last - 1); sortUp(a, last + 1, hi)
  }
  # stats(SERIES): "p50 p99 max" of the values kept under that name
  function stats(name,   i, n, v) {
    n = size[name]
    if (n == 0) return "0 0 0"
    for (i = 1; i <= n; i++) v[i] = value[name, i]
    sortUp(v, 1, n)
    return v[int(0.5 * (n - 1)) + 1] " " v[int(0.99 * (n - 1)) + 1] " " v[n]
  }
  function keep(name, x) {value[name, ++size[name]] = x}
  FILENAME ~ /^count\./ {split(FILENAME, t, "."); lost[t[2] "." t[3]] += $1
                         misplaced[t[2] "." t[3]] += $2; next}
  {split(FILENAME, t, "."); path = t[2] "." t[3]
   keep(path, $2); keep(path "." t[4], $2)
   if ($3 != "-") {keep(path ".to", $3); keep(path ".from", $2 - $3)}}
  END {
    what["xorg.kernel"] = "Xorg: usbhid -> libinput -> Xorg"
    what["xorg.stylara"] = "Xorg: stylara libusb -> XTest -> Xorg"
    what["sway.kernel"] = "sway: usbhid -> libinput -> sway"
    what["sway.stylara"] = "sway: stylara libusb -> uinput -> libinput"
    what["sway.service"] = "sway: stylara libusb -> service -> uinput"
    printf "reports: %d per path and round, one every %d ms, %d rounds\n", reports, spacing, rounds
    printf "%-46s %6s %5s %9s %8s %8s %8s\n", "path (write -> client'"'"'s pointer event)", "seen",
           "lost", "misplaced", "p50 us", "p99 us", "max us"
    split("xorg.kernel xorg.stylara sway.kernel sway.stylara sway.service", paths, " ")
    for (k = 1; k <= 5; k++) {
      p = paths[k]; split(stats(p), s, " ")
      printf "%-46s %6d %5d %9d %8d %8d %8d\n", what[p], size[p], lost[p], misplaced[p],
             s[1], s[2], s[3]
    }
    print "split at the input event (p50 p99 max, us):"
    split("xorg.kernel sway.kernel sway.stylara sway.service", paths, " ")
    for (k = 1; k <= 4; k++)
      printf "  %-14s write -> event %s; event -> client %s\n", paths[k],
             stats(paths[k] ".to"), stats(paths[k] ".from")
    split("xorg sway", desktops, " ")
    for (k = 1; k <= 2; k++) {
      d = desktops[k]; split(stats(d ".stylara"), a, " "); split(stats(d ".kernel"), b, " ")
      printf "ratio stylara / kernel on %s: p50 %.2f, p99 %.2f, max %.2f\n", d,
             a[1] / b[1], a[2] / b[2], a[3] / b[3]
    }
    split(stats("sway.service.to"), a, " "); split(stats("sway.stylara.to"), b, " ")
    split(stats("sway.service"), c, " "); split(stats("sway.stylara"), e, " ")
    printf "ratio service / direct uinput on sway: write -> event p50 %.2f, p99 %.2f; " \
           "write -> client p50 %.2f, p99 %.2f\n", a[1] / b[1], a[2] / b[2], c[1] / e[1], c[2] / e[2]
    for (r = 1; r <= rounds; r++)
      for (k = 1; k <= 2; k++) {
        d = desktops[k]
        split(stats(d ".stylara." r), a, " "); split(stats(d ".kernel." r), b, " ")
        printf "  round %d %s: p50 %.2f, p99 %.2f\n", r, d, a[1] / b[1], a[2] / b[2]
      }
  }' count.* lat.* | tee latency.txt
echo "whole case: $(( $(date +%s) - began )) s"

# No report may land where none put the pointer; nearly all must be seen.
for tag in xorg.kernel xorg.stylara sway.kernel sway.stylara sway.service; do
  read -r lost misplaced <<< "$(cat count."$tag".* | awk '{l += $1; m += $2} END {print l + 0, m + 0}')"
  [ "$misplaced" -eq 0 ] || fail "$tag: $misplaced reports misplaced"
  [ "$lost" -le $((reports * rounds / 10)) ] || fail "$tag: $lost reports lost"
done
# The split needs the input events of the reports seen (the node the display server read).
for tag in xorg.kernel sway.kernel sway.stylara sway.service; do
  split="$(cat lat."$tag".* | awk '$3 != "-"' | wc -l)"
  [ "$split" -ge $((reports * rounds * 9 / 10)) ] ||
    fail "$tag: only $split reports matched to their input event"
done
