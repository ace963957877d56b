#!/bin/sh
# Benchmark on a real kernel: the Wayland desktop's pointer path against a bare read -> uinput
# loop on the same device, in the same run (latency from report to evdev event, CPU per 1,000
# reports, allocations per report). Prints ratios into the results; asserts no time. Runs as root
# in the guest; 77 when uinput cannot be had.
set -u
modprobe uinput 2>/dev/null || true
[ -e /dev/uinput ] || { echo "no /dev/uinput in this kernel"; exit 77; }
program="$STYLARA_BUILD/bench/bench_wayland_pointer"
[ -x "$program" ] || { echo "not built (STYLARA_BENCH=OFF?): $program"; exit 77; }
"$program" 1000 3 > "$STYLARA_RESULTS/wayland_pointer_bench.txt" 2>&1
status=$?
cat "$STYLARA_RESULTS/wayland_pointer_bench.txt"
exit $status
