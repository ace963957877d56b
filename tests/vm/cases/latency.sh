#!/bin/bash
# Latency on the real kernel path, on the guest's clock (CLOCK_MONOTONIC): from the write of a
# report to the gadget's node to the X pointer motion seen by a second X client, for the
# installed program at /wts:0 and for the bare libusb read -> XTest loop of the benchmarks
# (bench/e2e/baseline_reader), alternated in the same run; beside them, the kernel's own path for
# the same reports (usbhid -> evdev, the input event's time stamp), which is what a user gets
# without the program. Prints p50 and p99 of each and the ratios; writes them to
# <results>/latency/latency.txt. Checks only that the reports arrived, never a time.
set -u
. "$STYLARA_SOURCE/tests/vm/guest/lib.sh"
baseline="$STYLARA_BUILD/bench/e2e/baseline_reader"
[ -x "$baseline" ] || { echo "no $baseline (built with STYLARA_BENCH=ON)"; exit 77; }
on_desktop 1000 600 "$0" "$@"
restore() {
  [ -f /tmp/70-stylara.rules ] && mv /tmp/70-stylara.rules "$rule" && udevadm control --reload
  echo > "$gadget/UDC" 2>/dev/null
}
trap restore EXIT

reports=400 spacing_ms=10 rounds=2
# Report i puts the pointer on pixel (20 + i, 20): a pixel of its own, away from the tray.
for ((i = 0; i < reports; i++)); do
  report_line $((i * spacing_ms)) $((20 + i)) 20 0
done > reports.script

# One subject reading the gadget into X: latencies in microseconds, one per line, to FILE. The
# second X client is vm_x_motion, which prints every motion event with the position it carries:
# vm_observer asks the server where the pointer is after each motion, and on a loaded host a
# burst moves the pointer on meanwhile, so most of a burst's pixels are never named (94 of 800
# matched so, beside two other guests on the same two cores).
x_subject() { # FILE COMMAND...
  local out="$1"
  shift
  rm -f observer.ready
  "$helpers/vm_x_motion" --seconds 300 --ready observer.ready > seen &
  observer=$!
  wait_until 30 test -f observer.ready || fail "the X client did not start"
  start_reader "$@"
  "$helpers/vm_gadget_writer" --log written reports.script || fail "$1 did not read every report"
  # The last report's pixel ends the watch.
  wait_until 30 grep -qE " at $((20 + reports - 1))(\.0+)?,20(\.0+)?\$" seen ||
    fail "$1: the last report was not seen"
  kill -TERM "$observer" 2>/dev/null
  kill -TERM "$program"
  wait "$observer"
  wait_exit "$program" 60 >/dev/null
  # "<us> at X,20" -> report X - 20, seen at <us>.
  awk 'NR == FNR {written[$1] = $2; next}
       $2 == "at" {split($3, p, ","); i = p[1] - 20
                   if (p[2] == 20 && (i in written) && $1 >= written[i]) print $1 - written[i]}' \
    written seen >> "$out"
}

kernel_subject() { # FILE
  rm -f reader.ready
  "$helpers/vm_evdev_reader" 172f 0032 --count "$reports" --seconds 120 --ready reader.ready \
    > events &
  local reader=$!
  wait_until 30 test -f reader.ready || fail "no evdev node for the gadget"
  "$helpers/vm_gadget_writer" --log written reports.script || fail "usbhid did not read every report"
  wait_exit "$reader" 30
  # "<us> x y buttons" in device units (ten per pixel) -> report x / 10 - 20.
  awk 'NR == FNR {written[$1] = $2; next}
       {i = $2 / 10 - 20; if ((i in written) && $1 >= written[i]) print $1 - written[i]}' \
    written events >> "$1"
}

rm -f stylara.us baseline.us kernel.us
for ((round = 0; round < rounds; round++)); do
  gadget_plug
  wait_kernel "$kernel_wait" has_driver "$interface" none || fail "the rule did not free the interface"
  x_subject stylara.us stylara /wts:0
  x_subject baseline.us "$baseline" 172F 0032
  echo > "$gadget/UDC"
  mv "$rule" /tmp/70-stylara.rules
  udevadm control --reload
  wait_kernel "$kernel_wait" device_gone 172f 0032 || fail "the gadget did not go"
  gadget_plug
  wait_kernel "$kernel_wait" has_driver "$interface" usbhid || fail "usbhid did not take the gadget"
  kernel_subject kernel.us
  echo > "$gadget/UDC"
  mv /tmp/70-stylara.rules "$rule"
  udevadm control --reload
  wait_kernel "$kernel_wait" device_gone 172f 0032 || fail "the gadget did not go"
done

percentile() { # FILE P: the value at rank P % of the sorted values
  sort -n "$1" | awk -v p="$2" '{v[NR] = $1} END {i = int(p / 100 * (NR - 1)) + 1; print v[i]}'
}
{
  echo "reports: $reports per subject and round, one every $spacing_ms ms, $rounds rounds"
  printf '%-34s %8s %8s %8s\n' "path" "matched" "p50 us" "p99 us"
  for subject in stylara baseline kernel; do
    case "$subject" in
      stylara) what="stylara /wts:0 (write -> X event)" ;;
      baseline) what="bare read -> XTest (write -> X)" ;;
      kernel) what="usbhid -> evdev (write -> event)" ;;
    esac
    printf '%-34s %8d %8d %8d\n' "$what" "$(wc -l < "$subject.us")" \
      "$(percentile "$subject.us" 50)" "$(percentile "$subject.us" 99)"
  done
  awk -v a="$(percentile stylara.us 50)" -v b="$(percentile baseline.us 50)" \
      -v c="$(percentile stylara.us 99)" -v d="$(percentile baseline.us 99)" \
      -v e="$(percentile kernel.us 50)" -v f="$(percentile kernel.us 99)" \
      'BEGIN {printf "ratio stylara / bare loop: p50 %.2f, p99 %.2f\n", a / b, c / d
              printf "ratio stylara / kernel evdev: p50 %.2f, p99 %.2f\n", a / e, c / f}'
} | tee latency.txt
# The reports must have arrived on every path: at least half of them matched one to one.
for subject in stylara baseline kernel; do
  [ "$(wc -l < "$subject.us")" -ge $((reports * rounds / 2)) ] ||
    fail "$subject: only $(wc -l < "$subject.us") reports matched"
done
