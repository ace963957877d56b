#!/bin/bash
# Latency against the path a user has without the program, on the guest's clock
# (CLOCK_MONOTONIC at both ends): from the write of a report to the gadget's node to the pointer
# motion seen by a client of the display server, for
#   - Xorg: the kernel's usbhid -> libinput -> Xorg (the package's rule moved away, so usbhid
#     holds the tablet) against the installed program's libusb -> XTest -> Xorg (the rule in
#     place), the client an XI2 motion listener (vm_x_motion);
#   - sway: usbhid -> libinput -> sway against the program's libusb -> uinput -> libinput -> sway,
#     the client a fullscreen wl_pointer listener (wl_pointer_logger).
# Each desktop runs once; in it each path has $rounds rounds of $reports reports at 100 Hz. Beside the client, the evdev node of the device the display server reads (the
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
    gadget_plug
    wait_until 30 has_driver "$interface" usbhid || fail "usbhid did not take the gadget"
  else
    gadget_plug
    wait_until 30 has_driver "$interface" none || fail "the rule did not free the interface"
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
    [ "$subject" = stylara ] && node=(--name "Stylara pointer")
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
# count.<tag>. Device units of events: the gadget's are ten per pixel, the uinput device's one.
analyse() {
  local tag="$1" scale=10
  case "$tag" in *.stylara.*) scale=1 ;; esac
  awk -v n="$reports" -v scale="$scale" -v lat="lat.$tag" -v count="count.$tag" '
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

# run_rounds DESKTOP SEEN COMMAND...: the program's rounds (COMMAND started once for them),
# then the kernel's, each path on a gadget plugged in for it (a replug per round would double
# the case's time under TCG).
run_rounds() {
  local desktop="$1" seen="$2" round
  shift 2
  plug_for stylara
  start_reader "$@"
  for ((round = 1; round <= rounds; round++)); do measure "$desktop" stylara "$round" "$seen"; done
  kill -TERM "$program"
  wait_exit "$program" 60 >/dev/null || fail "the program did not end on SIGTERM"
  echo "$desktop: the program ended at $(cut -d' ' -f1 /proc/uptime) s"
  unplug_after stylara
  echo "$desktop: unplugged at $(cut -d' ' -f1 /proc/uptime) s"
  plug_for kernel
  echo "$desktop: plugged for usbhid at $(cut -d' ' -f1 /proc/uptime) s"
  for ((round = 1; round <= rounds; round++)); do measure "$desktop" kernel "$round" "$seen"; done
  unplug_after kernel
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
run_rounds xorg seen.xorg stylara /wts:0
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
run_rounds sway seen.sway stylara /wts:0
echo "sway part done after $(( $(date +%s) - began )) s"

for desktop in xorg sway; do
  for subject in stylara kernel; do
    for ((round = 1; round <= rounds; round++)); do analyse "$desktop.$subject.$round"; done
  done
done

percentile() { # P FILE...: the value at rank P % of the sorted values (P 100: the largest)
  local p="$1"
  shift
  cat "$@" | grep -v '^-$' | sort -n |
    awk -v p="$p" '{v[NR] = $1} END {i = int(p / 100 * (NR - 1)) + 1; print (NR ? v[i] : 0)}'
}
column_of() { # COLUMN TAG-PATTERN: that column of the latency files of the matching rounds
  cat lat."$2"* | cut -d' ' -f"$1"
}
stats() { # COLUMN PATTERN: "p50 p99 max" in microseconds
  column_of "$1" "$2" > /tmp/column
  echo "$(percentile 50 /tmp/column) $(percentile 99 /tmp/column) $(percentile 100 /tmp/column)"
}
total() { # FIELD PATTERN: the sum of a count over the rounds
  cat count."$2"* | awk -v f="$1" '{s += $f} END {print s + 0}'
}
{
  echo "reports: $reports per path and round, one every $spacing_ms ms, $rounds rounds"
  printf '%-46s %6s %5s %9s %8s %8s %8s\n' "path (write -> client's pointer event)" "seen" \
    "lost" "misplaced" "p50 us" "p99 us" "max us"
  for tag in xorg.kernel xorg.stylara sway.kernel sway.stylara; do
    case "$tag" in
      xorg.kernel) what="Xorg: usbhid -> libinput -> Xorg" ;;
      xorg.stylara) what="Xorg: stylara libusb -> XTest -> Xorg" ;;
      sway.kernel) what="sway: usbhid -> libinput -> sway" ;;
      sway.stylara) what="sway: stylara libusb -> uinput -> libinput" ;;
    esac
    printf '%-46s %6d %5d %9d %8d %8d %8d\n' "$what" "$(cat lat."$tag".* | wc -l)" \
      "$(total 1 "$tag")" "$(total 2 "$tag")" $(stats 2 "$tag")
  done
  echo "split at the input event (p50 p99 max, us):"
  for tag in xorg.kernel sway.kernel sway.stylara; do
    cat lat."$tag".* | awk '$3 != "-" {print $3}' > /tmp/to-event
    cat lat."$tag".* | awk '$3 != "-" {print $2 - $3}' > /tmp/from-event
    printf '  %-14s write -> event %s; event -> client %s\n' "$tag" \
      "$(echo $(percentile 50 /tmp/to-event) $(percentile 99 /tmp/to-event) $(percentile 100 /tmp/to-event))" \
      "$(echo $(percentile 50 /tmp/from-event) $(percentile 99 /tmp/from-event) $(percentile 100 /tmp/from-event))"
  done
  for desktop in xorg sway; do
    read -r a b c <<< "$(stats 2 "$desktop.stylara")"
    read -r d e f <<< "$(stats 2 "$desktop.kernel")"
    awk -v a="$a" -v b="$b" -v c="$c" -v d="$d" -v e="$e" -v f="$f" -v w="$desktop" \
      'BEGIN {printf "ratio stylara / kernel on %s: p50 %.2f, p99 %.2f, max %.2f\n", w,
              a / d, b / e, c / f}'
  done
  for round in $(seq 1 "$rounds"); do
    for desktop in xorg sway; do
      read -r a b c <<< "$(stats 2 "$desktop.stylara.$round")"
      read -r d e f <<< "$(stats 2 "$desktop.kernel.$round")"
      awk -v a="$a" -v b="$b" -v d="$d" -v e="$e" -v w="$desktop" -v r="$round" \
        'BEGIN {printf "  round %d %s: p50 %.2f, p99 %.2f\n", r, w, a / d, b / e}'
    done
  done
} | tee latency.txt
echo "whole case: $(( $(date +%s) - began )) s"

# No report may land where none put the pointer; most must be seen (the X client reads the
# pointer's position after each motion, so two motions read together show as one).
for tag in xorg.kernel xorg.stylara sway.kernel sway.stylara; do
  [ "$(total 2 "$tag")" -eq 0 ] || fail "$tag: $(total 2 "$tag") reports misplaced"
  [ "$(cat lat."$tag".* | wc -l)" -ge $((reports * rounds * 9 / 10)) ] ||
    fail "$tag: only $(cat lat."$tag".* | wc -l) reports seen"
done
